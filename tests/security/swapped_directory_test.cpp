// A folder of the installation swapped for a link to another user's folder
// while the program creates, replaces or clears away files in it: the
// other workstation waits for the program's first open of the folder and
// from then on exchanges the folder and the link as fast as it can. What
// the program writes lands in the folder it opened and checked, or
// nowhere; the folder outside stays as it was.
#include <sys/inotify.h>

#include <fstream>
#include <functional>

#include "platform/core/variables.h"
#include "platform/table/dbf_file.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "tests/framework/login/login_fixture.h"
#include "tests/outside_witness.h"
#include "tests/swap_on_cue.h"

namespace kpr::testing {
namespace {

using SwappedDirectory = LoginTest;

constexpr int kWrites = 2'000;

TEST_F(SwappedDirectory, FilesMadeOrReplacedInItNeverLandOutside) {
  struct Case {
    const char* what;
    const char* ext;  // of the files written, and of their namesakes outside
    std::function<void(const std::string& family)> write;
  } cases[] = {
      {"a table with a memo made anew", ".DBF",
       [](const std::string& family) {
         table::DbfFile::create(family, {{"NAZWA", 'C', 10, 0}, {"OPIS", 'M', 10, 0}});
       }},
      {"a parameter file saved", ".MEM",
       [](const std::string& family) {
         vars::declare_public("MEMOUT") = Value(std::string("ours"));
         mem::save(family, "MEMOUT");
       }},
      {"a text replaced whole", ".TXT",
       [](const std::string& family) { paths::replace_inside(paths::to_host(family), "ours"); }},
      // As the year close makes its archive folder: the folders beside
      // the files named, and one below each.
      {"folders made in it", ".MKD",
       [](const std::string& family) {
         paths::make_directories_inside(paths::to_host(family.substr(0, family.size() - 4) + ".NEW\\ROK"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutsideWitness outside;
    const fs::path race = root / "C" / "TQ" / "MEMO", link = root / "C" / "TQ" / "MEMOL";
    fs::create_directories(race);
    for (int k = 0; k < kWrites; ++k)
      for (const char* ext : {c.ext, ".DBT"}) {
        const std::string name = "T" + std::to_string(k) + ext;
        std::ofstream(race / name) << "ours";
        std::ofstream(outside.dir() / name) << "his";
      }
    fs::create_directory_symlink(outside.dir(), link);
    outside.settle();
    SwapOnCue other(race, IN_OPEN, 1, race, link);
    ASSERT_TRUE(other.watching());
    const std::string ended = in_bounded_child([&] {
      for (int k = 0; k < kWrites; ++k) {
        try {
          c.write("C:\\TQ\\MEMO\\T" + std::to_string(k) + c.ext);
        } catch (...) {
          // Refused while the name was the link: the program's own answer.
        }
      }
      return true;
    });
    const long swaps = other.stop();
    EXPECT_EQ(ended, "") << swaps << " swaps";
    if (fs::is_symlink(race)) {
      fs::remove(race);
      fs::rename(link, race);
    }
    EXPECT_TRUE(outside.untouched()) << swaps << " swaps\n" << outside.changes().substr(0, 4000);
    fs::remove_all(race);
    fs::remove(link);
  }
}

}  // namespace
}  // namespace kpr::testing
