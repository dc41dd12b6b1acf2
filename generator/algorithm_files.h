// The generator's algorithm files in the directory of data group "01_RA5"
// (shared with the full-accounting module): the register of run parameters
// "PAR.WZO", one line file per algorithm (name + ".ALG", its index name +
// ".NTX" on the line number) made from the template "ALG.WZO", and what
// the screens need around them: the names, the name check, the numbering
// of the lines and the register rows.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

namespace gen_table {
inline constexpr int Lines = 141;     // ALG: the algorithm's lines
inline constexpr int Template = 142;  // ALGWZO: "ALG.WZO", the lines' structure
inline constexpr int Register = 143;  // PAR: "PAR.WZO", one row per algorithm
}  // namespace gen_table

// VANT_FINANSE: the definitions of the generator's tables 141 to 143, nil
// for any other id.
Value VANT_FINANSE(int id);

// The algorithm directory (family path ending in "\"); "" when the data set
// has no such group.
std::string algorithm_directory();
// The algorithm names (upper case, without extension), sorted.
std::vector<std::string> algorithm_names();
// The host path of an existing file of the algorithm directory, any case.
std::optional<std::string> algorithm_file(std::string_view name, std::string_view extension);
bool algorithm_exists(std::string_view name);

// FA1: a new algorithm's name. Refused: empty, a ".", an inner blank, a
// path separator, the drive colon, "*", "?", a control character, or a
// name whose ".ALG" file exists. The name becomes file names and the batch
// identifier, so nothing in it may lead out of the algorithm directory.
bool FA1(std::string_view name);

// One row of the register.
struct AlgorithmParameters {
  std::string input, input_index, document_month, booking_field, only_new = "T", output, compensate = "N";
  std::array<std::string, 4> aux, aux_index, relation;
  // Anything but the defaults: the row is worth writing.
  bool given() const;
};
// The register's row of the name from the register open in its work area;
// nullopt when there is none (the register stays positioned on it).
std::optional<AlgorithmParameters> find_parameters(std::string_view name);
// Writes the row of the name into the open register (appended when new);
// false when the row cannot be locked.
bool store_parameters(std::string_view name, const AlgorithmParameters& p);
// Reads the row of the name (the register opened and closed here); the
// defaults when the algorithm has no row.
AlgorithmParameters load_parameters(std::string_view name, bool* found = nullptr);

// Opens the algorithm's line file exclusively in work area 141 with its
// index, creating the file from the template's structure when missing. A
// new file never finds an old index of the same name. AZB must name the
// algorithm. False with the message given when it cannot be opened.
bool open_algorithm_lines(std::string_view name);
// Gives the lines with a blank number the next multiples of 10 above the
// highest number; false (with the message) when a line cannot be locked.
bool number_blank_lines(std::string_view name);
// Numbers the lines 10, 20, 30, ... in line-number order (PRZENUM).
void renumber_lines();
// The line number as stored: right-aligned in 6.
std::string line_number_text(long n);

// Copies one algorithm's line file under another name (the target's old
// index erased); false when the source is missing or the copy fails.
bool copy_algorithm_file(std::string_view from, std::string_view to);
// Erases the algorithm's line file and its index; true when they are gone.
bool erase_algorithm_files(std::string_view name);

// The algorithm name as variables and files hold it: trimmed, upper case.
std::string algorithm_name(std::string_view text);

}  // namespace kpr
