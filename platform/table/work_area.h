// A work area: one open table with its position, its orders (NTX index
// files), filter, relations and the locks this workstation holds on it.
//
// Every move reads afresh what another workstation may have changed: the
// record count from the header, the record from the file and, for index
// order, the index pages when the index's change counter moved. On a
// network share, moves in index order run under a read lease of the index
// (see read_lease.h): there another workstation's change is seen at the
// first move after the lease open during the change ends. Changes of the
// current record are kept in a buffer and written, with their keys in every
// open order, when the record is left, committed or unlocked. On a shared
// table a record and its keys are written under marks in the indexes (see
// ntx::NtxFile::begin_change): a workstation killed half way leaves marks
// that the next one to take an index's lock finds, and it builds that
// index again from the table before it uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/ntx/ntx_file.h"
#include "platform/table/dbf_file.h"
#include "platform/table/index_hold.h"
#include "platform/table/key_reads.h"

namespace kpr::table {

// A stretch of the controlling order an index build walks: from where a
// soft seek of `from` puts the table, while the block `within` holds.
struct IndexStretch {
  Value from;
  Value within;
};

// What an index build takes (INDEX ON ... TO ...). Texts are stored in the
// index file as given; a missing block is compiled from its text.
struct IndexSpec {
  std::string key_text;
  Value key_block;
  std::string for_text;
  Value for_block;
  Value while_block;     // with WHILE, NEXT or REST the build starts at
  long next = 0;         // the current record and walks in the current order
  bool rest = false;
  bool descend = false;
  bool unique = false;
  Value progress;        // called every `every` records
  long every = 0;
  // Only these stretches of the controlling order are walked, one after
  // another (a build of a few months of a book reads those months alone);
  // none: the scope above.
  std::vector<IndexStretch> stretches;
  // The index's name, held by the caller since before it decided on the
  // build (and let go by it afterwards); without one the build holds the
  // name itself from before it reads the first record.
  IndexHold* hold = nullptr;
};

class Area {
 public:
  explicit Area(int number);
  ~Area();
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;

  int number() const { return number_; }
  bool used() const { return dbf_.is_open(); }
  const std::string& alias() const { return alias_; }
  // Changes whenever the area gets another table (or none).
  uint64_t generation() const { return generation_; }
  const std::string& path() const { return dbf_.path(); }
  bool exclusive() const { return dbf_.exclusive(); }

  // Opens the table in this area. Errors as DbfFile::open: false when the
  // handler answered Default.
  // With `dir` the table is opened in that directory held open (see
  // DbfFile::open).
  // See DbfFile::open for `dir` and `held_fd`.
  bool open(const std::string& path, const std::string& alias, bool exclusive, const paths::InsideDir* dir = nullptr,
            int held_fd = -1);
  void close();

  // Structure.
  std::vector<FieldDef> structure() const;
  int field_count() const { return int(dbf_.fields().size()); }
  std::string field_name(int pos) const;
  int field_pos(std::string_view name) const { return dbf_.field_pos(name); }

  // The current record's fields (the blank record at end of file).
  Value get(int pos);
  Value get(std::string_view name);
  // A field of the current record as stored (blanks at end of file), for a
  // pass over many records that compares or sums their bytes without
  // making a value of each; empty for no such field.
  std::string_view stored(int pos) const;
  // A character field's text as stored, in place; false for a field that
  // get() reads as a value of another type.
  bool text_in_place(int pos, std::string_view& text) const;
  // Raises the data-type and data-width errors (see DbfFile::put); a
  // position outside the record is the argument error.
  void put(int pos, const Value& v);
  void put(std::string_view name, const Value& v);
  // Writes a field's bytes as a field of the same type and width stored
  // them in another record (a copy without reading and formatting the
  // value); not for memo fields, whose bytes name blocks of their own file.
  void put_stored(int pos, std::string_view bytes);
  // The same for every field at once: the current record's bytes after
  // its delete flag, and their copy into a record of a table of the same
  // structure (one without memo fields). For passes that reorder or
  // renumber a whole table.
  std::string_view stored_record() const;
  void put_stored_record(std::string_view bytes);

