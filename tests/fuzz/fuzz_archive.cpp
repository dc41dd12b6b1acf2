// The archive's readers from mutated bytes: a catalogue volume (typed value
// text and the id after it) and a data volume (blocks of a header and
// stored data), split by a marker. The catalogue is read as the restore
// reads it (never more than a catalogue holds, then checked list by list);
// the blocks are walked as the restore walks them, each unpacked and
// checked. Damage is refused; a crash, a huge allocation, a chunk longer
// than 4096 bytes or undefined behaviour is a fault.
#include <cstdlib>

#include "archive/archive_format.h"
#include "archive/archive_restore.h"
#include "platform/core/text_functions.h"
#include "framework/settings/typed_value_text.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split(data, size, "--VOLUME--", 2);
  const std::string_view catalogue_bytes = parts[0], volume = parts[1];
  if (catalogue_bytes.size() <= kMostCatalogueBytes) {
    if (auto cat = read_catalogue_volume(catalogue_bytes); cat && catalogue_well_formed(*cat)) {
      // What reads is a list the restore can walk: every group and file
      // entry an array, and the volume written again reads the same.
      for (const Value& g : at(*cat, arc::Groups).arr())
        for (const Value& f : at(g, agr::Files).arr())
          if (!f.is_array() || !at(f, afe::Name).is_text()) std::abort();
      const std::string again = catalogue_volume(*cat);
      auto back = read_catalogue_volume(again);
      if (!back || A2S(*back) != A2S(*cat)) std::abort();
      // Every file chosen: a catalogue the member check accepts names each
      // file exactly as a restore writes it, nothing at either end that a
      // reader would drop (blanks, dots), and a closed year's file as
      // "<year>\<file>".
      Value marked = *cat;
      for (Value& g : at_ref(marked, arc::Groups).arr())
        for (Value& f : at_ref(g, agr::Files).arr()) at_ref(f, afe::Restore) = make_array({Value(0), Value(0)});
      if (foreign_catalogue_entry(marked).empty())
        for (const Value& g : at(marked, arc::Groups).arr())
          for (const Value& f : at(g, agr::Files).arr()) {
            const std::string& name = at(f, afe::Name).text();
            const auto year = year_member(name);
            const std::string file = year ? year->file : name;
            if (year && year_member_name(year->year, year->file) != name) std::abort();
            if (file.empty() || file.front() == ' ' || file.back() == ' ' || file.front() == '.' || file.back() == '.')
              std::abort();
            if (!plain_file_name(file) || std::string(alltrim(file)) != file) std::abort();
          }
    }
  }
  uint32_t id = 0;
  for (size_t at = 0; at + kBlockHeader <= volume.size();) {
    const BlockHeader h = read_block_header(volume.substr(at, kBlockHeader));
    if (at == 0) id = h.id;
    if (h.id != id || !block_lengths_possible(h)) break;
    at += kBlockHeader;
    if (volume.size() - at < h.length) break;
    auto chunk = block_chunk(h, volume.substr(at, h.length));
    if (chunk && (chunk->size() > kChunkSize || chunk->size() != h.raw_length)) std::abort();
    at += h.length;
  }
  // Unpacking alone never gives much more than a chunk, whatever it is fed.
  if (unpack_chunk(volume).size() > kChunkSize + 255 && volume.size() < kChunkSize) std::abort();
  return 0;
}
