// The archive's records and its volumes: the catalogue (volume 000) and the
// data volumes (001 onwards) of blocks of at most 4096 bytes, each with its
// length, the archive's id, the method, the length before packing and a
// checksum. Archives written by earlier releases must still read, so the
// byte layout here never changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// One run of storing or restoring (never stored).
struct ArchiveControl {
  int handle = -1;         // the open volume, -1 when none
  int part = 0;            // 0 is the catalogue
  int64_t offset = 0;      // bytes written or read so far in the volume
  std::string name = "ARCHIWUM";
  bool abort = false;
  std::string drive = "A";
  std::string description;  // 100 characters
  bool overwrite = false;   // the operator agreed to overwrite volumes of this run
  int compression = 0;      // 0 none, 2 packed
  // Storing: the drive each volume went to (0 the catalogue); a full drive
  // sends the rest of the run to another.
  std::map<int, std::string> volume_drives;
  // Reading met a block of another archive: the volume is asked for again.
  bool foreign = false;
  // Reading met a block whose lengths no block can have: the archive is
  // damaged, and the file being read is not restored at all.
  bool damaged = false;
  // Reading: the data volumes the catalogue counts (0 when unknown); a
  // stream that runs past the last of them is damaged.
  int volumes = 0;
  // A restore's data groups (their places in the catalogue, from 1) left
  // as they were, for the report.
  std::vector<size_t> groups_left;

  ArchiveControl();
  Value to_value() const;
};

// ARCCONTROL: a non-empty name trimmed and cut to 8, a non-empty
// description padded to 100, a non-empty drive cut to its first letter.
ArchiveControl ARCCONTROL(std::string_view name = {}, std::string_view description = {},
                          std::string_view drive = {});

// Element numbers of the catalogue, a data group of it and a file entry.
namespace arc {
inline constexpr size_t Id = 1, Date = 2, Module = 3, User = 4, Description = 5, Volumes = 6, Cargo = 7, Groups = 8,
                        Tree = 10;
}
namespace agr {
inline constexpr size_t Name = 1, Dir = 2, Total = 3, Newest = 4, Cargo = 5, Files = 6, Number = 7, Type = 8;
}
namespace afe {
inline constexpr size_t Name = 1, Size = 2, Stored = 3, Part = 4, Offset = 5, Blocks = 6, Status = 7, Date = 8,
                        Time = 9, Kind = 10, Restore = 11, Cargo = 12, Indexes = 13;
}
// File kinds: archived and restored, archived only (optional).
inline constexpr int kArchivedAndRestored = 1, kArchivedOnly = 2;

// Element n of a catalogue list, made an empty list when it is not one.
Value& list_at(Value& v, size_t n);

Value ARCCREATE(const Value& module = {}, const Value& user = {}, const Value& cargo = {});
void ARCADD_GROUP(Value& catalogue, const Value& branch_code, int branch);
void ARCADD_SET(Value& catalogue, int branch, const Value& name, int set);
void ARCADD_CLASS(Value& catalogue, int set, const Value& type, int group);
void ARCADDGROUP(Value& catalogue, const Value& name, const Value& directory, int number, const Value& type,
                 const Value& cargo = {});
void ARCADDFILE(Value& catalogue, const Value& name, int kind, const Value& indexes = {}, const Value& cargo = {});
// A data-group member {table id or file name/mask, level, archive mode}.
void ARCADDXFILE(Value& catalogue, const Value& member, const Value& cargo = {});

// A byte count, a position or an id in whole digits, right-aligned to
// `width`.
std::string whole_number(double v, int width = 0);

// "A:\ARCHIWUM.001"; part 0 is the catalogue.
std::string ARCHIVENAME(std::string_view drive, const ArchiveControl& control);

// --- Blocks -------------------------------------------------------------------
inline constexpr size_t kChunkSize = 4096;
inline constexpr size_t kBlockHeader = 17;
inline constexpr int kMethodStored = 0, kMethodPacked = 2;

uint32_t chunk_checksum(std::string_view chunk);
// The run-length form, or the chunk itself when that is not shorter and
// does not begin with the two marks (158, 158).
std::string pack_chunk(std::string_view chunk);
// Unpacking stops once the result is longer than a chunk: no chunk is, so
// such a block is damaged whatever follows, and its runs are never
// expanded further.
std::string unpack_chunk(std::string_view data);

struct BlockHeader {
  uint32_t length = 0;  // of the stored data
  uint32_t id = 0;
  uint8_t method = 0;
  uint32_t raw_length = 0;
  uint32_t checksum = 0;
};
// A chunk as one block, packed when the method is 2.
std::string make_block(std::string_view chunk, uint32_t id, int method);
BlockHeader read_block_header(std::string_view bytes17);
// Packed data is at most the two marks and a triple per byte of a chunk.
inline constexpr uint32_t kMostStoredLength = 2 + 3 * kChunkSize;
// Whether a header's lengths are possible at all: a block claiming more
// than a chunk, or packed data longer than a chunk's packed form, is
// damaged before any of its data is read.
bool block_lengths_possible(const BlockHeader& h);
// The chunk a block's stored data gives: unpacked or taken as stored by
// its method, of the length and checksum its header gives; nothing when it
// is not.
std::optional<std::string> block_chunk(const BlockHeader& h, std::string_view stored);

// The most a catalogue volume holds, from its own layout: a head (the
// archive's id, date, module, user, 100-character description, volume
// count, the branch and data set of the tree and the id after the text), at
// most kMostCatalogueGroups data groups (their names, directories, totals,
// numbers, types and places in the tree) and at most kMostCatalogueFiles
// file entries in all (a name up to 255 bytes, six counts, date, time, kind,
// restore record and up to 16 index names), each within its fixed size in
// typed value text. A longer catalogue is damaged, or made so, and is never
// read whole.
inline constexpr size_t kCatalogueHeadText = 1024, kCatalogueGroupText = 1024, kCatalogueFileText = 1024;
inline constexpr size_t kMostCatalogueGroups = 256, kMostCatalogueFiles = 4096;
inline constexpr size_t kMostCatalogueBytes =
    kCatalogueHeadText + kMostCatalogueGroups * kCatalogueGroupText + kMostCatalogueFiles * kCatalogueFileText;

// The catalogue volume's contents: the typed value text and the id.
std::string catalogue_volume(const Value& catalogue);
// The catalogue of a volume's contents; nothing when it is not a list.
std::optional<Value> read_catalogue_volume(std::string_view bytes);
// A catalogue read from a volume is outside input: whether every list the
// restore walks is a list and every entry an array (lists that are missing
// are made empty).
bool catalogue_well_formed(Value& catalogue);

// Whether a name read from a catalogue or a listing is one plain file name
// (no directory part, no "..", no drive): what a restore may write under.
bool plain_file_name(std::string_view name);
// A file kept in a closed year's subdirectory of its group's directory is
// named in the catalogue "<year>\<file>", the year six digits: a reader
// that takes only plain names refuses such an entry and restores the rest,
// one that knows years puts it back into that subdirectory.
std::string year_member_name(std::string_view year, std::string_view file);
// A closed year's subdirectory as a catalogue names it: six digits.
bool year_subdirectory_name(std::string_view name);
struct YearMember {
  std::string year, file;
};
// The year and the plain file name of such a name; nothing for any other
// (a year that is not six digits, a further directory, a "..", a drive).
std::optional<YearMember> year_member(std::string_view name);

// Whether a volume name keeps to Latin capitals, digits and "_": volumes
// are read on other systems too.
bool plain_volume_name(std::string_view name);

void register_archive_format_functions();

}  // namespace kpr
