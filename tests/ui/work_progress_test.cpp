// The progress box of the long jobs that write no lines (the closes'
// walks and copies, posting, waits for the disk): drawn at once, then again
// only when a quarter of a second of the console's clock has passed, with
// what is done (of all, when known), each time on the terminal, not only
// on the screen the program draws on; turning while the job waits on a
// thread of its own; gone when the job ends.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/console/memory_console.h"
#include "platform/table/background_writer.h"
#include "ui/screen/work_progress.h"

namespace kpr {
namespace {

bool on_screen(const MemoryConsole& c, const std::string& text) {
  for (int r = 0; r <= c.max_row(); ++r)
    if (c.screen_text(r).find(text) != std::string::npos) return true;
  return false;
}

TEST(WorkProgress, DrawnAtOnceThenEveryQuarterSecondWithTheRecordsDone) {
  struct Case {
    double total;
    std::string first, again;
  } cases[] = {
      {0, "sprawdzanie: 1", "sprawdzanie: 4"},
      {10, "sprawdzanie: 1 z 10", "sprawdzanie: 4 z 10"},
  };
  for (const Case& c : cases) {
    ScopedMemoryConsole con;
    WorkProgress shown("Zamykanie", "sprawdzanie", c.total);
    shown.step(1);
    EXPECT_TRUE(on_screen(*con, c.first)) << c.total;
    // The walk waits for no key: the terminal shows the box all the same.
    EXPECT_TRUE(con->shows(c.first)) << c.total << "\n" << con->shown_dump();
    // Within a quarter of a second nothing is drawn again.
    con->work(0.1);
    shown.step(2);
    EXPECT_FALSE(on_screen(*con, "sprawdzanie: 2")) << c.total;
    con->work(0.1);
    shown.step(3);
    EXPECT_FALSE(on_screen(*con, "sprawdzanie: 3")) << c.total;
    con->work(0.1);
    shown.step(4);
    EXPECT_TRUE(on_screen(*con, c.again)) << c.total;
    EXPECT_TRUE(con->shows(c.again)) << c.total << "\n" << con->shown_dump();
  }
}

// A console whose clock moves on a quarter of a second at every look, as
// a terminal's does while a job waits for the disk, and whose terminal
// draws only when refreshed (each drawing of the box is one change); it
// releases the job's wait once the terminal has shown enough changes.
class WaitingConsole : public MemoryConsole {
 public:
  double clock() const override { return now_ += 0.25; }
  std::function<void()> on_release;
  long changes_wanted = 0;

 protected:
  void touched() override {}
  void shown_changed() override {
    if (changes_wanted > 0 && shown_changes() >= changes_wanted && on_release) std::exchange(on_release, {})();
  }

