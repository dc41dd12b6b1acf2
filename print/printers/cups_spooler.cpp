// The spooler on CUPS. Every call opens its own connection with a short
// time-out, so a scheduler that is missing or does not answer never stalls
// the program; queue names, titles and options go to libcups as separate
// values.
#include <cups/cups.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "print/printers/spooler.h"

namespace kpr {
namespace {

constexpr int kConnectTimeoutMs = 3000;

struct Connection {
  http_t* http = nullptr;
  Connection() {
    http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
    if (http) httpSetTimeout(http, 10.0, nullptr, nullptr);
  }
  ~Connection() {
    if (http) httpClose(http);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

struct Dest {
  cups_dest_t* dest = nullptr;
  cups_dinfo_t* info = nullptr;
  ~Dest() {
    if (info) cupsFreeDestInfo(info);
    if (dest) cupsFreeDests(1, dest);
  }
  bool find(http_t* http, const std::string& queue) {
    dest = cupsGetNamedDest(http, queue.empty() ? nullptr : queue.c_str(), nullptr);
    if (!dest) return false;
    info = cupsCopyDestInfo(http, dest);
    return info != nullptr;
  }
};

// Every status of the successful class: a substituted attribute (a paper
// the printer names otherwise) still prints.
bool successful(ipp_status_t s) { return int(s) < 0x0100; }

// The margins a page printer's queue with a generic driver gets, for a
// queue that names none (a raw queue): 12 points on every side.
constexpr double kGenericMarginMm = 12.0 / 72.0 * 25.4;

// The scheduler's reason for the last failure of this thread's requests, in
// its own words (English).
std::string reason() {
  const char* text = cupsLastErrorString();
  return text && *text ? std::string(text) : std::string(ippErrorString(cupsLastError()));
}

// A queue's state as the scheduler tells it now.
struct QueueState {
  int state = 0;        // 3 idle, 4 printing, 5 stopped
  std::string message;  // printer-state-message, UTF-8
};

QueueState queue_state(http_t* http, const char* uri) {
  QueueState q;
  if (!http || !uri) return q;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  static const char* const wanted[] = {"printer-state", "printer-state-message"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
  if (ipp_t* response = cupsDoRequest(http, request, "/")) {
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM)) q.state = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
      if (const char* m = ippGetString(a, 0, nullptr)) q.message = m;
    ippDelete(response);
  }
  return q;
}

// The state of a job: 3 pending, 4 held, 5 printing, above that done.
int job_state(http_t* http, const char* uri, int id) {
  if (!http || !uri || id <= 0) return 0;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
  int state = 0;
  if (ipp_t* response = cupsDoRequest(http, request, "/")) {
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) state = ippGetInteger(a, 0);
    ippDelete(response);
  }
  return state;
}

// A Polish text of the program (code page 852) in the spooler's UTF-8.
std::string u8p(std::string_view cp852) { return cp::to_utf8(cp852); }

// The common failures in the user's words; others as the scheduler said.
std::string polish_reason(ipp_status_t status, const std::string& original, const std::string& queue,
                          const std::string& state_message) {
  std::string q = queue.empty() ? std::string() : " " + queue;
  switch (status) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      return "kolejka" + q + u8p(" nie przyjmuje zleceń"_cp) + (state_message.empty() ? "" : ": " + state_message);
    case IPP_STATUS_ERROR_NOT_FOUND: return "nie ma kolejki" + q + u8p(" na serwerze wydruków"_cp);
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED: return u8p("brak uprawnień do drukowania na kolejce"_cp) + q;
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED: return "kolejka" + q + u8p(" nie przyjmuje dokumentów tego rodzaju"_cp);
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE: return u8p("serwer wydruków jest niedostępny"_cp);
    case IPP_STATUS_ERROR_BUSY: return u8p("serwer wydruków jest zajęty"_cp);
    case IPP_STATUS_ERROR_TOO_MANY_JOBS: return "kolejka" + q + u8p(" ma za dużo zleceń"_cp);
    case IPP_STATUS_ERROR_DEVICE: return u8p("błąd urządzenia drukarki"_cp) + q;
    case IPP_STATUS_ERROR_CUPS_PKI: return u8p("nie można nawiązać bezpiecznego połączenia z serwerem wydruków"_cp);
    default: return original;
  }
}

// What the user reads and what the log keeps of a failure or a held job.
struct JobReport {
  std::string error, original, waiting;
};

class CupsJob : public SpoolerJob {
 public:
  explicit CupsJob(JobReport& report) : report_(report) {}

