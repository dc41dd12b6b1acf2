// The printer settings' checks and tests: the margin check of a page
// printer, the refresh after a change of font or paper, the test page, the
// margin assistant and the test form.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "print/printers/win_std_prn.h"

namespace kpr {

// The margins named by the letters L, R, T, B set from the record; with
// `ask`, margins outside the printable area are questioned. False when the
// user went back ("Powrót").
bool check_margins(Win_StdPrn& p, std::string_view letters, bool ask);
// The question's text for the margins outside ("lewy", "prawy", "górny",
// "dolny" in that order).
std::string margin_question(bool left, bool right, bool top, bool bottom);
// After a change of font or paper: the object made again when its paper,
// orientation or quality differ from the record, the record's font set,
// the margins checked, the page's lines and columns shown at row 7,
// column 40. Answers the margin check's result.
bool refresh_page_printer(std::shared_ptr<Win_StdPrn>& p, std::string_view letters, bool ask);

// A numbered line of the test page; the counter goes up.
void TSTDEVOUT(int& line, const std::string& text);
// The ruler of the page's columns (two lines).
void WINTSTPRNWIDTH(int& line);
void WINTSTRPT();
// WINASSISTRPT(name, fields): `fields`, when an array, holds the four margin
// fields of the configuration dialog, set to the values taken.
void WINASSISTRPT(const std::string& name, const Value& fields = {});
void WINTSTFRM();

// The name of a font character set ("" for a number not in the list).
std::string charset_name(int charset);

}  // namespace kpr
