// The login tests' scratch installation with the launcher's functions, the
// launcher's session key and the buttons of every message box recorded.
#pragma once

#include <sys/stat.h>

#include <fstream>

#include "framework/launcher/launcher.h"
#include "tests/framework/login/login_fixture.h"

namespace kpr::testing {

class LauncherTest : public LoginTest {
 protected:
  std::vector<std::vector<std::string>> buttons;  // UTF-8, per message box

  void SetUp() override {
    LoginTest::SetUp();
    reset_launcher();
    register_launcher_functions();
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      alerts.push_back(arg(a, 1).is_text() ? cp::to_utf8(arg(a, 1).text()) : std::string());
      std::vector<std::string> b;
      if (arg(a, 2).is_array())
        for (const Value& v : arg(a, 2).arr()) b.push_back(v.is_text() ? cp::to_utf8(v.text()) : std::string());
      buttons.push_back(std::move(b));
      return MYALERT_fn(a);
    });
    vars::declare_public("C_R") = Value("W/N,N/W");
    vars::declare_public("C_R1") = Value("W+/N,N/W");
  }

  void TearDown() override {
    form_settings() = FormSettings();
    WININTERVAL();
    reset_launcher();
    LoginTest::TearDown();
  }

  // A text file in the installation directory (CR LF lines from "\n").
  void write_install(const std::string& name, std::string utf8) {
    std::string out;
    for (char ch : cp::from_utf8(utf8)) {
      if (ch == '\n') out += '\r';
      out += ch;
    }
    std::ofstream(install / name, std::ios::binary) << out;
  }

  // A program that keeps what it was given: its standard input in
  // "stdin.bin" and its arguments one a line in "args.txt".
  fs::path recording_program() {
    fs::path p = work / "record.sh";
    std::ofstream(p) << "#!/bin/sh\ncat > stdin.bin\nprintf '%s\\n' \"$@\" > args.txt\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }

  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Every field the user's menu file keeps of an item came back as it was.
inline void expect_kept_fields(const std::vector<MenuEntry>& back, const std::vector<MenuEntry>& items) {
  ASSERT_EQ(back.size(), items.size());
  for (size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i + 1));
    EXPECT_EQ(back[i].kind, items[i].kind);
    EXPECT_EQ(back[i].label, items[i].label);
    EXPECT_EQ(back[i].hot_key, items[i].hot_key);
    EXPECT_EQ(back[i].directory, items[i].directory);
    EXPECT_EQ(back[i].command, items[i].command);
    EXPECT_EQ(back[i].polish, items[i].polish);
    EXPECT_EQ(back[i].clear_screen, items[i].clear_screen);
    EXPECT_EQ(back[i].pause, items[i].pause);
  }
}

}  // namespace kpr::testing