 private:
  mutable double now_ = 0;
};

// A waiting console installed for one case, and the job's hold on it: the
// job blocks in held() until the terminal has shown as many changes as the
// case wants (ten seconds at most: a box that stands still fails instead
// of hanging).
struct WaitingScreen {
  WaitingConsole* con;
  std::unique_ptr<Console> previous;
  int release[2] = {-1, -1};
  WaitingScreen() {
    auto owned = std::make_unique<WaitingConsole>();
    con = owned.get();
    previous = install_console(std::move(owned));
    if (::pipe(release) != 0) release[0] = release[1] = -1;
    con->on_release = [this] { (void)!::write(release[1], "x", 1); };
  }
  ~WaitingScreen() {
    ::close(release[0]);
    ::close(release[1]);
    install_console(std::move(previous));
  }
  WaitingScreen(const WaitingScreen&) = delete;
  WaitingScreen& operator=(const WaitingScreen&) = delete;
  void held() const {
    pollfd p{release[0], POLLIN, 0};
    if (::poll(&p, 1, 10000) == 1) {
      char c;
      (void)!::read(release[0], &c, 1);
    }
  }
};

TEST(WorkProgress, TheBoxTurnsOnTheTerminalWhileTheJobWaitsOnAThreadOfItsOwn) {
  // The wait keeps the count as it stood, or shows a line of its own over
  // the bar as it stood.
  struct Case {
    double total;
    const char* line;  // of the wait; none: the count stays
    std::string shown, bar;
  } cases[] = {
      {0, nullptr, "Zamykanie - kopiowanie: 3", ""},
      {10, nullptr, "kopiowanie: 3 z 10", "30%"},
      {0, "zapisywanie na dysk", "Zamykanie - zapisywanie na dysk", ""},
      {10, "zapisywanie na dysk", "zapisywanie na dysk", "30%"},
  };
  for (const Case& k : cases) {
    WaitingScreen screen;
    ASSERT_GE(screen.release[0], 0);
    WaitingConsole& con = *screen.con;
    {
      WorkProgress shown("Zamykanie", "kopiowanie", k.total);
      shown.step(3);
      const long before = con.shown_changes();
      // The work blocks until the terminal has shown the box change three
      // times while it waits (ten seconds at most: a box that never turns
      // fails instead of hanging).
      con.changes_wanted = before + 3;
      auto work = [&] { screen.held(); };
      if (k.line)
        shown.wait_for(k.line, work);
      else
        shown.wait_for(work);
      EXPECT_GE(con.shown_changes() - before, 3) << k.shown;
      EXPECT_TRUE(con.shows(k.shown)) << con.shown_dump();
      if (!k.bar.empty()) {
        EXPECT_TRUE(con.shows(k.bar)) << con.shown_dump();
      }
      EXPECT_FALSE(k.line && con.shows("kopiowanie")) << con.shown_dump();
    }
  }
}

// A job that changes records faster than the disk takes them waits for its
// table's writer between two records (a month numbered in a big book): the
// box turns on the terminal all the same, as long as the writer keeps it.
TEST(WorkProgress, TheBoxTurnsWhileTheJobWaitsForItsTableWriter) {
  WaitingScreen screen;
  ASSERT_GE(screen.release[0], 0);
  WaitingConsole& con = *screen.con;
  // The writer's first buffer is held until the terminal has shown the box
  // change three times (ten seconds at most: a box that stands still
  // fails instead of hanging).
  std::atomic<bool> held{false};
  table::set_writer_hook_for_tests([&] {
    if (held.exchange(true)) return;
    screen.held();
  });
  const int fd = ::memfd_create("table", 0);
  ASSERT_GE(fd, 0);
  {
    WorkProgress shown("Zamykanie", "numerowanie");
    shown.step(3);
    const long before = con.shown_changes();
    con.changes_wanted = before + 3;
    table::BackgroundWriter writer;
    std::vector<char> buffer(4096, 'x');
    EXPECT_EQ(writer.submit(fd, buffer, 0), 0);
    buffer.assign(4096, 'y');
    // The next buffer waits for the one held.
    EXPECT_EQ(writer.submit(fd, buffer, 4096), 0);
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_GE(con.shown_changes() - before, 3);
    EXPECT_TRUE(con.shows("Zamykanie - numerowanie: 3")) << con.shown_dump();
  }
  table::set_writer_hook_for_tests({});
  ::close(fd);
}

TEST(WorkProgress, AnErrorOfTheWorkOnItsThreadComesBackToTheJob) {
  ScopedMemoryConsole con;
  WorkProgress shown("Zapisywanie", "na dysk");
  EXPECT_THROW(shown.wait_for([] { throw std::runtime_error("dysk"); }), std::runtime_error);
}

TEST(WorkProgress, TheScreenUnderTheBoxComesBackWhenTheWalkEnds) {
  ScopedMemoryConsole con;
  con->write(12, 10, "pod spodem");
  const std::string before = con->screen_dump();
  {
    WorkProgress shown("Zamykanie", "sprawdzanie", 10);
    shown.step(1);
    EXPECT_NE(con->screen_dump(), before);
  }
  EXPECT_EQ(con->screen_dump(), before);
}

}  // namespace
}  // namespace kpr
