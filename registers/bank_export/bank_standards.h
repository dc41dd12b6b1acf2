// Home-banking export: the registry of bank numbers and export standards,
// and the common frame every export writer is built on.
//
// For the writers of the standards this is the whole interface:
//  - a writer is a BankWriter: it gets the orders of one group (an array of
//    12-element transfer rows, texts already trimmed with single blanks),
//    sets `count` to the number of orders it wrote and answers whether the
//    file was written; `collective` and `info` matter only to the form
//    generator's standard (29);
//  - each writer is put in place with register_bank_writer(standard, fn),
//    the standard being its position (1 to 29) in APODPCNV(); a writer that
//    serves several standards is registered once per standard with its
//    options bound;
//  - it finds its default directory with ABANKPATHSCAN(first payer bank),
//    opens its file with OTWZBEL, writes every line with ZAPLIN (code page
//    conversion, CR LF) and closes the handle itself;
//  - DZIELKONTO splits account numbers; USZYKAS, USZY2, BEZ, USZYPRZEC,
//    KASPRZEC, TYTNETB and TYTNETA prepare texts for quoted fields.
#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// The registry file and its no-conversion pair.
inline constexpr std::string_view kBankStandardsFile = "\\TQ\\INSTAL\\STDBANK.CFG";
inline constexpr std::string_view kNoConversionBank = "Bez   ";

using BankWriter = std::function<bool(const Value& rows, int& count, const Value& collective, const Value& info)>;

// The writer of a standard (1 to 29); an empty function removes it.
void register_bank_writer(int standard, BankWriter writer);

// The 29 standard names, in their fixed order.
const std::vector<std::string>& APODPCNV();
// The position (1 to 29) of the first standard name that begins with the
// stored name; 0 for an empty or unknown one.
int standard_number(std::string_view stored_name);

// The registry: {bank number (6), {standard name, export directory}} pairs.
// ABANKINIT reads the file (the no-conversion pair when it cannot be read);
// the functions below read it first when it was not read yet.
void ABANKINIT();
// The registry as it is now (the dictionary itself, shared).
Value& bank_registry();
// Standard name of a bank; none when the bank is not registered.
std::optional<std::string> ABANKSCAN(std::string_view bank);
// The writer of the bank's standard; none for an unregistered bank or a
// standard without a writer.
std::optional<BankWriter> ABANKBLSCAN(std::string_view bank);
std::optional<std::string> ABANKPATHSCAN(std::string_view bank);
void ABANKPUT(std::string_view bank, std::string_view standard, std::string_view directory);
void ABANKREMOVE(std::string_view bank);
// Stores the registry file; false when it could not be written.
bool ABANKWRITE();
// Some order's payer account (element 4) begins with a registered bank.
bool ISCONVER(const Value& rows);
// The registry editor: Ins adds, Del removes, Alt+P changes, Enter stores
// the file; Esc drops the changes.
void ABANKEWID();
// Forgets the registry (the next use reads the file again).
void reset_bank_registry();

// OTWZBEL's file name when the caller gives none: month letter, day, hour,
// minute and the first digit of the seconds.
std::string export_default_name(const std::tm& when);
// What the file dialog decided about a file of the chosen name.
enum class ExistingFile { None, Replace, Append };
// The file dialog without the opening: asks directory, name and (unless
// ask_extension is false) extension and what to do with an existing file.
// `file` receives the full name, `existing` the answer. False after Esc,
// "Rezygnacja" or an inaccessible directory left.
bool ask_export_file(std::string& file, std::string_view extension, std::string_view directory, bool ask_extension,
                     bool allow_append, ExistingFile& existing);
// The file of the last export whose name the dialog chose, for the
// message of a failed export; empty when the last dialog chose none.
const std::string& last_export_file();
// The file dialog of a writer: asks as ask_export_file() does and opens
// the file. `fd` receives the open descriptor (the writer closes it),
// `file` the full name. False after Esc, "Rezygnacja" or a file that
// cannot be created.
bool OTWZBEL(int& fd, std::string& file, std::string_view extension, std::string_view directory,
             bool ask_extension = true, bool allow_append = false);
// Writes the line converted from code page 852 (0 unchanged, 1 Windows-1250,
// 4 plain letters, 5 ISO-8859-2) with CR LF; false when not all was written.
bool ZAPLIN(int fd, std::string_view line, int code_page);

// Account number parts of a 26-digit number (blanks removed): sort code
// (3 to 10), check digits (1, 2), 11 to 22, 23 to 26, and an empty fifth.
// `prefix` becomes "PL".
std::array<std::string, 5> DZIELKONTO(std::string_view account, std::string& prefix);

// Quote handling of text fields.
std::string USZYKAS(std::string_view text, std::string_view replacement = {});
std::string USZY2(std::string_view text);
std::string BEZ(std::string_view text, char character);
std::string USZYPRZEC(std::string_view text);
std::string KASPRZEC(std::string_view text);
std::string TYTNETB(std::string_view text);
std::string TYTNETA(std::string_view text, std::string_view replacement = {});

void register_bank_export_functions();

}  // namespace kpr
