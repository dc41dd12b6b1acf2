// The progress box of the long walks that write no lines (the month
// close's checks and numbering): drawn at once, then again only when half
// a second of the console's clock has passed, with the records done (of
// all, when known); gone when the walk ends.
#include <gtest/gtest.h>

#include <string>

#include "ledger/work_progress.h"
#include "platform/console/memory_console.h"

namespace kpr {
namespace {

bool on_screen(const MemoryConsole& c, const std::string& text) {
  for (int r = 0; r <= c.max_row(); ++r)
    if (c.screen_text(r).find(text) != std::string::npos) return true;
  return false;
}

TEST(WorkProgress, DrawnAtOnceThenEveryHalfSecondWithTheRecordsDone) {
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
    // Within half a second nothing is drawn again.
    con->sleep(0.2);
    shown.step(2);
    EXPECT_FALSE(on_screen(*con, "sprawdzanie: 2")) << c.total;
    con->sleep(0.2);
    shown.step(3);
    EXPECT_FALSE(on_screen(*con, "sprawdzanie: 3")) << c.total;
    con->sleep(0.2);
    shown.step(4);
    EXPECT_TRUE(on_screen(*con, c.again)) << c.total;
  }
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