  // Position.
  uint32_t recno() const { return recno_; }
  uint32_t reccount();
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool found() const { return found_; }
  void go_to(uint32_t recno);  // exact, even onto a hidden record
  void go_top();
  void go_bottom();
  void skip(long n = 1);

  // Records.
  // Appends a record and locks it (shared use): blank but for the fields
  // given in `first`, and deleted when asked, written in one piece. Shared,
  // its keys go into every order with it (see ntx::NtxFile::begin_change),
  // so that no workstation sees the record without its keys, nor is left
  // with one half added. False when another workstation holds the table
  // or its header, which also sets net_err().
  struct FirstValue {
    std::string_view field;
    Value value;
  };
  bool append_blank(bool keep_locks = false, std::span<const FirstValue> first = {}, bool deleted = false);
  void delete_record();
  void recall();
  bool deleted();
  void zap();  // exclusive use only (raises otherwise)
  void commit();
  // Commits, then adds the descriptors of the table, memo and index files
  // written since the last call (or the open), for the caller to flush to
  // disk; they stay open with the table.
  void take_written_files(std::vector<int>& fds);
  // The table file's descriptor (-1 when the area is not in use), whose
  // open description holds the table in its mode.
  int dbf_fd() const { return dbf_.fd(); }

  // Locks (always granted in exclusive use).
  bool lock_record(uint32_t recno = 0, bool keep_others = false);  // 0: current
  bool lock_file();
  void unlock();
  void unlock_record(uint32_t recno);
  bool file_locked() const { return file_locked_; }
  // Holds off other workstations' appends (the header lock an append
  // takes) for a decision that a record appended meanwhile would undo;
  // false when it cannot be had in a moment. Always granted in exclusive
  // use.
  bool hold_appends();
  void release_appends();
  std::vector<uint32_t> locked_records() const { return {locks_.begin(), locks_.end()}; }

  // Orders.
  void clear_orders();
  // Opens an index file as the next order; errors as NtxFile::open and the
  // compile error of its key text; false when the handler answered Default.
  bool add_order(const std::string& path);
  void set_order(int n);  // 0: record order
  int order() const { return order_; }
  int order_count() const { return int(orders_.size()); }
  std::string order_key(int n = -1) const;  // -1: the controlling order
  std::string order_for(int n = -1) const;
  std::string order_path(int n = -1) const;
  // Value of the controlling order's key for the current record (nil in
  // record order).
  Value order_key_value();
  // Seek in the controlling order; found() tells the result.
  bool seek(const Value& key, bool soft);
  bool seek(const Value& key);  // soft as settings().softseek
  // Whether order n's index can be trusted to belong to the table as it
  // stands: false when, held alone, it still counts a writer (one killed
  // while it could change keys; see index_writers.h), whose index may
  // miss records or name one under a key it no longer has. Answers true
  // without looking while another workstation holds the index open (it
  // opened or built it whole, and may be half way through an append);
  // otherwise one look at the count in the file decides, in constant
  // time. One that cannot be trusted (false, or an error raised) stays
  // held alone, so that nobody opens it before it is built again (see
  // hold_order); closing the order lets it go.
  bool order_fits(int n);
  // Order n's index held alone from now on, for as long as the hold lives
  // (the order may close meanwhile); not held while another workstation
  // has the index open.
  IndexHold hold_order(int n);
  // Builds an index file and makes it the only, controlling order. The
  // file standing under the name is replaced only when whole, and is held
  // alone from before the first record is read until then (spec.hold, or a
  // hold of its own): another workstation having it open raises the
  // create error (DOS code 32), and one putting its own index under a
  // vacant name meanwhile keeps it (the create error, DOS code 80).
  void build_order(const std::string& path, const IndexSpec& spec);

