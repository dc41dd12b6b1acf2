/*
 * Holds the program's single spooler, made as the CUPS spooler on first use and replaceable by
 * set_spooler. On top of it, it maps the program's queue names to the spooler's and submits a
 * whole document in one call.
 */
#include "print/printers/spooler.h"

#include "platform/core/text_functions.h"
#include "platform/text/codepage.h"

namespace kpr {
namespace {

// A function-local static, so the holder exists before any first call, including one made while
// statics are still being set up.
std::unique_ptr<Spooler>& current() {
  static std::unique_ptr<Spooler> s;
  return s;
}

}  // namespace

Spooler& spooler() {
  if (!current()) current() = make_cups_spooler();
  return *current();
}

std::unique_ptr<Spooler> set_spooler(std::unique_ptr<Spooler> s) {
  std::unique_ptr<Spooler> old = std::move(current());
  current() = std::move(s);
  return old;
}

std::string spooler_queue_name(std::string_view cp852_name) {
  std::string n(alltrim(cp852_name));
  // Example: "  lpt1 " trims to "lpt1", uppercases to "LPT1" and maps to the default queue, which
  // can itself be "".
  if (n.empty() || upper852(n) == "LPT1") return spooler().default_queue();
  return cp::to_utf8(n);
}

bool submit_document(const JobRequest& request, std::string_view bytes) {
  std::unique_ptr<SpoolerJob> job = spooler().start_job(request);
  if (!job) return false;
  bool ok = job->write(bytes);
  // finish runs even after a failed write, so the job is closed either way; the answer is false if
  // either step failed.
  return job->finish() && ok;
}

}  // namespace kpr
