// Postings of two workstations at once, each a process of its own started
// from the same current directory, and a batch that a batch editor holds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "tests/file_bytes.h"
#include "tests/ledger/other_workstation.h"
#include "tests/ledger/posting_fixture.h"
#include "tests/ledger/workstation_console.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;
using test_files::file_bytes;

using Workstation = kpr::testing_support::WorkstationConsole;

struct PostingWorkstations : kpr::testing_support::PostingFixture {
  // Starts a workstation that posts the batch of `dir` once `go` is
  // written; its exit code is 0 when the batch reached the book.
  pid_t workstation(const std::string& dir, int go) {
    pid_t pid = ::fork();
    if (pid == 0) {
      install_console(std::make_unique<Workstation>());
      vars::set("PRNTF", Value(20));
      char c;
      if (::read(go, &c, 1) != 1) ::_exit(3);
      bool ok = false;
      try {
        PUTDIRPACZ(Value(dir));
        PrivateScope names;
        names.declare("PACZ_NR");
        names.declare("PACZ_MCKS");
        ok = KPRDOP();
      } catch (...) {
        ::_exit(4);
      }
      ::_exit(ok ? 0 : 1);
    }
    return pid;
  }

  // Both workstations start at the same moment; their exit codes.
  std::pair<int, int> post_together(const std::string& first, const std::string& second) {
    int go[2];
    EXPECT_EQ(::pipe(go), 0);
    pid_t a = workstation(first, go[0]);
    pid_t b = workstation(second, go[0]);
    ::close(go[0]);
    EXPECT_EQ(::write(go[1], "xx", 2), 2);
    ::close(go[1]);
    int sa = 0, sb = 0;
    ::waitpid(a, &sa, 0);
    ::waitpid(b, &sb, 0);
    return {WIFEXITED(sa) ? WEXITSTATUS(sa) : -1, WIFEXITED(sb) ? WEXITSTATUS(sb) : -1};
  }
};

TEST_F(PostingWorkstations, TwoBatchesPostedAtOnceBothLand) {
  month();
  purchases_batch();
  sales_batch();
  auto [a, b] = post_together(purchases_dir, sales_dir);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(book().size(), 7u);
  EXPECT_EQ(debit("10001"), 1230.25);
  EXPECT_EQ(debit("11001"), 45.50);
  EXPECT_EQ(debit("07001"), 5000.30);
  EXPECT_EQ(debit("09001"), 120.00);
  EXPECT_EQ(files_in(purchases), (std::vector<std::string>{"ZAK03.DBF"}));
  EXPECT_EQ(files_in(sales), (std::vector<std::string>{"SPR03.DBF"}));
  EXPECT_FALSE(read_journal().has_value());
}

TEST_F(PostingWorkstations, TheSameBatchPostedTwiceLandsOnce) {
  month();
  purchases_batch();
  auto [a, b] = post_together(purchases_dir, purchases_dir);
  EXPECT_EQ((a == 0) + (b == 0), 1) << a << " " << b;
  EXPECT_EQ(a + b, 1) << "the other one fails without crashing";
  EXPECT_EQ(book().size(), 3u);
  EXPECT_EQ(debit("10001"), 1230.25);
}

// Posting a batch an editor holds on another workstation: the timed wait,
// then the question naming the batch's lines as the program names files.
// "Rezygnacja" leaves batch and book as they were, with no other message;
// "Ponowić dostęp" once the editor has gone posts the batch.
TEST_F(PostingWorkstations, ABatchOpenInAnEditorIsRefused) {
  month();
  purchases_batch();
  const std::string lines_before = file_bytes(purchases / "PACZKA.DBF");
  const std::string question(
      "UWAGA!;Zbiór chwilowo niedostępny;C:\\KPR\\ZAKUPY\\PACZKA.DBF;jest w użyciu na innym stanowisku.;"
      "Można zaczekać, aż zostanie tam zamknięty,;i ponowić dostęp albo zrezygnować."_cp);
  PUTDIRPACZ(Value(purchases_dir));
  PrivateScope names;
  names.declare("PACZ_NR");
  names.declare("PACZ_MCKS");
  auto editor_on_the_batch = [&] {
    return ARCHOPEN(kpr_table::BatchLines, {}, "H", {}, Value(purchases_dir));
  };
  {
    kpr::testing_support::OtherWorkstation editor(editor_on_the_batch);
    ASSERT_TRUE(editor.held());
    boxes.clear();
    con->script_pause(3);
    con->script_keys({key::Right, key::Enter});  // "Rezygnacja"
    EXPECT_FALSE(KPRDOP());
    EXPECT_EQ(con->script_left(), 0u);
    EXPECT_EQ(boxes, std::vector<std::string>{question});
  }
  EXPECT_EQ(file_bytes(purchases / "PACZKA.DBF"), lines_before);
  EXPECT_TRUE(fs::exists(purchases / "PACZKA.MEM"));
  EXPECT_TRUE(book().empty());
  EXPECT_FALSE(read_journal().has_value());
  {
    kpr::testing_support::OtherWorkstation editor(editor_on_the_batch);
    ASSERT_TRUE(editor.held());
    kpr::testing_support::ReleaseAtBox let_go(editor, question);
    boxes.clear();
    con->script_pause(3);
    con->script_keys({key::Enter});  // "Ponowić dostęp"
    EXPECT_TRUE(KPRDOP());
    EXPECT_EQ(let_go.boxes(), 1);
  }
  EXPECT_EQ(book().size(), 3u);
  EXPECT_EQ(debit("10001"), 1230.25);
  EXPECT_EQ(files_in(purchases), (std::vector<std::string>{"ZAK03.DBF"}));
}

}  // namespace
