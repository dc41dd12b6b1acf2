/*
 * Drives a dot-matrix printer by writing its driver's control codes and the text as one raw
 * spooler job per document, keeping a copy of every byte so that a failed job can be delivered
 * again. Create resolves the queue and marks the handle open. StartDoc opens the job and sends the
 * init code. TextOut, NewLine, NewPage and SetPrc write bytes and track the row and column. EndDoc
 * sends the closing codes, then finishes the job or hands the collected copy to deliver_document.
 */
#include "print/printers/win_dot_prn.h"

#include "platform/text/codepage.h"
#include "print/printers/printer_config.h"

namespace kpr {

std::shared_ptr<Win_DOTPrn> Win_DOTPrn::New(const std::string& name) {
  auto p = std::make_shared<Win_DOTPrn>();
  // The default queue comes back in UTF-8 and is stored in code page 852, like any other name.
  p->PrinterName = name.empty() ? cp::from_utf8(spooler().default_queue()) : name;
  return p;
}

bool Win_DOTPrn::Create() {
  Destroy();
  queue_ = spooler_queue_name(PrinterName);
  // An unknown queue leaves PrinterHandle at 0 from Destroy, so StartDoc refuses.
  if (queue_.empty() || !spooler().has_queue(queue_)) return false;
  PrinterHandle = 1;
  return true;
}

bool Win_DOTPrn::Destroy() {
  job_.reset();
  in_doc_ = false;
  PrinterHandle = 0;
  return true;
}

std::string Win_DOTPrn::entry(int n) const {
  // Driver entries are numbered from 1; n = 0, a negative n or one past the table's end gives "".
  return n >= 1 && size_t(n) <= Driver.size() ? Driver[size_t(n) - 1] : std::string();
}

bool Win_DOTPrn::write(std::string_view bytes) {
  if (!in_doc_) return false;
  document_ += bytes;
  // The bytes go into document_ before the send is tried, so a retry has the whole document; once
  // failed_ is set, no further byte reaches the job.
  if (failed_ || !job_ || !job_->write(bytes)) {
    failed_ = true;
    return false;
  }
  return true;
}

bool Win_DOTPrn::StartDoc(const std::string& name) {
  // Without a driver the codes of the document are unknown: nothing starts
  // (the loader has said why).
  if (!PrinterHandle || Driver.empty()) return false;
  std::string doc = name.empty() ? default_document_name() : name;
  doc_ = DOC_INFO_1{doc, "", "RAW"};
  JobRequest r{queue_, cp::to_utf8(doc), std::string(kRawFormat), {}};
  job_ = spooler().start_job(r);
  // A refused job does not stop the document: bytes are still collected, and EndDoc delivers them
  // by another route.
  failed_ = !job_;
  in_doc_ = true;
  document_.clear();
  // in_doc_ must already be true here, or write would drop the init code.
  write(entry(code::Init));
  row_ = col_ = 0;
  return true;
}

bool Win_DOTPrn::EndDoc() {
  if (!in_doc_) return false;
  write(entry(code::Cpi10));
  write(entry(code::Stop));
  if (printer_flag(prn::EjectAfter)) NewPage();
  in_doc_ = false;
  // ok is false if any write failed, the job never started or finish was refused; in each of these
  // cases the collected bytes go to deliver_document.
  bool ok = !failed_ && job_ && job_->finish();
  job_.reset();
  if (ok) report_waiting_job(PrinterName);
  if (!ok) {
    JobRequest r{queue_, cp::to_utf8(doc_.pDocName), std::string(kRawFormat), {}};
    deliver_document(PrinterName, document_, [&] { return submit_document(r, document_); });
  }
  document_.clear();
  return true;
}

bool Win_DOTPrn::TextOut(std::string_view bytes) {
  bool ok = write(bytes);
  col_ += int(bytes.size());
  return ok;
}

void Win_DOTPrn::NewLine() {
  write(entry(code::NewLine));
  ++row_;
  col_ = 0;
}

void Win_DOTPrn::NewPage() {
  write(entry(code::NewPage));
  row_ = col_ = 0;
}

int Win_DOTPrn::MaxCol() const { return int(printer_number(prn::Width)) - 1; }
int Win_DOTPrn::MaxRow() const { return int(printer_number(prn::Length)) - 1; }

int Win_DOTPrn::CharSet(const Value& charset) {
  int old = fCharSet;
  if (charset.is_number()) fCharSet = to_int(charset.number());
  return old;
}

std::string Win_DOTPrn::CharPrnWidth(int n) {
  const double width = printer_number(prn::Width);
  // Example with a record width of 80: 140 characters exceed 136 and pick 20 cpi, 100 exceed 96
  // and pick 17 cpi, 85 pick 12 cpi, and 80 or fewer pick 10 cpi. A code the driver lacks lets the
  // count fall to the next test.
  if (!entry(code::Cpi20).empty() && n > int(width * 1.7)) return entry(code::Cpi20);
  if (!entry(code::Cpi17).empty() && n > int(width * 1.2)) return entry(code::Cpi17);
  if (!entry(code::Cpi12).empty() && n > int(width)) return entry(code::Cpi12);
  return entry(code::Cpi10);
}

void Win_DOTPrn::SetFont(const Value&, const Value&, const Value& cpi, const Value&, const Value&, const Value&,
                         const Value&) {
  if (!cpi.is_number()) return;
  switch (to_int(cpi.number())) {
    case 10: write(entry(code::Cpi10)); break;
    case 12: write(entry(code::Cpi12)); break;
    case 17: write(entry(code::Cpi17)); break;
    case 20: write(entry(code::Cpi20)); break;
    default: break;
  }
}

void Win_DOTPrn::SetPrc(int row, int col) {
  if (row > row_) {
    // Each row down sends one newline, which leaves the column at 0, so the whole column is then
    // padded with spaces.
    for (int i = row_; i < row; ++i) NewLine();
    if (col > 0) TextOut(std::string(size_t(col), ' '));
  } else if (col > col_) {
    // On the same or an earlier row the head never moves back; only a column further right is
    // reached, by spaces.
    TextOut(std::string(size_t(col - col_), ' '));
  }
  // The position is set to the target even when it was not reached, so PRow and PCol report what
  // was asked.
  row_ = row;
  col_ = col;
}

}  // namespace kpr