  // Filter.
  void set_filter(Value block, std::string text);
  void clear_filter();
  const std::string& filter_text() const { return filter_text_; }

  // Relations: after every move of this area the child area is positioned
  // by the key (seek in its controlling order, or go to the record number
  // the key gives in record order).
  void set_relation(int child, Value key_block, std::string text);
  void clear_relations();

  // Searches forward for a record where cond is true: from the top, or
  // from the current record with REST, WHILE or NEXT. found() tells.
  bool locate(Value cond, Value while_cond = {}, long next = 0, bool rest = false);

  // Creates a table with this area's structure.
  void copy_structure(const std::string& path);
  // Appends the records of another table, copying fields of equal names;
  // cond (when given) is evaluated with the other table current.
  void append_from(const std::string& path, Value cond = {});
  // One record per run of equal keys in the current order, the listed
  // numeric fields summed; the other fields come from the run's first
  // record.
  void total(const std::string& path, Value key_block, const std::vector<std::string>& sum_fields, Value cond = {});

 private:
  struct Order;
  Value eval(const Value& block);  // with this area current
  std::string key_of(Order& o);
  void key_into(Order& o, std::string& out);
  bool in_order(Order& o);
  void flush_record();
  void flush_orders();
  void load(uint32_t recno);
  void to_eof();
  // Where the area stood before a move that must start again: the record
  // as it was read then, not as it is now (another workstation may have
  // moved its key meanwhile, and the move goes on from where it stood).
  void keep_standing();
  void stand_again();
  bool visible();
  void capture_old_keys();
  void update_keys();
  void defer_key_change(Order& o, bool now_in, const std::string& key);
  void defer_bytes_key_change(Order& o, bool old_in, bool now_in);
  void note_waiting(Order& o);  // after a change joined its waiting ones
  void apply_key_changes(Order& o);
  void hand_over(Order& o, bool and_write = false);
  static bool end_worker(Order& o);
  void settle(Order& o);
  void settle_all();
  void apply_all_key_changes(bool and_write = false);
  Order& controlling();
  bool sync_cursor(bool* at_record);
  template <class Move>
  void read_order(Order& o, Move move);
  // The network path's moves under a read lease (see read_order).
  class LeasedMove;
  template <class Move>
  void leased_move(Order& o, Move move);
  void take_lease(Order& o, bool between_steps);
  void lease_step(Order& o);
  bool load_lent(uint32_t recno);
  void read_ahead(Order& o, uint32_t recno);
  void drop_lease();
  // Which way the read ahead goes and how far: on a fresh start (a seek,
  // the top or bottom) or a turn `first` records, then twice as many with
  // every read while the moves go on the same way.
  void ahead_from_here(bool forward, uint32_t first, bool fresh);
  bool settle(bool forward);
  void after_move();
  void go_end(bool top);
  void refresh_shared();
  uint32_t refresh_count();
  // A writer died half way through a change of the order's index (see
  // ntx::NtxFile::begin_change): under the index's write lock, unless
  // another workstation did it meanwhile, the index is built again in
  // place from the table.
  void mend_interrupted(Order& o);
  // The same for the orders of a change, under their write locks held.
  void mend_any_interrupted(const std::vector<Order*>& orders);
  // Told each record's number as the walk comes to it.
  void build_again_in_place(Order& o, const std::function<void(uint32_t recno)>& at_record);
  // The indexes of a shared table's change, each file once, marked while
  // the record and its keys are written.
  static std::vector<ntx::NtxFile*> files_once(const std::vector<Order*>& orders);
  std::string search_bytes(const Order& o, const Value& key) const;

