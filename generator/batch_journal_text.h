// The text of a generator job's journal ("PK" + number + ".$$$", see
// batch_journal.h) and the check of what it names: typed value text, read
// with the items a job can write and every path in it checked as on the
// way in, since whoever can write the installation folder could plant one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kpr::batch_journal_text {

// What a journal says. Paths are host paths.
struct Journal {
  bool committed = false;
  std::string output, shown, header, id;
  std::vector<std::string> dirs;
  std::string finished, header_work;
  std::string input, field, month;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

// The items a journal holds (array elements one by one): its own few, the
// directories of its work files and three a range of marked records. A
// journal of more is damaged, read, and never written: each item costs
// some forty bytes of memory, a nil one a byte of the file.
inline constexpr size_t kMostItems = 1'000'000;
inline size_t items(size_t dirs, size_t ranges) { return 14 + dirs + 3 * ranges; }

std::string to_text(const Journal& j);
// The journal a text holds; none when it is damaged.
std::optional<Journal> from_text(std::string_view bytes);
// The journal's names are checked as on the way in: everything inside the
// installation, the output and the job's own files in the directories it
// names, a batch file beside the output and named as one, a field name
// that is one and a month of digits.
bool sound(const Journal& j);

bool hex(std::string_view s);
// Names as the file system of the family compares them.
bool same_text(std::string_view a, std::string_view b);
// A work file: "." + "PK" + number + a letter + ".DBF" or ".MEM": the number, or "".
std::string work_number(std::string_view name);

}  // namespace kpr::batch_journal_text
