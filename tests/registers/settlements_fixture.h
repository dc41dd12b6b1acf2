// The settlement documents' tests: the registers' scratch installation with
// the settlement tables' data groups in "C:\ZAP\", tiny tables laid out by
// the tests, boxes answered from a list when one is given, and another
// workstation (a child process) that holds records of a table.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <functional>

#include "framework/users/users.h"
#include "platform/core/dates.h"
#include "registers/settlements/settlements.h"
#include "tests/ledger/workstation_console.h"
#include "tests/registers/registers_fixture.h"

namespace kpr::testing_support {

struct SettlementsFixture : RegistersFixture {
  std::deque<int> box_answers;

  void SetUp() override {
    RegistersFixture::SetUp();
    group_dirs["06_BA6"] = "C:\\ZAP\\";
    group_dirs["06_KAS"] = "C:\\ZAP\\";
    std::filesystem::create_directories(root / "C" / "ZAP");
    reset_user_kind_lists();
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
      // Unless told otherwise, every box is answered with its first button.
      if (box_answers.empty()) return 1;
      const int r = box_answers.front();
      box_answers.pop_front();
      return r;
    });
  }
  void TearDown() override {
    reset_user_kind_lists();
    RegistersFixture::TearDown();
  }

  // A settlement table open shared in its own work area (created when
  // missing).
  table::Area& open(int id) {
    EXPECT_TRUE(VANTOPEN(id, {}, "AHP")) << id;
    return table::area(id);
  }

  static Date day(int y, int m, int d) { return make_date(y, m, d); }

  struct Report {
    const char* ident;
    Date from;
    double bilans = 0, winien = 0, ma = 0;
    const char* closed = "";
    const char* booked = "";
  };
  // RKASOWY with the reports, left open; answers their record numbers.
  std::vector<uint32_t> add_reports(std::initializer_list<Report> rows) {
    table::Area& a = open(settlement_table::Reports);
    std::vector<uint32_t> records;
    for (const Report& r : rows) {
      EXPECT_TRUE(a.append_blank());
      a.put("IDENT", Value(r.ident));
      a.put("ODDATY", Value(r.from));
      a.put("DODATY", Value(r.from));
      a.put("BILANS", Value::num(r.bilans, 2));
      a.put("WINIEN", Value::num(r.winien, 2));
      a.put("MA", Value::num(r.ma, 2));
      a.put("UZ_ZAMYK", Value(r.closed));
      a.put("UZ_KSIE", Value(r.booked));
      a.commit();
      records.push_back(a.recno());
    }
    a.unlock();
    return records;
  }
  // The report of an ident as {BILANS, WINIEN, MA}; the table stays where
  // it was.
  std::array<double, 3> report(const std::string& ident) {
    table::Area& a = table::area(settlement_table::Reports);
    const int order = a.order();
    const uint32_t record = a.recno();
    a.set_order(0);
    std::array<double, 3> r{-1, -1, -1};
    for (a.go_top(); !a.eof(); a.skip(1))
      if (a.get("IDENT").text() == ident)
        r = {a.get("BILANS").number(), a.get("WINIEN").number(), a.get("MA").number()};
    a.set_order(order);
    a.go_to(record);
    return r;
  }
  std::vector<std::string> report_idents() {
    table::Area& a = table::area(settlement_table::Reports);
    a.set_order(0);
    std::vector<std::string> r;
    for (a.go_top(); !a.eof(); a.skip(1)) r.push_back(a.get("IDENT").text());
    return r;
  }
  // Makes the report of the ident the current RKASOWY record.
  void go_to_report(const std::string& ident) {
    table::Area& a = table::area(settlement_table::Reports);
    a.set_order(0);
    for (a.go_top(); !a.eof(); a.skip(1))
      if (a.get("IDENT").text() == ident) return;
    ADD_FAILURE() << "no report " << ident;
  }
};

// Another workstation: a child process that runs its work, says whether it
// holds what it took, runs what comes next (if anything) and keeps what it
// holds until let go.
class HoldingWorkstation {
 public:
  using Work = std::function<bool()>;
  explicit HoldingWorkstation(const Work& work, const std::function<void()>& then = {}) {
    if (::pipe(ready_) != 0 || ::pipe(done_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      install_console(std::make_unique<WorkstationConsole>());
      char c = work() ? 'y' : 'n';
      (void)!::write(ready_[1], &c, 1);
      if (then) then();
      (void)!::read(done_[0], &c, 1);
      ::_exit(0);
    }
  }
  ~HoldingWorkstation() { release(); }
  bool holding() {
    char c = 0;
    return pid_ > 0 && ::read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  void release() {
    if (pid_ <= 0) return;
    (void)!::write(done_[1], "x", 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) ::close(fd);
  }

 private:
  pid_t pid_ = 0;
  int ready_[2] = {-1, -1}, done_[2] = {-1, -1};
};

}  // namespace kpr::testing_support
