// Printer text: the code-page conversion by the object's character set,
// the token actions, the density that fits a line, and the codes by number.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "print/printers/printer_object.h"

namespace kpr {

// Carries out one token on the object (a shortened token acts as the first
// token it begins).
void token_action(PrinterObject& p, std::string_view token);
// Prints text with its tokens on the object, without conversion.
void print_pieces(PrinterObject& p, std::string_view text);
// The text in the object's character set.
std::string convert_for_printer(const PrinterObject& p, std::string_view cp852);

void PRNOUTCODE(int number);
void PRNDEVOUT(const std::string& text);
void FRMPRNDEVOUT(const std::string& text);
void PRNDEVOUTPICT(const Value& value, const std::string& picture);
std::string PRNWIDTH(int characters);
double PRNWIDMAX();
double HBINT(double n);

}  // namespace kpr
