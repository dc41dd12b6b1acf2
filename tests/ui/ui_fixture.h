// A console for screen tests that remembers what the screen showed each
// time a widget waited for the next scripted event, so a test can look at a
// box while it was open.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/memory_console.h"
#include "platform/core/variables.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "ui/screen/colors.h"

namespace kpr::testing {

class ProbeConsole : public MemoryConsole {
 public:
  std::vector<std::string> shown;  // screen dumps, one per wait
  // When asked for, every screen the terminal showed (each refresh that
  // changed it): what a job that waits for no key showed while it ran.
  bool keep_terminal = false;
  std::vector<std::string> terminal;

  // The dump taken at a wait that contains the text, or "".
  std::string shown_with(std::string_view utf8) const {
    for (const auto& s : shown)
      if (s.find(utf8) != std::string::npos) return s;
    return {};
  }
  // The first screen the terminal showed with the text, or "".
  std::string terminal_with(std::string_view utf8) const {
    for (const auto& s : terminal)
      if (s.find(utf8) != std::string::npos) return s;
    return {};
  }

 protected:
  std::optional<Event> fetch(double seconds) override {
    shown.push_back(screen_dump());
    return MemoryConsole::fetch(seconds);
  }
  void shown_changed() override {
    if (keep_terminal) terminal.push_back(shown_dump());
  }
};

// A row of a screen dump, "" past its end.
inline std::string dump_row(const std::string& dump, int row) {
  size_t pos = 0;
  for (int r = 0; r < row && pos != std::string::npos; ++r) {
    pos = dump.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  if (pos == std::string::npos) return {};
  return dump.substr(pos, dump.find('\n', pos) - pos);
}
// Every row of a screen dump.
inline std::vector<std::string> dump_rows(const std::string& dump) {
  std::vector<std::string> rows;
  for (size_t p = 0, e; p <= dump.size(); p = e + 1) {
    e = dump.find('\n', p);
    if (e == std::string::npos) e = dump.size();
    rows.push_back(dump.substr(p, e - p));
  }
  return rows;
}

// Every row of a screen dump as its cells (code page 852, one byte a
// cell), so that positions count columns whatever frame glyphs stand left
// of them.
inline std::vector<std::string> cell_rows(const std::string& dump) {
  std::vector<std::string> rows = dump_rows(dump);
  for (std::string& r : rows) r = cp::from_utf8(r);
  return rows;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars::reset();
    auto c = std::make_unique<ProbeConsole>();
    con = c.get();
    previous_ = install_console(std::move(c));
    colour_roles() = default_colour_roles();
    build_colour_strings();
  }
  void TearDown() override { install_console(std::move(previous_)); }

  ProbeConsole* con = nullptr;

 private:
  std::unique_ptr<Console> previous_;
};

// A UiTest over a scratch installation root of its own, named after the
// test, with drive C as its folder "C".
class ScratchRootTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    root_ = std::filesystem::temp_directory_path() /
            ("kpr_ui_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "C");
    saved_root_ = paths::root();
    paths::set_root(root_.string());
    paths::set_drive('C', {});  // drive C under the root, whatever a test before mapped
  }
  void TearDown() override {
    paths::set_root(saved_root_);
    std::filesystem::remove_all(root_);
    UiTest::TearDown();
  }

  std::filesystem::path root_;

 private:
  std::string saved_root_;
};

}  // namespace kpr::testing
