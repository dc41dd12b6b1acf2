// The run's screen on the in-memory console: the last record read, the
// renumbering's heading and counts over what the scan and the month dialog
// left, and Esc during the scan, which ends it with the lines made so far
// and books exactly their records.
#include <gtest/gtest.h>

#include "tests/generator/generation_fixture.h"

using namespace kpr;
using kpr::testing::dump_row;
namespace fs = std::filesystem;

namespace {

// The text inside the frame of a row of a dump, without the blanks around.
std::string inside(const std::string& dump, int row) {
  const std::string r = dump_row(dump, row);
  const std::string bar = "│";
  std::string t = r;
  if (t.rfind(bar, 0) == 0) t = t.substr(bar.size());
  if (t.size() >= bar.size() && t.compare(t.size() - bar.size(), bar.size(), bar) == 0) t.resize(t.size() - bar.size());
  const size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

struct GenerationScreens : kpr::testing_support::GenerationFixture {
  void SetUp() override {
    GenerationFixture::SetUp();
    // Every warning waits, so that the screen under it is seen.
    vars::declare_public("PRNPRZER", Value(1));
  }
};

// The screen as the scan left it, taken the moment the renumbering's
// heading replaces the run's.
class HeadingWatch : public kpr::testing::ProbeConsole {
 public:
  std::string scanned;

 protected:
  void touched() override {
    if (!scanned.empty() || watching_) return;
    watching_ = true;
    const std::string dump = screen_dump();
    if (dump_row(dump, 4).find("PRZENUMEROWANIE") != std::string::npos) scanned = dump;
    watching_ = false;
  }

 private:
  bool watching_ = false;
};

// The scan's last screen and the run's end, under its last box.
TEST_F(GenerationScreens, TheRunShowsItsLastRecordAndTheRenumberingOverACleanHeadingAndRows) {
  algorithm_fv();
  auto watch = std::make_unique<HeadingWatch>();
  HeadingWatch* w = watch.get();
  std::unique_ptr<Console> fixture_console = install_console(std::move(watch));
  std::string ended;
  functions::add("MYALERT", [&](std::span<Value> a) -> Value {
    boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
    ended = w->screen_dump();
    return Value(1);
  });
  w->script_keys({key::PgDn});
  PKTWORZ("FV");
  const std::string scanned = w->scanned;
  install_console(std::move(fixture_console));
  ASSERT_FALSE(scanned.empty());
  EXPECT_EQ(inside(scanned, 6), "Zbiór wejściowy: C:\\FAKT.DBF -  rekord 5/5");
  EXPECT_EQ(inside(scanned, 11), "Ilość dopisanych pozycji:    10");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), std::string("Paczka PK została utworzona.;Zbiór: C:\\KPR\\PACZKA.DBF;"
                                      "Przetwarzanie zakończone"_cp));
  EXPECT_EQ(inside(ended, 4), "PRZENUMEROWANIE");
  EXPECT_EQ(inside(ended, 11), "Liczba rekordów wejściowych :  10/  10");
  EXPECT_EQ(inside(ended, 13), "Liczba rekordów po przetworzeniu      :    10");
}

// A clock that moves a second at every look, so that the scan looks at
// the keyboard at its first chance.
class TickingConsole : public kpr::testing::ProbeConsole {
 public:
  double clock() const override { return ++ticks_; }

 private:
  mutable double ticks_ = 0;
};

TEST_F(GenerationScreens, EscEndsTheScanWithTheLinesMadeSoFarAndBooksExactlyTheirRecords) {
  std::vector<double> amounts(1000, 100);
  make_input(amounts);
  algorithm_fv();
  auto ticking = std::make_unique<TickingConsole>();
  TickingConsole* t = ticking.get();
  std::unique_ptr<Console> fixture_console = install_console(std::move(ticking));
  t->script_keys({key::PgDn, key::Esc});
  PKTWORZ("FV");
  install_console(std::move(fixture_console));
  // The keyboard is looked at before the hundredth record.
  const std::vector<kpr::testing_support::BatchLine> lines = batch();
  ASSERT_EQ(lines.size(), 2u * 99) << ::testing::PrintToString(boxes);
  EXPECT_EQ(lines.back().order, "F/99");
  std::vector<std::string> expected(1000, "    ");
  std::fill(expected.begin(), expected.begin() + 99, "2404");
  EXPECT_EQ(booked(), expected);
  EXPECT_EQ(mem_file("C:\\KPR\\PACZKA.mem").size(), 3u);
}

}  // namespace
