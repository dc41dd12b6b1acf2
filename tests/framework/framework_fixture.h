// A scratch installation for the framework's tests: an installation root
// with "\TQ\INSTAL\", a current directory of its own, a registry store, an
// in-memory console and a message box that records what it was shown and
// answers from a list.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "platform/console/memory_console.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "platform/text/registry_store.h"
#include "tests/file_bytes.h"

namespace kpr::testing_support {

namespace fs = std::filesystem;

using test_files::file_bytes;

struct FrameworkFixture : ::testing::Test {
  fs::path root, work, install;
  std::string saved_root;
  fs::path saved_cwd;
  ScopedMemoryConsole console_;
  // Message boxes with buttons: text and buttons; timed messages: text only.
  struct Shown {
    std::string text;
    std::vector<std::string> buttons;
    bool timed = false;
  };
  std::vector<Shown> alerts;
  std::deque<int> answers;
  std::vector<std::string> status;

  FrameworkFixture() {
    char tmpl[] = "/tmp/kpr_fw_XXXXXX";
    root = ::mkdtemp(tmpl);
    install = root / "C" / "TQ" / "INSTAL";
    work = root / "work";
    fs::create_directories(install);
    fs::create_directories(work);
    saved_root = paths::root();
    paths::set_root(root.string());
    registry::set_store_dir((root / "REGISTRY").string());
    saved_cwd = fs::current_path();
    fs::current_path(work);
    vars::reset();
    fresh_print_channel();
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      Shown s{arg(a, 1).text(), {}, arg(a, 2).is_number()};
      if (arg(a, 2).is_array())
        for (const Value& b : arg(a, 2).arr()) s.buttons.push_back(b.text());
      alerts.push_back(s);
      if (s.timed || answers.empty()) return 0;
      int r = answers.front();
      answers.pop_front();
      return r;
    });
    functions::add("CMT", [this](std::span<Value> a) -> Value {
      if (arg(a, 1).is_text()) status.push_back(arg(a, 1).text());
      return {};
    });
  }
  ~FrameworkFixture() override {
    table::close_all();
    fresh_print_channel();
    functions::add("MYALERT", [](std::span<Value>) -> Value { return 0; });
    functions::add("CMT", [](std::span<Value>) -> Value { return {}; });
    fs::current_path(saved_cwd);
    paths::set_root(saved_root);
    registry::set_store_dir("");
    fs::remove_all(root);
  }

  // The screen as the output device, no print file open or chosen, the
  // printer position at the top: a print starts on a page of its own.
  static void fresh_print_channel() {
    close_print_channel();
    set_output_device(OutputDevice::Screen);
    restore_print_destination({});
    set_printer_position(0, 0);
  }
};

}  // namespace kpr::testing_support
