// The spooler on CUPS. Every call opens its own connection with a short
// time-out, so a scheduler that is missing or does not answer never stalls
// the program; queue names, titles and options go to libcups as separate
// values.
#include <cups/cups.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

// The scheduler's reason for the last failure of this thread's requests.
std::string reason() {
  const char* text = cupsLastErrorString();
  return text && *text ? std::string(text) : std::string(ippErrorString(cupsLastError()));
}

class CupsJob : public SpoolerJob {
 public:
  explicit CupsJob(std::string& error) : error_(error) {}

  bool start(const JobRequest& r) {
    if (!conn_.http) {
      error_ = "brak połączenia z serwerem wydruków " + std::string(cupsServer());  // host text, as the scheduler's reasons
      return false;
    }
    if (!dest_.find(conn_.http, r.queue)) {
      error_ = reason();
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
      error_ = reason();
      if (id_ > 0) cupsCancelDestJob(conn_.http, dest_.dest, id_);
    }
    return ok;
  }
  bool write(std::string_view bytes) override {
    if (!started_) return false;
    if (bytes.empty()) return true;
    if (cupsWriteRequestData(conn_.http, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE) return true;
    error_ = reason();
    failed_ = true;
    return false;
  }
  bool finish() override {
    if (!started_) return false;
    started_ = false;
    ipp_status_t s = cupsFinishDestDocument(conn_.http, dest_.dest, dest_.info);
    if (!successful(s) && !failed_) error_ = reason();
    return !failed_ && successful(s);
  }
  ~CupsJob() override {
    if (started_) cupsFinishDestDocument(conn_.http, dest_.dest, dest_.info);
  }

 private:
  std::string& error_;
  Connection conn_;
  Dest dest_;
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
    error_.clear();
    auto job = std::make_unique<CupsJob>(error_);
    if (!job->start(request)) return nullptr;
    return job;
  }
  std::string last_error() const override { return error_; }

 private:
  std::string error_;
};

}  // namespace

std::unique_ptr<Spooler> make_cups_spooler() { return std::make_unique<CupsSpooler>(); }

}  // namespace kpr