  bool start(const JobRequest& r) {
    queue_ = r.queue;
    if (!conn_.http) {
      report_.original = "cannot connect to " + std::string(cupsServer());
      report_.error = "brak połączenia z serwerem wydruków " + std::string(cupsServer());  // host text, as the scheduler's reasons
      return false;
    }
    if (!dest_.find(conn_.http, r.queue)) {
      fail();
      return false;
    }
    cups_option_t* options = nullptr;
    int n = 0;
    for (const auto& [k, v] : r.options) n = cupsAddOption(k.c_str(), v.c_str(), n, &options);
    ipp_status_t s = cupsCreateDestJob(conn_.http, dest_.dest, dest_.info, &id_, r.title.c_str(), n, options);
    bool ok = successful(s) && id_ > 0;
    if (ok)
      ok = cupsStartDestDocument(conn_.http, dest_.dest, dest_.info, id_, r.title.c_str(), r.format.c_str(), n,
                                 options, 1) == HTTP_STATUS_CONTINUE;
    cupsFreeOptions(n, options);
    started_ = ok;
    if (!ok) {
      fail();
      if (id_ > 0) cupsCancelDestJob(conn_.http, dest_.dest, id_);
    }
    return ok;
  }
  bool write(std::string_view bytes) override {
    if (!started_) return false;
    if (bytes.empty()) return true;
    if (cupsWriteRequestData(conn_.http, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE) return true;
    fail();
    failed_ = true;
    return false;
  }
  bool finish() override {
    if (!started_) return false;
    started_ = false;
    ipp_status_t s = cupsFinishDestDocument(conn_.http, dest_.dest, dest_.info);
    if (!successful(s) && !failed_) fail();
    const bool ok = !failed_ && successful(s);
    if (ok) note_waiting();
    return ok;
  }
  ~CupsJob() override {
    if (started_) cupsFinishDestDocument(conn_.http, dest_.dest, dest_.info);
  }

 private:
  const char* uri() const {
    return dest_.dest ? cupsGetOption("printer-uri-supported", dest_.dest->num_options, dest_.dest->options) : nullptr;
  }
  // The failure in the user's words, the scheduler's own kept for the log.
  void fail() {
    const ipp_status_t status = cupsLastError();
    report_.original = reason();
    const std::string message =
        status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS ? queue_state(conn_.http, uri()).message : std::string();
    report_.error = polish_reason(status, report_.original, queue_, message);
  }
  // A job the queue took but does not print (the queue stopped, the job
  // held): the user hears that it waits, and why.
  void note_waiting() {
    const int job = job_state(conn_.http, uri(), id_);
    if (job != IPP_JSTATE_PENDING && job != IPP_JSTATE_HELD) return;
    const QueueState q = queue_state(conn_.http, uri());
    if (q.state != IPP_PSTATE_STOPPED && job != IPP_JSTATE_HELD) return;
    report_.waiting = !q.message.empty() ? q.message
                      : q.state == IPP_PSTATE_STOPPED ? std::string("kolejka jest zatrzymana")
                                                      : std::string("zlecenie jest wstrzymane");
  }

  JobReport& report_;
  Connection conn_;
  Dest dest_;
  std::string queue_;
  int id_ = 0;
  bool started_ = false, failed_ = false;
};

class CupsSpooler : public Spooler {
 public:
  std::vector<std::string> queues() override {
    std::vector<std::string> out;
    Connection c;
    if (!c.http) return out;
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(c.http, &dests);
    for (int i = 0; i < n; ++i)
      if (!dests[i].instance) out.emplace_back(dests[i].name);
    cupsFreeDests(n, dests);
    return out;
  }
  std::string default_queue() override {
    Connection c;
    if (!c.http) return {};
    cups_dest_t* d = cupsGetNamedDest(c.http, nullptr, nullptr);
    if (!d) return {};
    std::string name = d->name;
    cupsFreeDests(1, d);
    return name;
  }
  bool stopped(const std::string& queue) override {
    Connection c;
    if (!c.http) return true;
    cups_dest_t* d = cupsGetNamedDest(c.http, queue.empty() ? nullptr : queue.c_str(), nullptr);
    if (!d) return true;
    const char* state = cupsGetOption("printer-state", d->num_options, d->options);
    const bool is_stopped = state && std::string(state) == "5";
    cupsFreeDests(1, d);
    return is_stopped;
  }
  bool has_queue(const std::string& queue) override {
    if (queue.empty()) return false;
    Connection c;
    if (!c.http) return false;
    cups_dest_t* d = cupsGetNamedDest(c.http, queue.c_str(), nullptr);
    if (d) cupsFreeDests(1, d);
    return d != nullptr;
  }
  QueueMargins margins(const std::string& queue) override {
    QueueMargins m;
    Connection c;
    Dest d;
    if (!c.http || !d.find(c.http, queue)) return m;
    cups_size_t size{};
    if (cupsGetDestMediaDefault(c.http, d.dest, d.info, 0, &size)) {
      m.left = size.left / 100.0;
      m.right = size.right / 100.0;
      m.top = size.top / 100.0;
      m.bottom = size.bottom / 100.0;
    } else {
      // A queue without a driver names no paper: a real device clips what
      // comes to its edge.
      m = QueueMargins{kGenericMarginMm, kGenericMarginMm, kGenericMarginMm, kGenericMarginMm};
    }
    return m;
  }
  QueueDefaults defaults(const std::string& queue) override {
    QueueDefaults q;
    Connection c;
    Dest d;
    if (!c.http || !d.find(c.http, queue)) return q;
    cups_size_t size{};
    if (cupsGetDestMediaDefault(c.http, d.dest, d.info, 0, &size)) {
      q.width_mm = size.width / 100.0;
      q.height_mm = size.length / 100.0;
    }
    const char* o = cupsGetOption("orientation-requested", d.dest->num_options, d.dest->options);
    if (!o) {
      ipp_attribute_t* a = cupsFindDestDefault(c.http, d.dest, d.info, "orientation-requested");
      if (a) q.landscape = ippGetInteger(a, 0) == 4;
    } else {
      q.landscape = std::string(o) == "4";
    }
    if (ipp_attribute_t* a = cupsFindDestDefault(c.http, d.dest, d.info, "printer-resolution")) {
      ipp_res_t units;
      int y = 0;
      int x = ippGetResolution(a, 0, &y, &units);
      q.dpi = units == IPP_RES_PER_CM ? int(x * 2.54 + 0.5) : x;
    }
    return q;
  }
  // The user's lpoptions keep their destination lines; only the "Default"
  // line changes.
  bool set_user_default(const std::string& queue) override {
    const char* home = std::getenv("HOME");
    if (!home || !*home || queue.empty()) return false;
    std::filesystem::path dir = std::filesystem::path(home) / ".cups", file = dir / "lpoptions";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string kept, line;
    {
      std::ifstream in(file);
      while (std::getline(in, line)) {
        if (line.rfind("Default ", 0) == 0) line.replace(0, 7, "Dest");
        kept += line + "\n";
      }
    }
    std::ofstream out(file, std::ios::trunc);
    out << "Default " << queue << "\n" << kept;
    return bool(out);
  }
  std::unique_ptr<SpoolerJob> start_job(const JobRequest& request) override {
    report_ = JobReport{};
    auto job = std::make_unique<CupsJob>(report_);
    if (!job->start(request)) return nullptr;
    return job;
  }
  std::string last_error() const override { return report_.error; }
  std::string last_error_original() const override { return report_.original; }
  std::string last_waiting() const override { return report_.waiting; }

 private:
  JobReport report_;
};

}  // namespace

std::unique_ptr<Spooler> make_cups_spooler() { return std::make_unique<CupsSpooler>(); }

}  // namespace kpr
