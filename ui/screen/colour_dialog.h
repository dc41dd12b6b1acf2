// The colour dialog of the workstation's colour scheme and the picker of
// one colour that it opens.
#pragma once

#include <string>
#include <string_view>

namespace kpr {

// KOLOR: the operator changes colour roles one by one; a changed scheme is
// saved to "COLOR.CFG" after the question, or kept for this run only.
void KOLOR();
// MYCOLOR: every foreground / background combination as a grid framed at
// (row, col); answers the colour chosen with Enter, the given one after Esc.
std::string MYCOLOR(int row, int col, std::string_view colour, std::string_view title);

}  // namespace kpr
