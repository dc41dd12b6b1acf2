// The printer objects behind the printer path of the device output: a page
// printer (Win_StdPrn, drawn into a PDF) and a dot-matrix printer
// (Win_DOTPrn, raw bytes with its driver's control codes). Both answer the
// operations the output layer and the token actions need.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

class PrinterObject : public Object {
 public:
  virtual bool StartDoc(const std::string& name) = 0;
  virtual bool EndDoc() = 0;
  // Bytes as the printer receives them (already converted).
  virtual bool TextOut(std::string_view bytes) = 0;
  virtual void NewLine() = 0;
  virtual void NewPage() = 0;
  virtual void SetPrc(int row, int col) = 0;
  virtual int PRow() const = 0;
  virtual int PCol() const = 0;
  virtual int MaxRow() const = 0;
  virtual int MaxCol() const = 0;
  // Answers the previous character set; a number sets a new one.
  virtual int CharSet(const Value& charset = {}) = 0;
  virtual std::string CharPrnWidth(int characters) = 0;
  virtual bool IsStd() const = 0;
  // Only the width (characters per inch) matters to a dot-matrix printer.
  virtual void SetFont(const Value& name, const Value& points, const Value& cpi, const Value& weight = {},
                       const Value& underline = {}, const Value& italic = {}, const Value& charset = {}) = 0;
  virtual Value GetFonts() = 0;
};

// The document name used when none is given: the program file name and
// the date and time.
std::string default_document_name();

// Tells the user that the printer (code page 852) did not print a
// document, with the reason (UTF-8: the spooler's or the device's words),
// and writes it to the error log, with the original words when the reason
// shown is their translation.
void report_print_failure(const std::string& printer, const std::string& reason_utf8,
                          const std::string& original_utf8 = {});
// The spooler's last refusal told and logged (the reason shown in Polish
// where it is a common one, the log keeping the scheduler's words).
void report_spooler_failure(const std::string& printer);
// Tells the user that the document the queue took waits there instead of
// printing, and why, when the spooler says so of its last job.
void report_waiting_job(const std::string& printer);

// Whether a failed job is resubmitted or written into the file that the
// printer error's "Do zbioru" named: asks the handler until the document
// has gone somewhere or the user gave up. `send` submits the document once;
// each refusal is first reported with the spooler's reason.
void deliver_document(const std::string& printer, std::string_view document, const std::function<bool()>& send);

}  // namespace kpr