  int number_;
  std::string alias_;
  uint64_t generation_ = 0;
  DbfFile dbf_;
  std::vector<char> rec_;
  uint32_t recno_ = 0;
  bool eof_ = true, bof_ = true, found_ = false;
  bool dirty_ = false;       // the buffer differs from the file
  bool is_new_ = false;      // appended in exclusive use, keys not in the orders yet
  bool keys_captured_ = false;
  bool cursor_ok_ = false;   // the order's cursor stands on the record
  std::vector<std::unique_ptr<Order>> orders_;
  int order_ = 0;
  Value filter_;
  std::string filter_text_;
  struct Relation {
    int child;
    Value key;
    std::string text;
  };
  std::vector<Relation> relations_;
  std::set<uint32_t> locks_;
  bool file_locked_ = false;
  // Reused by every record's key update.
  std::vector<std::string> new_keys_;
  std::vector<ntx::Insertion> insertions_;
  // The record as it was before the current change: the old keys of the
  // orders that read nothing but the record come from it when needed.
  std::vector<char> old_rec_;
  // The record and place keep_standing() kept.
  std::vector<char> stood_rec_;
  uint32_t stood_recno_ = 0;
  bool stood_eof_ = true;
  // Where the record differs from old_rec_, found once per key update.
  ByteRange changed_span_;
  // Held exclusively, the key changes of orders other than the controlling
  // one wait and go into their files together, in key order (see
  // ntx::change_keys), before the order is read or the table committed.
  // A record with a change waiting is marked; changing it again first
  // lets everything waiting go in.
  std::vector<bool> waiting_records_;
  size_t waiting_ = 0;
  // Shared, the orders whose keys the record's change moves: their files
  // are locked together while the record and the keys are written.
  std::vector<Order*> changing_;
  // On the network path: the order whose read lease the records lent by
  // the table were read under, and that lease's epoch then; the order of
  // the leased move under way; the read ahead's way and length.
  Order* leased_ = nullptr;
  uint64_t lent_epoch_ = 0;
  Order* moving_ = nullptr;
  bool ahead_forward_ = true;
  uint32_t ahead_ = 0;
  std::vector<uint32_t> ahead_recnos_;
  std::vector<ntx::ReadPiece> ahead_pieces_;
};

// --- Work areas 1 to 255 ---------------------------------------------------

inline constexpr int kAreas = 255;

// The area of that number (1..255); any other number raises the argument
// error.
Area& area(int n);
Area& current();
int current_area();
// Selects an area and answers the one selected before; 0 selects the lowest
// free area.
int select(int n);
// Selects the area of an alias; answers the previous area, or 0 (and
// selects nothing) when no area has that alias.
int select(std::string_view alias);
// 0 when no area has the alias (any case).
int area_of(std::string_view alias);
// "" for a free area.
std::string alias_of(int n);

// Runs fn with another area current, then selects the previous one again.
class AreaScope {
 public:
  explicit AreaScope(int n) : previous_(select(n)) {}
  ~AreaScope() { select(previous_); }
  AreaScope(const AreaScope&) = delete;
  AreaScope& operator=(const AreaScope&) = delete;

 private:
  int previous_;
};

// Opens a table in the current area; exclusive defaults to settings().
bool use(const std::string& path, const std::string& alias, std::optional<bool> exclusive = {});
void create(const std::string& path, const std::vector<FieldDef>& fields);
// The structure as the program passes it: an array of {NAME, type, width,
// decimals}.
Value structure_value(const std::vector<FieldDef>& fields);
std::vector<FieldDef> fields_from_value(const Value& list);

void commit_all();
void close_all();

// The network-error flag: set when a shared append was refused.
bool net_err();
void set_net_err(bool v);

// How long a mend of indexes a dead writer left marked runs before it
// shows its progress box, in seconds (1 unless set; tests set 0).
double mend_progress_after();
void set_mend_progress_after(double seconds);

// Makes compiled expressions read fields through the work areas.
void install_field_source();

// Compiles an expression text of a key, condition or filter into a block;
// a failure raises the compiler's error object.
Value compile_expression(std::string_view text);
// The same for a key or condition text read from an index file, which any
// workstation may have written: it may only compute a value, under the
// step budget of shared text (see expr::compile_value).
Value compile_stored_expression(std::string_view text);

}  // namespace kpr::table
