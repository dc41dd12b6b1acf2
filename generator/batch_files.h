// The generator's batch files: tables of the batch-line structure, the
// output preparation with its batch file, compensation, renumbering, and
// the menu's copy and deletion of such files. File names are family paths
// ("C:\KPR\PACZKA.DBF").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/table/dbf_file.h"

namespace kpr {

// The range a value field of that width and decimals holds: a value is
// out of range at or above `upper` or below `lower`.
struct ValueLimits {
  double upper = 0, lower = 0;
  int width = 17, dec = 2;
  bool fits(double v) const { return v < upper && v >= lower; }
};
ValueLimits value_limits(int width, int dec);

// The structure of the batch lines.
std::vector<table::FieldDef> batch_structure();
bool create_batch_file(const std::string& file);
// True when the table file holds every field of the batch lines.
bool has_batch_fields(const std::vector<table::FieldDef>& fields);

// The work areas of the generator: its base (the highest area in use at
// its start) plus the offset, within the areas there are.
int generator_area(int offset);
// Opens a table file in an area under an alias, without indexes; quiet.
bool open_table_file(int area, const std::string& alias, const std::string& file, bool exclusive);
bool file_exists(const std::string& file);
// Erases a file nobody has open; true when it is gone.
bool erase_file(const std::string& file);
// The directory part of a file name, up to its last "\" (kept); "".
std::string directory_of(const std::string& file);

// MYALERT with its buttons and the one highlighted first; the button
// chosen, 0 for Esc.
int ask(const std::string& text, const std::vector<std::string>& buttons, int first = 1);

// Whether the output's directory is the installation's (a directory that
// leads out through a link is not); false with the message that the file
// cannot be created. Asked before anything is deleted or written for it.
bool output_place_allowed(const std::string& output);
class BatchJob;

// TWMEM: makes room for the output (it may be given a new name, which the
// job then takes; an old one the operator agrees to erase goes at the
// job's commit) and, for a "...PACZKA.DBF" output, has the old batch's
// index and batch files erased at the commit too and gives the job its
// batch file (base + ".mem") with PACZ_NR (the algorithm) and PACZ_SUM.
// False ends the job.
bool TWMEM(std::string& output, const std::string& algorithm, BatchJob& job);
// Sets PACZ_MCKS in the batch file TWMEM gave the job.
bool set_batch_booking_month(BatchJob& job, const std::string& month);

// PKKOMP: lines that differ only in value summed into one; false on an
// early failure.
bool PKKOMP(const std::string& input, const std::string& output);
// CZYPUSTY: true when the file was missing or empty (then erased).
bool CZYPUSTY(const std::string& file);
// PK_PRZENUM: the lines in posting-order order with NR_POZ 1, 2, ...
// within each posting order and KOL_POZ 1; false on failure.
bool PK_PRZENUM(const std::string& input, const std::string& output);
// PK_DEKOMP: a copy in posting-order, line and position order.
bool PK_DEKOMP(const std::string& input, const std::string& work);

// The steps of a job, each writing into a work file of the job. `shown`
// is the output the questions and messages name; an existing one is
// erased first when the operator agrees ("" asks nothing). `produced`
// tells whether the compensation wrote its work file.
bool compensate_into(BatchJob& job, const std::string& input, const std::string& work, const std::string& shown,
                     bool* produced = nullptr);
bool renumber_into(BatchJob& job, const std::string& input, const std::string& work, const std::string& shown);
// The question before an existing output is replaced ("Skasowanie" or
// "Rezygnacja z przetwarzania", `head` + output + `tail`); for a batch the
// job holds, it names the unposted batch, its identifier and its lines, and
// offers the refusal first. True (the job then replaces the output at its
// commit) when the operator chose the erase; otherwise `refused` is shown
// when given.
bool ask_to_replace(BatchJob& job, const std::string& output, std::string_view head, std::string_view tail,
                    std::string_view refused = {});
// CZYPUSTY of a job's work file, named as `shown`.
bool empty_batch(BatchJob& job, const std::string& work, const std::string& shown);

// The menu's tools; without names they ask for them.
void PK_STERKOMP(const std::string& input, const std::string& output, bool interactive);
void PKKOP(const std::string& input, const std::string& output);
void PKDEL();

void register_batch_file_functions();

}  // namespace kpr
