// A private CUPS scheduler for the tests: cupsd started in the foreground
// with its own configuration in a temporary directory, listening only on a
// Unix socket there, with file-device queues whose device files the tests
// read. The queues carry a small PPD whose only filter copies the document
// unchanged (the scheduler writes nothing to a file device for a job that
// passes through no filter at all). The environment points libcups at it:
// CUPS_SERVER, a private HOME without lpoptions, no LPDEST or PRINTER.
#pragma once

#include <arpa/inet.h>
#include <cups/cups.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "run_program.h"
#include "tests/file_bytes.h"

namespace kpr::print_testing {

// A loopback port nobody listens on at the moment.
inline int free_loopback_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Points libcups at a server, with a private home and no destination
// variables.
inline void use_cups_server(const std::string& server, const std::string& home) {
  ::setenv("CUPS_SERVER", server.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("LPDEST");
  ::unsetenv("PRINTER");
  cupsSetServer(nullptr);  // read CUPS_SERVER again
}

class PrivateScheduler {
 public:
  std::filesystem::path dir;
  std::string why_not;  // set when it could not start

  PrivateScheduler() {
    if (!program_exists("cupsd") || !program_exists("lpadmin")) {
      why_not = "cupsd or lpadmin is not installed (cups-daemon, cups-client)";
      return;
    }
    char tmpl[] = "/tmp/kpr_cups_XXXXXX";
    dir = ::mkdtemp(tmpl);
    namespace fs = std::filesystem;
    for (const char* d : {"spool", "cache", "state", "tmp", "log", "home", "bin/filter", "out"})
      fs::create_directories(dir / d);
    for (const char* d : {"backend", "daemon", "notifier"})
      if (fs::exists(fs::path("/usr/lib/cups") / d)) fs::create_directory_symlink(fs::path("/usr/lib/cups") / d, dir / "bin" / d);
    write(dir / "bin/filter/kprcopy", "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; fi\nexec cat\n");
    ::chmod((dir / "bin/filter/kprcopy").c_str(), 0755);
    // The filters run under the unprivileged account; they must reach the
    // directory and its filter.
    for (const char* d : {"", "bin", "bin/filter", "out"}) ::chmod((dir / d).c_str(), 0755);
    ::chmod((dir / "tmp").c_str(), 01777);
    ::chmod((dir / "out").c_str(), 0777);
    write(dir / "copy.ppd", ppd());
    write(dir / "cupsd.conf", "Listen " + socket_path() +
                                  "\nBrowsing No\nWebInterface No\nLogLevel warn\nDefaultAuthType None\n"
                                  "PreserveJobFiles Yes\n"
                                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                  "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                  "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                  "  </Limit>\n</Policy>\n");
    std::string user = "lp", group = "lp";
    if (::getuid() != 0) {
      user = ::getpwuid(::getuid())->pw_name;
      group = ::getgrgid(::getgid())->gr_name;
    }
    const std::string d = dir.string();
    write(dir / "cups-files.conf", "FileDevice Yes\nServerRoot " + d + "\nRequestRoot " + d + "/spool\nCacheDir " + d +
                                       "/cache\nStateDir " + d + "/state\nTempDir " + d + "/tmp\nErrorLog " + d +
                                       "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                                       "/log/page_log\nServerBin " + d + "/bin\nDataDir /usr/share/cups\nUser " +
                                       user + "\nGroup " + group + "\n");
    pid_ = ::fork();
    if (pid_ == 0) {
      std::string out = d + "/log/cupsd.out";
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      (void)f;
      ::dup2(1, 2);
      const std::string c = d + "/cupsd.conf", s = d + "/cups-files.conf";
      ::execlp("cupsd", "cupsd", "-f", "-c", c.c_str(), "-s", s.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !socket_answers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!socket_answers())
      why_not = "the scheduler did not start: " + test_files::file_bytes(dir / "log/error_log") +
                test_files::file_bytes(dir / "log/cupsd.out");
    use_cups_server(server(), (dir / "home").string());
  }

  ~PrivateScheduler() {
    stop();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  // The scheduler ends; its socket stays where it was, answered by nobody.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  PrivateScheduler(const PrivateScheduler&) = delete;
  PrivateScheduler& operator=(const PrivateScheduler&) = delete;

  std::string server() const { return socket_path(); }
  std::string socket_path() const { return (dir / "cupsd.sock").string(); }
  std::filesystem::path device_file(const std::string& queue) const { return dir / "out" / (queue + ".out"); }

  bool add_queue(const std::string& queue, bool make_default = false) {
    int st = 0;
    run_program({"lpadmin", "-h", server(), "-p", queue, "-E", "-v", "file:" + device_file(queue).string(), "-P",
                 (dir / "copy.ppd").string()},
                &st);
    if (st != 0) return false;
    if (make_default) run_program({"lpadmin", "-h", server(), "-d", queue}, &st);
    return st == 0;
  }

  // A queue without a driver file (a raw queue): the scheduler passes a
  // job through no filter, so it reaches no device file; the document is
  // read from the scheduler's spool (kept_document).
  bool add_raw_queue(const std::string& queue) {
    int st = 0;
    run_program({"lpadmin", "-h", server(), "-p", queue, "-E", "-v", "file:" + device_file(queue).string()}, &st);
    return st == 0;
  }

  // Waits until the queue has completed `jobs` jobs, then answers the
  // document of the last one as the scheduler keeps it in its spool.
  std::string kept_document(const std::string& queue, int jobs) const {
    for (int i = 0; i < 200; ++i) {
      cups_job_t* list = nullptr;
      const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, queue.c_str(), 0, CUPS_WHICHJOBS_COMPLETED);
      int last = 0;
      for (int j = 0; j < n; ++j) last = std::max(last, list[j].id);
      cupsFreeJobs(n, list);
      if (n >= jobs) {
        char name[32];
        std::snprintf(name, sizeof name, "d%05d-001", last);
        return test_files::file_bytes(dir / "spool" / name);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "(no completed job)";
  }

  // How many jobs the queue has completed so far.
  int completed_jobs(const std::string& queue) const {
    cups_job_t* list = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, queue.c_str(), 0, CUPS_WHICHJOBS_COMPLETED);
    cupsFreeJobs(n, list);
    return n;
  }

  // Waits until the queue has completed `jobs` jobs, then answers its
  // device file (each job replaces it).
  std::string output_after(const std::string& queue, int jobs) const {
    for (int i = 0; i < 200; ++i) {
      if (completed_jobs(queue) >= jobs) return test_files::file_bytes(device_file(queue));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "(no completed job)";
  }

 private:
  bool socket_answers() const {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string p = socket_path();
    if (p.size() >= sizeof a.sun_path) return false;
    std::copy(p.begin(), p.end(), a.sun_path);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
  }
  static void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string ppd() {
    return "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n*PCFileName: \"KPRCOPY.PPD\"\n*Manufacturer: \"Test\"\n"
           "*Product: \"(Copy)\"\n*ModelName: \"Copy\"\n*ShortNickName: \"Copy\"\n*NickName: \"Copy\"\n"
           "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n"
           "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
           "*cupsFilter: \"application/vnd.cups-raw 0 kprcopy\"\n*cupsFilter: \"application/pdf 0 kprcopy\"\n"
           "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n"
           "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
           "*OpenUI *PageRegion: PickOne\n*DefaultPageRegion: A4\n"
           "*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageRegion\n"
           "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"0 0 595 842\"\n*DefaultPaperDimension: A4\n"
           "*PaperDimension A4/A4: \"595 842\"\n";
  }
  pid_t pid_ = -1;
};

}  // namespace kpr::print_testing
