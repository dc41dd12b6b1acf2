// The archive tests' scratch installation: drive C with the ledger's data
// group "15_KPR" in C:\DANE\KPR\ holding a few small files, drive E for
// the archive's volumes, and the current data set naming that group.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "app/program_functions.h"
#include "archive/archive.h"
#include "archive/archive_dialogs.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "framework/data_sets/data_sets.h"
#include "framework/module_identity.h"
#include "platform/core/cp852.h"
#include "platform/core/settings.h"
#include "tests/file_bytes.h"
#include "tests/killed_child.h"
#include "tests/ui/ui_fixture.h"
#include "tests/write_counter.h"

namespace kpr::testing_support {

namespace fs = std::filesystem;

using test_files::file_bytes;

inline void put_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Bytes that do not repeat, so packing leaves them as they are.
inline std::string varied(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return s;
}

// Runs `hold` in a child process until the test is done with it.
class OtherWorkstation {
 public:
  explicit OtherWorkstation(const std::function<bool()>& hold) {
    int p[2];
    if (::pipe(p) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      char c = hold() ? 'y' : 'n';
      (void)!::write(p[1], &c, 1);
      ::pause();
      ::_exit(0);
    }
    char c = 0;
    held_ = ::read(p[0], &c, 1) == 1 && c == 'y';
    ::close(p[0]);
    ::close(p[1]);
  }
  ~OtherWorkstation() { leave(); }
  // The workstation stops answering: what it held is free.
  void leave() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

class ArchiveTest : public kpr::testing::ScratchRootTest {
 protected:
  void SetUp() override {
    ScratchRootTest::SetUp();
    ERASECHECKED();
    register_program_functions();
    archive_ui::remember_drive("");
    saved_format_ = settings().date_format;
    settings().date_format = "yyyy.mm.dd";
    USER_SYSTEM(15);
    data = root_ / "C" / "DANE" / "KPR";
    drive_e = root_ / "E";
    fs::create_directories(data);
    fs::create_directories(drive_e);
    fs::create_directories(root_ / "C" / "TQ" / "INSTAL");
    Value d = empty_data_set_descriptor();
    at_ref(d, dsd::Set) = Value(1);
    at_ref(d, dsd::SetName) = Value("Firma");
    at_ref(d, dsd::BranchCode) = Value("CENTRALA");
    at_ref(d, dsd::Branch) = Value(1);
    at_ref(d, dsd::Groups) =
        make_array({make_array({Value("15_KPR"), make_array({Value("C:\\DANE\\KPR\\"), Value(900),
                                                             Value("Ksiega"), Value("15_KPR")})})});
    SETDRVRNEW(d);
  }
  void TearDown() override {
    reset_data_sets();
    settings().date_format = saved_format_;
    ScratchRootTest::TearDown();
  }

  // The group's files, each with its contents.
  std::map<std::string, std::string> ledger_files() const {
    return {{"KPRKSO.DBF", varied(9000, 1)},   {"DEFPLK.DBF", std::string(5000, 'x')},
            {"PATHDEF.DBF", varied(100, 3)},   {"KPRROCZ.DBF", std::string()},
            {"KPRSP.DBF", varied(4096, 5)},    {"KPRPKO.DBF", varied(4097, 6)},
            {"QevKPRme.mem", varied(200, 7)}};
  }
  void write_files(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) put_file(data / name, bytes);
  }

  // Stores the group onto drive E: "Całość", the parameter dialog written
  // as it stands (compression chosen when asked), the closing box left.
  bool store(bool packed = false) {
    con->script_keys({key::Left, key::Enter});
    if (packed) con->script_keys({key::Down, key::Down, key::Down, key::Space, key::Down, key::Enter});
    con->script_keys({key::PgDn, key::Esc});
    return MODULEARCHIVE({}, "", "", "E", &catalogue, &control);
  }
  // Restores from drive E: the drive (the list opens on E, where the last
  // archive went), the one archive, the current set, all its groups;
  // `more` answers what follows.
  bool restore(std::initializer_list<int> more = {key::Esc}) {
    con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter});
    con->script_keys(more);
    return MODULERESTORE(make_array({Value("15_KPR")}), &restored, &restored_control);
  }
  // The files of the group as they are now (in its own directory unless
  // another is named).
  void expect_files(const std::map<std::string, std::string>& files, const fs::path& dir = {}) {
    for (const auto& [name, bytes] : files) EXPECT_EQ(file_bytes((dir.empty() ? data : dir) / name), bytes) << name;
  }
  // The demo's data set (its branch, set and a group of every type of the
  // module) with its directories below `base`.
  static void use_demo_set_in(const std::string& base) {
    Value d = empty_data_set_descriptor();
    at_ref(d, dsd::Set) = Value(1);
    at_ref(d, dsd::SetName) = Value(std::string("Księga przychodów i rozchodów"_cp));
    at_ref(d, dsd::BranchCode) = Value("DEMO");
    at_ref(d, dsd::Branch) = Value(1);
    Value groups = Value::array();
    int number = 0;
    const Value types = VANTSETSYSTEMS(15);
    for (const Value& type : types.arr()) {
      const Value g = VANTSETFILES(type.text());
      groups.arr().push_back(make_array({type, make_array({Value(base + text_of(at(g, 3))), Value(++number),
                                                           at(g, 2), type})}));
    }
    at_ref(d, dsd::Groups) = groups;
    SETDRVRNEW(d);
  }
  // Points the current data set's group at another directory.
  void move_group_to(const char* dir) {
    Value d = SETDRVRTAKE();
    at_ref(at(at(d, dsd::Groups), 1).arr()[1], 1) = Value(dir);
    SETDRVRNEW(d);
  }

  Value catalogue, restored;
  ArchiveControl control, restored_control;

  // `work` in a child killed at its n-th change (-1: never); whether it
  // was killed.
  static bool killed_at(long n, const std::function<bool()>& work) { return killed_at_change(n, work); }

  // Whether a restore's journal naming work is left.
  bool journal_left() const {
    for (auto& e : fs::directory_iterator(root_ / "C" / "TQ" / "INSTAL")) {
      const std::string n = e.path().filename().string();
      if (n.starts_with("ARCJ") && (n.ends_with(".$$$") || n.ends_with(".UND")) && fs::file_size(e.path()) > 0) return true;
    }
    return false;
  }

  // The screen dump of the box that showed the text (UTF-8), or "".
  std::string box(std::string_view text) const { return con->shown_with(std::string(text)); }

  fs::path data, drive_e;

 private:
  std::string saved_format_;
};

}  // namespace kpr::testing_support
