// The generic search dialog of the registers and reports (SZUKAJ_OG): a
// form with one field per searchable column and a drop-down choosing the
// order of the result. From the filled fields it derives a WHILE condition
// and a seek key for the indexed field that narrows the scan most and a FOR
// condition for the rest, builds an index of the matching records in the
// chosen order and either lets the operator pick one record (search mode)
// or leaves the table ordered and limited for a report (range mode).
//
// A search definition (one per form field, in the order of the fields; an
// entry that is not an array marks a field without one) is an array:
//   1 expression text ("KSO->konto"), 2 index order of that expression (0
//   none), 3 range start (this field is the lower bound, the next one the
//   upper bound), 4 weight, 5 look-up display block, 6 look-up heading,
//   7 alternative expression text for the conditions, 8 {parameter,
//   transform block}, 9 FOR-fragment block.
//
// What the operator types enters the condition texts only as literals that
// no character of the value can end (see condition_literal).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// Elements of a search definition.
enum SearchItem {
  kSearchExpression = 1,
  kSearchOrder = 2,
  kSearchRangeStart = 3,
  kSearchWeight = 4,
  kSearchLookupDisplay = 5,
  kSearchLookupHeading = 6,
  kSearchAlternative = 7,
  kSearchTransform = 8,
  kSearchForFragment = 9,
  kSearchSize = 9
};

// A weight that forces its field to be chosen and keeps the table's order.
inline constexpr double kForcedWeight = 999999;

struct SearchArgs {
  Value fields;        // the form fields (BGet values); the drop-down is added while the dialog runs
  Value definitions;   // search definitions, normalised in place
  Value order_choice;  // {labels, values, default index}
  Value order_keys;    // one key expression text per order choice
  Value columns;       // browse columns {heading, expression, picture, frozen}
  bool lookup = false; // fields without a look-up get a pick list of their expression's values
  Value mode;          // nil: search and pick; true: print range; false: search without pick
  Value top, left, bottom, right;  // browse window; computed when any is missing
  Value area;          // work area number or alias to search; nil: the current one
  Value* range_text = nullptr;     // receives the range description (range mode)
  std::string extra_for;           // added to the FOR condition with ".and."
  Value before_seek;   // block called with the field list before the seek
  int order_index = 1; // the drop-down's first choice
};

// SZUKAJ_OG: true when a record was picked (search mode; it is the current
// record) or the range was accepted (range mode; the table has "szukrob.ntx"
// as its only index, on its first record); false after Esc on the form, the
// table back as it was.
bool SZUKAJ_OG(SearchArgs a);

// The range index of range mode, in the current folder.
inline constexpr const char* kRangeIndexFile = "szukrob.ntx";
// Erases the range index once the print that walked it ends, however it
// ended: it is the print's own scratch, as large as the range (tens of
// megabytes for a year's book). Called while the table still has it open,
// so that no other workstation's index of that name, made once this one is
// closed, can be the one erased.
void drop_range_index();

// --- The steps of one pass, public for the callers' own dialogs ------------

// UST_WYJ: one condition value per form field (drop-down included); the
// weights of the fields that are not range starts grow by the fill ratio.
Value UST_WYJ(const Value& fields, const Value& definitions);
// MAKS_WAGA: the field (1-based) with the highest weight above 0 whose
// value holds no wildcard, 0 when none; *forced when its weight is at least
// kForcedWeight.
int MAKS_WAGA(const Value& definitions, const Value& values, bool* forced = nullptr);
// UST_WH: the WHILE condition and the seek key for the chosen field. The
// expression types are taken in the current work area.
struct WhileAndSeek {
  std::string while_text = ".T.";
  Value seek_key;
};
WhileAndSeek UST_WH(const Value& definitions, const Value& values, int chosen);
// UST_FOR: the FOR condition over the first `count` fields.
std::string UST_FOR(const Value& definitions, const Value& values, int chosen, int count,
                    std::string_view extra_for = {});
// UST_CZAKRES: the description of the range over the first `count` fields:
// the text alone, or its lines when it grew past 50 characters.
Value UST_CZAKRES(const Value& fields, const Value& values, int count);

// A value as a literal of expression text that evaluates to exactly that
// text: quoted with a delimiter the value does not hold, or, when it holds
// all of " ' ], pieces joined with CHR(34).
std::string condition_literal(std::string_view text);

// --- Helpers ----------------------------------------------------------------

// BROW_DLUGOSC: the display width of a browse column for the current record.
int BROW_DLUGOSC(const Value& heading, const Value& expression, const Value& picture);
// MAXWORKAREA: the highest work area holding a table, 0 when none.
int MAXWORKAREA();
// MAXTRIM: a text with its trailing blanks replaced by character 255 (an
// upper bound that takes every key beginning with it); an empty date as
// 2099-12-31; anything else unchanged.
Value MAXTRIM(const Value& v);
// PR_WYP: the fill ratio of a text (or a date's text); 0 for anything else.
double PR_WYP(const Value& v);
// MYLIKE: "*" any run, "?" any one character.
bool MYLIKE(std::string_view pattern, std::string_view text);
// ZAM_PODP: moves the first column showing the expression to position 1
// (first, a single column, or already first) or 2, marks it frozen;
// answers whether one was found.
bool ZAM_PODP(const Value& expression, const Value& columns, bool first);
// MYVANTBROWSE: the look-up of one form field over browse columns; true
// when a record was picked and the field took its value.
bool MYVANTBROWSE(const Value& field, const Value& top, const Value& left, const Value& bottom,
                  const Value& right, const Value& columns, int order);

// Registers SZUKAJ_OG and its helpers by name.
void register_search_dialog_functions();

}  // namespace kpr
