// The batch's lock file as whoever can write the batch directory may leave
// it: a dead holder's list of an erase is finished with only the files
// still the ones listed, and nothing a list names but the batch's own
// files goes; a list cut off, or no list at all, erases nothing; a lock
// file that is another name of some other file, or a link, is never
// written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "ledger/batches/batch_hold.h"
#include "platform/text/codepage.h"
#include "tests/file_bytes.h"
#include "tests/ledger/posting_fixture.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;
using test_files::file_bytes;

struct BatchHoldFile : kpr::testing_support::PostingFixture {
  void SetUp() override {
    PostingFixture::SetUp();
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
      return Value(1);
    });
  }
  fs::path lock() const { return purchases / "PACZKA.LCK"; }
  // A file's line in a holder's list, its identity as it stands.
  static std::string listed(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return file.filename().string() + "\t" + std::to_string(st.st_ino) + "\t" + std::to_string(st.st_size) + "\t" +
           std::to_string(st.st_mtim.tv_sec) + "\t" + std::to_string(st.st_mtim.tv_nsec) + "\n";
  }
};

TEST_F(BatchHoldFile, ALeftListIsFinishedOnlyOverTheBatchsOwnFilesStillTheOnesListed) {
  const std::string head = "KPR PACZKA ERASE 1\n", end = "END\n";
  std::ofstream(ledger_dir / "KPRROCZ.DBF") << "book";
  struct Case {
    const char* what;
    std::function<std::string()> plant;  // the list, after anything else it changes
    std::vector<std::string> left;       // the batch directory's files after the next take
    bool told;                           // the finished erase reported
  };
  const fs::path book = ledger_dir / "KPRROCZ.DBF";
  const Case cases[] = {
      {"a dead holder's list", [&] { return head + listed(purchases / "PACZKA.DBF") + listed(purchases / "PACZKA.MEM") + end; },
       {}, true},
      {"the batch file made again since",
       [&] {
         const std::string list = head + listed(purchases / "PACZKA.DBF") + listed(purchases / "PACZKA.MEM") + end;
         fs::remove(purchases / "PACZKA.MEM");
         std::ofstream(purchases / "PACZKA.MEM") << "new";
         return list;
       },
       {"PACZKA.MEM"}, true},
      {"a list naming another directory's file",
       [&] {
         fs::copy_file(book, purchases / "KPRROCZ.DBF");
         return head + listed(purchases / "KPRROCZ.DBF") + end;
       },
       {"KPRROCZ.DBF", "PACZKA.DBF", "PACZKA.MEM"}, false},
      {"a list cut off", [&] { return head + listed(purchases / "PACZKA.DBF"); }, {"PACZKA.DBF", "PACZKA.MEM"}, false},
      {"no list", [] { return std::string("anything"); }, {"PACZKA.DBF", "PACZKA.MEM"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table::close_all();
    for (const auto& e : fs::directory_iterator(purchases)) fs::remove(e.path());
    batch(purchases_dir, {{"Z/1", "10001", 1.00, 4}}, Value("ZAK03"));
    table::close_all();
    for (const char* f : {"PACZKA.NTX", "PACZKA1.NTX", "PACZKA2.NTX", "PACZKA3.NTX", "PACZKA4.NTX"})
      fs::remove(purchases / f);
    const std::string list = c.plant();
    std::ofstream(lock(), std::ios::binary) << list;
    boxes.clear();
    BatchHold hold = BatchHold::try_take(purchases_dir);
    ASSERT_TRUE(hold.held());
    hold.let_go();
    EXPECT_EQ(files_in(purchases), c.left);
    EXPECT_EQ(file_bytes(book), "book");
    EXPECT_EQ(!boxes.empty(), c.told) << ::testing::PrintToString(boxes);
    if (c.told)
      EXPECT_EQ(boxes[0], cp::from_utf8("Przerwane kasowanie paczki z katalogu C:\\KPR\\ZAKUPY\\;zostało dokończone."));
  }
}

// A lock file that is another name of a file elsewhere: its name goes, the
// file itself is neither written nor emptied; the erase takes the batch.
// A link in its place is refused, and said so.
TEST_F(BatchHoldFile, ALockFileThatIsAnotherFilesNameOrALinkIsNeverWrittenThrough) {
  purchases_batch();
  table::close_all();
  const fs::path book = ledger_dir / "KPRROCZ.DBF";
  std::ofstream(book) << "book";
  fs::create_hard_link(book, lock());
  {
    BatchHold hold = BatchHold::try_take(purchases_dir);
    ASSERT_TRUE(hold.held());
    EXPECT_TRUE(hold.erase().done());
  }
  EXPECT_EQ(file_bytes(book), "book");
  EXPECT_TRUE(files_in(purchases).empty()) << ::testing::PrintToString(files_in(purchases));

  fs::create_symlink(book, lock());
  boxes.clear();
  BatchHold hold = BatchHold::take(purchases_dir);
  EXPECT_FALSE(hold.held());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind(cp::from_utf8("Brak dostępu do zbioru C:\\KPR\\ZAKUPY\\PACZKA.LCK;"), 0), 0u) << boxes[0];
  EXPECT_EQ(file_bytes(book), "book");
}

}  // namespace
