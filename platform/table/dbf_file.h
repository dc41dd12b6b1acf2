// One open dBase III table file: header, field descriptors, records, the
// memo file, the open-mode lock and the record, file and header locks.
//
// Shared use: the record count is read again from the header whenever the
// caller asks for a fresh view (every move), and records are always read
// from the file: on a local file system through a shared mapping (no
// system call), on a network file system with a read each (see
// read_mapping.h). Exclusive use: appended and changed records are
// collected in memory and written in large pieces, since nobody else can
// look; records are read through a mapping on any file system.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/ntx/read_mapping.h"
#include "platform/ntx/read_together.h"
#include "platform/table/background_writer.h"
#include "platform/table/dbt_file.h"
#include "platform/table/record_slots.h"

namespace kpr::table {

// A field as tables are created from and structures read back in.
struct FieldDef {
  std::string name;
  char type = 'C';
  int width = 10;
  int dec = 0;
  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

struct FieldInfo : FieldDef {
  uint32_t offset = 0;  // in the record, counted from the delete flag
};

class DbfFile {
 public:
  DbfFile() = default;
  ~DbfFile();
  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;

  // Names are the family's (paths::to_host finds them on disk); path()
  // answers the host path.
  //
  // Creates a new table (and its memo file when it has memo fields),
  // replacing an existing one. Raises the create error.
  static void create(const std::string& name, const std::vector<FieldDef>& fields);

  // Opens the table shared or exclusive. A file in use against the mode,
  // a missing file or a damaged one raises an error; when the handler
  // answers Default the open answers false. With `dir` the table and its
  // memo file are opened in that directory held open, by their own names
  // (the name's last part), whatever its path leads to meanwhile. A file
  // that stops standing under the name before its lock is granted was
  // replaced meanwhile (an upgrade's swap): the one under the name is
  // opened instead, never the old one.
  //
  // With `held_fd`, a descriptor of the file under the name that already
  // holds it in the mode asked (a table made and swapped in by this
  // workstation), the table is opened through that file's open
  // description: the hold passes on without a moment in which another
  // workstation could take it.
  bool open(const std::string& name, bool exclusive, const paths::InsideDir* dir = nullptr, int held_fd = -1);
  void close();
  bool is_open() const { return fd_ >= 0; }
  bool exclusive() const { return exclusive_; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  const std::vector<FieldInfo>& fields() const { return fields_; }
  // 1-based position of the field (any case), 0 when none.
  int field_pos(std::string_view name) const;
  uint32_t record_length() const { return record_len_; }
  bool has_memo() const { return memo_.is_open(); }

  // The count as last read; refresh() reads it again from the header when
  // the table is shared.
  uint32_t count() const { return count_; }
  uint32_t refresh();

  // Reads a record (delete flag first); false when recno is past the end.
  bool read_record(uint32_t recno, char* buf);

  // Shared use through the descriptor (a network share), under a read
  // lease of one of the table's indexes (see read_lease.h): records read
  // together, in one call with whatever else the caller reads, are lent to
  // read_lent until forget_lent, which the caller calls when the lease
  // they were read under has ended.
  //
  // lend_pieces appends the reads of the listed records that are not lent
  // yet (neighbours in one piece, into room kept for them); records past
  // the count are left out, and so are those past lend_room() records lent
  // at once (what was lent is forgotten first when the new ones would not
  // fit). After ntx::read_together, keep_lent lends them when every piece
  // came whole (nothing otherwise: read_record then reads the plain way
  // and reports what went wrong).
  size_t lend_room() const;
  void lend_pieces(std::span<const uint32_t> recnos, std::vector<ntx::ReadPiece>& pieces);
  void keep_lent(std::span<const ntx::ReadPiece> pieces);
  bool read_lent(uint32_t recno, char* buf) const;
  void forget_lent();
  void write_record(uint32_t recno, const char* buf);
  // Adds a record after the last one and answers its number. In shared use
  // the caller holds the header lock.
  uint32_t append(const char* buf);
  // Writes collected records and the header.
  void flush();
  // The descriptors of the table and memo files written since the last
  // call (or the open), for the caller to flush to disk.
  void take_written(std::vector<int>& fds);
  // Removes every record and memo (exclusive use).
  void zap();

  // A blank record.
  void blank(char* buf) const;
  // Field values. A memo field reads and writes the memo file.
  Value get(const char* rec, int pos) const;
  // Raises the data-type error for a value of the wrong type and the
  // data-width error for a number too wide for its field; when the handler
  // answers Default the field is left as it was.
  void put(char* rec, int pos, const Value& v);

  // Locks of the NTX-family scheme. All return true when locked.
  bool lock_record(uint32_t recno);
  void unlock_record(uint32_t recno);
  bool lock_file();
  void unlock_file();
  bool lock_header();  // waits a moment for another workstation's append
  void unlock_header();

 private:
  bool fail_open(int errnum, const std::string& description);
  void parse_header(const std::vector<unsigned char>& head, uint64_t file_size);
  void write_header_count();

  int fd_ = -1;
  bool exclusive_ = false;
  bool dirty_header_ = false;
  bool written_ = false;  // since take_written()
  std::string path_;
  unsigned char version_ = 0x03;
  uint32_t count_ = 0;
  uint32_t header_len_ = 0;
  uint32_t record_len_ = 0;
  std::vector<FieldInfo> fields_;
  mutable DbtFile memo_;
  void wait_for_writer();
  void write_changed(bool in_background = false);
  bool read_mapped(uint32_t recno, char* buf);
  bool file_reaches(uint64_t end);

  // Records appended in exclusive use and not written yet.
  std::vector<char> tail_;
  uint32_t tail_first_ = 0;
  // Full pieces of the tail go to the file in the background; records
  // from in_flight_first_ on may still be on their way.
  std::unique_ptr<BackgroundWriter> writer_;
  uint32_t in_flight_first_ = 0;
  bool eof_mark_due_ = false;
  // Records before the tail changed in exclusive use and not written yet:
  // their place in `changed_` by record number. They go to the file
  // together, in record order, neighbours in one write.
  RecordSlots changed_at_;
  std::vector<char> changed_;
  // A full buffer of changed records goes to the writer, in record order;
  // these records (sorted) may still be on their way, and the buffer of
  // the one before is filled again.
  std::vector<uint32_t> in_flight_changed_;
  // Records (and, shared, the count) read through a mapping of the file:
  // no system call per record. Nobody shrinks a table open elsewhere: that
  // takes an exclusive open.
  ntx::ReadMapping view_;
  bool use_view_ = false;
  // Records lent under a read lease: their places in lent_, and the
  // records of the last lend_pieces, in the order their places were given.
  RecordSlots lent_at_;
  std::vector<char> lent_;
  std::vector<uint32_t> lending_;
};

// The memo file name of a table: the extension replaced by DBT.
std::string memo_path_for(const std::string& table_path);

}  // namespace kpr::table
