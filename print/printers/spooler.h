// The print spooler the printer objects and the console's printer channel
// use: the queue names, the default queue, a queue's default paper margins,
// and jobs (raw bytes for dot-matrix printers, PDF for page printers). The
// program's spooler is CUPS; tests put an in-memory one in its place.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kpr {

// The unprintable margins of a queue's default paper, in millimetres.
struct QueueMargins {
  double left = 0, right = 0, top = 0, bottom = 0;
};

// A queue's default paper, orientation and resolution (0 where the queue
// says nothing).
struct QueueDefaults {
  double width_mm = 0, height_mm = 0;
  bool landscape = false;
  int dpi = 0;
};

class SpoolerJob {
 public:
  virtual ~SpoolerJob() = default;
  virtual bool write(std::string_view bytes) = 0;
  // Ends the document and hands the job to the spooler; false when refused.
  virtual bool finish() = 0;
};

struct JobRequest {
  std::string queue;   // UTF-8
  std::string title;   // UTF-8
  std::string format;  // "application/vnd.cups-raw", "application/pdf"
  std::vector<std::pair<std::string, std::string>> options;
};

inline constexpr std::string_view kRawFormat = "application/vnd.cups-raw";
inline constexpr std::string_view kPdfFormat = "application/pdf";

class Spooler {
 public:
  virtual ~Spooler() = default;
  // Queue names (UTF-8); empty when the spooler cannot be reached.
  virtual std::vector<std::string> queues() = 0;
  // The default queue, "" when there is none.
  virtual std::string default_queue() = 0;
  virtual bool has_queue(const std::string& queue) = 0;
  // The queue takes no jobs now (stopped, or the spooler cannot say).
  virtual bool stopped(const std::string&) { return false; }
  virtual QueueMargins margins(const std::string& queue) = 0;
  virtual QueueDefaults defaults(const std::string&) { return {}; }
  // Makes the queue the user's own default (never the scheduler's).
  virtual bool set_user_default(const std::string&) { return false; }
  // Starts a job; null when the spooler refuses it.
  virtual std::unique_ptr<SpoolerJob> start_job(const JobRequest& request) = 0;
  // Why the last job was refused or failed (UTF-8): the common reasons in
  // Polish, others in the spooler's own words; "" when it did not say.
  virtual std::string last_error() const { return {}; }
  // The same in the spooler's own words, for the error log.
  virtual std::string last_error_original() const { return last_error(); }
  // Why the last job, taken by the queue, waits there instead of printing
  // (the queue stopped, the job held): the queue's state message (UTF-8);
  // "" when it prints.
  virtual std::string last_waiting() const { return {}; }
};

// The spooler in use (CUPS unless replaced).
Spooler& spooler();
// Replaces it; null puts CUPS back. Answers the one replaced.
std::unique_ptr<Spooler> set_spooler(std::unique_ptr<Spooler> s);
std::unique_ptr<Spooler> make_cups_spooler();

// A queue name as the program spells it ("LPT1" and "" stand for the
// default queue) turned into the spooler's queue name.
std::string spooler_queue_name(std::string_view cp852_name);

// Sends a whole document as one job; false when refused anywhere.
bool submit_document(const JobRequest& request, std::string_view bytes);

}  // namespace kpr
