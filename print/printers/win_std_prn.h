// Win_StdPrn: the page printer, on the graphics printer base, with margins
// in millimetres, sub- and superscript and double width.
#pragma once

#include "print/printers/graphics_printer.h"

namespace kpr {

// The width token a page printer needs for a line of n characters: "" when
// the line fits the record's width, else "~~W" + the characters per inch
// that fit it (at most three times the width) across the page.
std::string page_printer_width_token(int characters);

class Win_StdPrn : public GraphicsPrinter {
 public:
  explicit Win_StdPrn(std::string name) : GraphicsPrinter(std::move(name)) {}
  std::string class_name() const override { return "WIN_STDPRN"; }

  double MinLeftMargin = 0, MaxRightMargin = 0, MinTopMargin = 0, MaxBottomMargin = 0;
  bool fSuperScript = false, fSubScript = false;
  double ssCharSize = 0;
  bool fDblWidth = false;

  bool Create() override;
  std::string CharPrnWidth(int characters) override;
  bool IsStd() const override { return true; }
  bool StartDoc(const std::string& name) override;
  bool EndDoc() override;
  double ReCalcWidth() const { return font.cpi; }
  bool SuperScript(const Value& flag = {});
  bool SubScript(const Value& flag = {});
  void SetFont(const Value& name, const Value& points, const Value& cpi, const Value& weight = {},
               const Value& underline = {}, const Value& italic = {}, const Value& charset = {}) override;
  double DblWidth(const Value& flag = {});
  double GetPrintHeight() const { return GetDeviceCaps(10); }
  double GetPrintWidth() const { return GetDeviceCaps(8); }
  // With a number >= 0 the margin is set and answered in pixels; without
  // one the margin in effect is answered in millimetres.
  double SetLeftMarginMM(const Value& mm = {}) { return SetMarginMM(1, mm); }
  double SetRightMarginMM(const Value& mm = {}) { return SetMarginMM(2, mm); }
  double SetTopMarginMM(const Value& mm = {}) { return SetMarginMM(3, mm); }
  double SetBottomMarginMM(const Value& mm = {}) { return SetMarginMM(4, mm); }
  double SetMarginMM(int kind, const Value& mm);
  void WSetPrc(int row, int col) { GraphicsPrinter::SetPrc(row, col); }

 private:
  void super_on(bool on);
  void sub_on(bool on);
  void dbl_on(bool on);
};

}  // namespace kpr
