// Win_DOTPrn: a dot-matrix printer that receives raw bytes with the control
// codes of its driver, as one raw job of the spooler per document.
#pragma once

#include <memory>

#include "print/printers/control_codes.h"
#include "print/printers/printer_object.h"
#include "print/printers/spooler.h"

namespace kpr {

// The spooler's document description: the job's title and its raw format.
struct DOC_INFO_1 {
  std::string pDocName;
  std::string pOutputFile;
  std::string pDataType = "RAW";
};

class Win_DOTPrn : public PrinterObject {
 public:
  std::string class_name() const override { return "WIN_DOTPRN"; }

  std::string PrinterName;      // code page 852
  int PrinterHandle = 0;        // 1 while the queue is open
  ControlCodeTable Driver;
  int fCharSet = 238;

  // New(name): the default queue when the name is empty.
  static std::shared_ptr<Win_DOTPrn> New(const std::string& name);
  bool Create();
  bool Destroy();
  bool StartDoc(const std::string& name) override;
  bool EndDoc() override;
  bool StartPage() { return PrinterHandle != 0; }
  bool EndPage() { return PrinterHandle != 0; }
  bool TextOut(std::string_view bytes) override;
  void NewLine() override;
  void NewPage() override;
  int MaxCol() const override;
  int MaxRow() const override;
  int CharSet(const Value& charset = {}) override;
  std::string CharPrnWidth(int characters) override;
  Value GetFonts() override { return Value::array(); }
  void SetFont(const Value& name, const Value& points, const Value& cpi, const Value& weight = {},
               const Value& underline = {}, const Value& italic = {}, const Value& charset = {}) override;
  void SetPrc(int row, int col) override;
  int PRow() const override { return row_; }
  int PCol() const override { return col_; }
  std::string DriverName() const { return entry(code::Driver); }
  bool IsStd() const override { return false; }
  std::string _10CPI() const { return entry(code::Cpi10); }
  std::string _12CPI() const { return entry(code::Cpi12); }
  std::string _17CPI() const { return entry(code::Cpi17); }
  std::string _20CPI() const { return entry(code::Cpi20); }
  std::string _STOP() const { return entry(code::Stop); }

  const DOC_INFO_1& doc_info() const { return doc_; }

 private:
  // An entry of the driver; "" for one the table does not have.
  std::string entry(int n) const;
  bool write(std::string_view bytes);
  std::string queue_;  // UTF-8
  DOC_INFO_1 doc_;
  std::unique_ptr<SpoolerJob> job_;
  bool in_doc_ = false, failed_ = false;
  std::string document_;  // what the document has received, for a retry
  int row_ = 0, col_ = 0;
};

}  // namespace kpr
