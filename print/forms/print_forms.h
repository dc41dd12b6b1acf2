// User print forms: a page layout made by a form designer outside this
// program, three files named after the form: "{name.mem" (the form's
// variables), "{name.DBF" (its lines: LINIA, NRLINII, ZNAKI) and, when
// present, "[name.DBF" with "[name.ntx" (its bitmaps, opened as FORM_G).
// A form prints over the current data (W_FORM) or turns into filled text
// lines for another print (GETDEFHEADER).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// One field of a form, split out of the form variables.
struct FormField {
  std::string expression;  // F_ZM
  std::string picture;     // F_PI
  int line = 0;            // F_WI: the form line (record of the line table)
  int column = 0;          // F_KO: 1-based
  std::string kind;        // F_DR: "SPE", "EMP" or blanks
};

// A form whose counts or positions its own files cannot hold: the form's
// error message names what is wrong.
class FormFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fields of the form variables in force (F_ZMMAX, F_ZM, F_PI, F_WI,
// F_KO, F_DR). The form's files come from outside: F_ZMMAX must be a whole
// number of fields that F_ZM holds, a field's column must lie on a line of
// `width` characters, and the margin, the lines left free, the page
// number's column and the page length must fit the three digits the form
// keeps positions in; anything else is a FormFault.
std::vector<FormField> form_fields(int width);

// A field's text: the value expression evaluated and formatted with its
// picture. A picture that names a text variable or expression takes its
// value. Expressions come from a file: they reach only the functions
// expression text may call; one that does not compile or fails gives its
// own text, formatted.
std::string form_field_text(const FormField& f);

// Fills a form line's text (mode "1" and "3": the line's text, mode "2":
// blanks of the width) with the fields placed on line `line` (modes "1"
// and "2"), evaluated in work area `data_area`. `empty_kind` tells whether
// one of the line's fields is of kind "EMP"; `specials` counts the "SPE"
// fields of the print.
std::string fill_form_line(const std::string& text, int line, const std::vector<FormField>& fields,
                           char mode, int width, int data_area, bool& empty_kind, int& specials);

// Inserts the control-character entries of ZNAKI (up to six of 7
// characters: a 3-digit column, a 4-character code; column 0 ends them, a
// negative one is a FormFault),
// each moved right by the codes inserted before it. With `translate` a code
// beginning with two blanks stands for the code table's entry number (its
// third character); the new-page entry is not inserted but sets
// `new_page`. Without it every code goes in as it stands.
std::string insert_control_codes(std::string line, std::string_view entries, bool translate, bool& new_page);

// W_FORM(form path, start key): prints the form ("directory\name").
void W_FORM(const Value& path, const Value& key = {});
// GETDEFHEADER(form path): the form's lines filled with the current data.
Value GETDEFHEADER(const Value& path);
// READFORM(directory, mask): the name (characters 2 to 9 of the file name
// without extension) of the form file chosen; "" when none.
std::string READFORM(const Value& directory, const Value& mask);
// KORZDBF(file, alias): opens a form's line table in work area 10.
bool KORZDBF(const std::string& file, const std::string& alias);
void ZERF_ZM();
bool EMFRM();
bool EMIFORM(const Value& mode);
bool WYDRFOR();
void WNAGFR();
void WLINFR();

void register_print_form_functions();

}  // namespace kpr
