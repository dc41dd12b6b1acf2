// The print tests' scratch installation (the framework's: an installation
// root with "\TQ\INSTAL\", a current directory of its own, an in-memory
// console, a message box that records what it was shown and answers from a
// list) with the print layer's functions, an in-memory spooler and a
// graphics device that records what it is asked to draw on a fixed page.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/errors/error_handler.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "platform/console/memory_console.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "print/printer.h"
#include "print/report.h"
#include "tests/file_bytes.h"
#include "tests/file_size_limit.h"
#include "tests/framework/framework_fixture.h"

namespace kpr::print_testing {

namespace fs = std::filesystem;
using test_files::file_bytes;

using testing_support::FileSizeLimit;

struct Job {
  JobRequest request;
  std::string bytes;
  bool finished = false;
};

// Records every job; refuses jobs while `refuse` is set.
class MemorySpooler : public Spooler {
 public:
  std::vector<std::string> names{"Biuro", "Igla"};
  std::string default_name = "Biuro";
  QueueMargins queue_margins;
  bool refuse = false;
  std::vector<Job> jobs;

  std::vector<std::string> queues() override { return names; }
  std::string default_queue() override { return default_name; }
  bool has_queue(const std::string& q) override {
    for (auto& n : names)
      if (n == q) return true;
    return false;
  }
  QueueMargins margins(const std::string&) override { return queue_margins; }
  std::string last_error() const override { return refuse ? "kolejka wstrzymana" : ""; }
  std::unique_ptr<SpoolerJob> start_job(const JobRequest& r) override {
    if (refuse || !has_queue(r.queue)) return nullptr;
    jobs.push_back(Job{r, {}, false});
    return std::make_unique<Handle>(*this, jobs.size() - 1);
  }

 private:
  struct Handle : SpoolerJob {
    MemorySpooler& s;
    size_t i;
    Handle(MemorySpooler& sp, size_t index) : s(sp), i(index) {}
    bool write(std::string_view b) override {
      if (s.refuse) return false;
      s.jobs[i].bytes += b;
      return true;
    }
    bool finish() override {
      if (s.refuse) return false;
      s.jobs[i].finished = true;
      return true;
    }
  };
};

// The calls a page printer made, one text each.
inline std::vector<std::string>& drawn() {
  static std::vector<std::string> d;
  return d;
}
// The character cell the recording device answers (a width of 0: pixels
// per inch / n for n characters per inch).
inline double& cell_width() {
  static double w = 30;
  return w;
}
inline double& cell_height() {
  static double h = 50;
  return h;
}

// The page the recording device answers: 300 dpi, 2480 x 3508 pixels
// without unprintable edges unless a test gives it some.
inline PageGeometry& recording_geometry() {
  static PageGeometry g{2480, 3508, 0, 0, 2480, 3508, 300, 300};
  return g;
}

// Why the recording device could not finish its document ("" when it could).
inline std::string& device_failure() {
  static std::string f;
  return f;
}

// Each character is pixels-per-inch / n wide unless a test fixes the cell.
class RecordingDevice : public GraphicsDevice {
 public:
  std::string failure() const override { return device_failure(); }
  bool open(const PageSetup& s, PageGeometry& g) override {
    g = recording_geometry();
    if (s.landscape) std::swap(g.width, g.height), std::swap(g.printable_width, g.printable_height);
    drawn().push_back("open " + s.queue);
    return true;
  }
  void start_doc(const std::string& title) override { drawn().push_back("doc " + title); }
  void start_page() override { drawn().push_back("page"); }
  void end_page() override { drawn().push_back("endpage"); }
  FontMetrics select_font(const FontSpec& f) override {
    drawn().push_back("font " + f.name + " " + std::to_string(int(f.points)) + " " + std::to_string(int(f.cpi)) +
                      " " + std::to_string(f.weight) + (f.underline ? " u" : "") + (f.italic ? " i" : ""));
    return FontMetrics{cell_width() > 0 ? cell_width() : 300 / f.cpi, cell_height(), f.name};
  }
  void text(double x, double y, std::string_view utf8) override {
    drawn().push_back("text " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + std::string(utf8));
  }
  bool image(const std::string& path, double x, double y, double w, double h) override {
    drawn().push_back("image " + fs::path(path).filename().string() + " " + std::to_string(int(x)) + "," +
                      std::to_string(int(y)) + " " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    return true;
  }
  std::vector<std::pair<std::string, bool>> fonts() override { return {{"Liberation Mono", true}, {"DejaVu Sans", false}}; }
  std::string end_doc() override {
    drawn().push_back("enddoc");
    return "%PDF-recorded";
  }
};

inline std::unique_ptr<GraphicsDevice> make_recording_device() { return std::make_unique<RecordingDevice>(); }

struct PrintFixture : testing_support::FrameworkFixture {
  MemorySpooler* spool = nullptr;

  PrintFixture() {
    register_print_functions();
    auto s = std::make_unique<MemorySpooler>();
    spool = s.get();
    set_spooler(std::move(s));
    read_system_printers();
    printer_list().clear();
    set_graphics_device_factory(make_recording_device);
    drawn().clear();
    cell_width() = 30;
    cell_height() = 50;
    device_failure().clear();
    recording_geometry() = PageGeometry{2480, 3508, 0, 0, 2480, 3508, 300, 300};
    // A fresh printer state: the record's defaults, nothing selected.
    current_printer_record() = default_printer_record();
    select_printer_name("");
    WINENDPRN();
    WINCHNG2PRN();
    set_output_device(OutputDevice::Screen);
    set_printer_position(0, 0);
    restore_print_destination({});
  }
  ~PrintFixture() override {
    WINENDPRN();
    set_output_device(OutputDevice::Screen);
    restore_print_destination({});
    set_error_handler(nullptr);
    set_spooler(nullptr);
    set_graphics_device_factory(nullptr);
  }

  // Writes the driver file (given in UTF-8) into the installation
  // directory in code page 852.
  void driver_file(const std::string& utf8) {
    std::ofstream(install / "PRINTERS.CFG", std::ios::binary) << cp::from_utf8(utf8);
  }
  std::string last_alert() const { return alerts.empty() ? std::string() : alerts.back().text; }
};

// The driver file of the tests: the label numbers, the labels, two drivers
// whose codes begin alike.
inline std::string four_line_driver_file(bool longer_first = true) {
  std::string igla24 = "IGLA24,Igłowa 24,27 64,27 64,13 10,12,18,27 77,15,27 77 15,27 69,27 70";
  std::string igla = "IGLA,Igłowa 9,27 64 27 48,18,13 10,12,18,27 58,15,15,27 71,27 72";
  std::string s = ";numbers of the labels\r\n1,2,3,4,1,2,3,4,5,6,7,8\r\nZmiana wiersza,Zmiana strony,Gęstość 10,Gęstość "
                  "12,Gęstość 17,Gęstość 20,Pogrubienie - początek,Pogrubienie - koniec\r\n";
  s += longer_first ? igla24 + "\r\n" + igla + "\r\n" : igla + "\r\n" + igla24 + "\r\n";
  return s;
}

}  // namespace kpr::print_testing
