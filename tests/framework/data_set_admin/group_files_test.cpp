// The files of a data group: what a directory lacks, a group made from the
// demo set's ledger directory, and the undoing of a group that could not
// be made whole; the directory check of a branch; the bank account read
// from another module's parameter file.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstdio>

#include "tests/framework/data_set_admin/admin_fixture.h"

namespace kpr::testing {
namespace {

using namespace data_set_admin;

class GroupFiles : public AdminTest {
 protected:
  const std::string model = "C:\\TQ\\DEMO\\KPR\\";

  // The ledger's members with the batch kinds and the column register
  // copied (level 5), the rest created empty.
  static Value members() {
    auto m = [](int id, int level) { return make_array({Value(id), Value(level), Value(1)}); };
    return make_array({m(114, 4), m(168, 4), m(169, 5), m(115, 4), m(31, 5), m(32, 4)});
  }

  // Record count of a table as python3-dbfread reads it.
  static int dbfread_count(const fs::path& file) {
    std::string cmd = "/usr/bin/python3 -c \"import dbfread,sys; print(len(list(dbfread.DBF(sys.argv[1], "
                      "encoding='cp852', ignore_missing_memofile=True))))\" '" + file.string() + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    int n = -1;
    if (::fscanf(p, "%d", &n) != 1) n = -1;
    ::pclose(p);
    return n;
  }

  static int our_count(const std::string& family) {
    table::Area& a = table::area(200);
    if (!a.open(family, "CNT", false)) return -1;
    int n = 0;
    for (a.go_top(); !a.eof(); a.skip()) ++n;
    a.close();
    return n;
  }
};

TEST_F(GroupFiles, FindFilesNamesEveryMissingRequiredFile) {
  fs::create_directories(host("C:\\TQ\\NOWY\\KPR\\"));
  Value missing;
  EXPECT_FALSE(FINDFILES("C:\\TQ\\NOWY\\KPR\\", member_list("15_KPR"), &missing));
  std::vector<std::string> names;
  for (const Value& f : missing.arr()) names.push_back(f.text());
  EXPECT_THAT(names, ::testing::Contains("C:\\TQ\\NOWY\\KPR\\KPRKSO.DBF"));
  EXPECT_EQ(names.size(), 6u);

  EXPECT_TRUE(FINDFILES(model, member_list("15_KPR"), &missing));
  EXPECT_TRUE(missing.arr().empty());
  // Found without regard to case; a missing one alone is named.
  fs::rename(host(model + "KPRKSO.DBF"), host(model).parent_path() / "kprkso.dbf");
  EXPECT_TRUE(FINDFILES(model, member_list("15_KPR")));
  fs::remove(host(model).parent_path() / "kprkso.dbf");
  EXPECT_FALSE(FINDFILES(model, member_list("15_KPR"), &missing));
  ASSERT_EQ(missing.arr().size(), 1u);
  EXPECT_EQ(at(missing, 1).text(), model + "KPRKSO.DBF");
}

TEST_F(GroupFiles, CreateFilesCopiesLevelFiveAndCreatesTheRestEmpty) {
  const std::string to = "C:\\TQ\\NOWY\\KPR\\";
  fs::create_directories(host(to));
  const int kinds = our_count(model + "PATHDEF.DBF"), codes = our_count(model + "KPRSP.DBF");
  ASSERT_GT(kinds, 0);
  ASSERT_GT(codes, 0);
  ASSERT_GT(our_count(model + "DEFPLK.DBF"), 0);

  ASSERT_TRUE(CREATEFILES(model, to, members(), "Księga"_cp));
  EXPECT_TRUE(FINDFILES(to, member_list("15_KPR")));
  EXPECT_EQ(dbfread_count(host(to + "PATHDEF.DBF")), kinds);
  EXPECT_EQ(dbfread_count(host(to + "KPRSP.DBF")), codes);
  EXPECT_EQ(dbfread_count(host(to + "DEFPLK.DBF")), 0);
  EXPECT_EQ(dbfread_count(host(to + "KPRKSO.DBF")), 0);
  // The copy holds the model's values field by field.
  table::Area& a = table::area(200);
  ASSERT_TRUE(a.open(to + "PATHDEF.DBF", "CNT", false));
  a.go_top();
  EXPECT_EQ(std::string(alltrim(a.get("NAME").text())), "Paczki bieżące"_cp);
  a.close();

  // A second call finds nothing missing and changes nothing.
  const auto stamp = fs::last_write_time(host(to + "PATHDEF.DBF"));
  ASSERT_TRUE(CREATEFILES(model, to, members(), "Księga"_cp));
  EXPECT_EQ(fs::last_write_time(host(to + "PATHDEF.DBF")), stamp);
}

TEST_F(GroupFiles, FailedCreationErasesWhatTheCallMadeAndLeavesTheDirectory) {
  const std::string to = "C:\\TQ\\NOWY2\\KPR\\";
  fs::create_directories(host(to));
  // Someone's directory where the third member's table would go.
  fs::create_directory(host(to) / "PATHDEF.DBF");
  // A file that was there before the call stays.
  fs::copy_file(host(model + "KPRPKO.DBF"), host(to) / "KPRPKO.DBF");

  con->script_keys({key::Enter});
  EXPECT_FALSE(CREATEFILES(model, to, member_list("15_KPR"), "Księga"_cp));
  EXPECT_TRUE(saw("Błąd tworzenia zbioru C:\\TQ\\NOWY2\\KPR\\PATHDEF.DBF"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(host(to))) left.push_back(e.path().filename().string());
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("PATHDEF.DBF", "KPRPKO.DBF"));
  EXPECT_TRUE(fs::is_directory(host(to) / "PATHDEF.DBF"));
}

TEST_F(GroupFiles, FileMembersAreCopiedWhole) {
  const std::string from = "C:\\TQ\\ALG\\", to = "C:\\TQ\\ALG2\\";
  fs::create_directories(host(from));
  fs::create_directories(host(to));
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += char('A' + i % 26);
  std::ofstream(host(from) / "PAR.WZO", std::ios::binary) << bytes;
  std::ofstream(host(from) / "ALG.WZO", std::ios::binary) << "x";
  ASSERT_TRUE(CREATEFILES(from, to, member_list("01_RA5"), "Algorytmy"));
  EXPECT_EQ(file_bytes(host(to) / "PAR.WZO"), bytes);
  EXPECT_EQ(file_bytes(host(to) / "ALG.WZO"), "x");
  // A model without the file: nothing to copy, nothing made.
  fs::remove(host(to) / "ALG.WZO");
  fs::remove(host(from) / "ALG.WZO");
  ASSERT_TRUE(CREATEFILES(from, to, member_list("01_RA5"), "Algorytmy"));
  EXPECT_FALSE(fs::exists(host(to) / "ALG.WZO"));
}

TEST_F(GroupFiles, BranchDirectoryCheck) {
  fs::create_directories(root / "C" / "TQ" / "maly");
  struct Case {
    const char* typed;
    std::vector<int> keys;  // answers to the questions
    bool accepted;
    const char* stored;
    const char* question;  // UTF-8, "" when none
  } cases[] = {
      {"\\tq\\nowy", {key::Enter}, true, "\\TQ\\NOWY\\", "Brak katalogu: \\TQ\\NOWY\\;Utworzyć?"},
      {"\\TQ\\INNY\\", {key::Right, key::Enter}, false, "\\TQ\\INNY\\", "Brak katalogu: \\TQ\\INNY\\;Utworzyć?"},
      {"  \\TQ\\MALY  ", {}, true, "\\TQ\\MALY\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    alerts.clear();
    for (int k : c.keys) con->script_keys({k});
    std::string dir = c.typed;
    EXPECT_EQ(SPR__PATH(dir), c.accepted);
    EXPECT_EQ(dir, c.stored);
    if (*c.question) EXPECT_TRUE(saw(c.question));
    else EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(con->script_left(), 0u);
  }
  // The directory made from the operator's spelling is the one the stored
  // upper-case name opens.
  auto made = paths::find_existing("\\TQ\\NOWY\\");
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::equivalent(*made, root / "C" / "TQ" / "nowy"));
  EXPECT_TRUE(fs::is_directory(*made));
  EXPECT_FALSE(paths::find_existing("\\TQ\\INNY\\"));
  EXPECT_TRUE(fs::equivalent(*paths::find_existing("\\TQ\\MALY\\"), root / "C" / "TQ" / "maly"));

  // A file where the directory should be cannot be made a directory.
  std::ofstream(root / "C" / "TQ" / "PLIK") << "x";
  alerts.clear();
  con->script_keys({key::Enter, key::Enter});
  std::string dir = "\\TQ\\PLIK\\X\\";
  EXPECT_FALSE(SPR__PATH(dir));
  EXPECT_TRUE(saw("Błąd tworzenia katalogu: \\TQ\\PLIK\\X\\;(Brak uprawnień lub błędny katalog)"));
}

TEST_F(GroupFiles, ClassPathCheckMakesTheDirectoryAndTheGroupFromAModel) {
  Registry r;
  // A missing directory with its files from the demo's ledger group.
  con->script_keys({key::Enter, key::Enter});
  std::string path = "c:\\tq\\nowa\\kpr";
  EXPECT_TRUE(SPR_PATH(path, "15_KPR"));
  EXPECT_EQ(path, "C:\\TQ\\NOWA\\KPR\\");
  EXPECT_TRUE(saw("Założyć katalog: C:\\TQ\\NOWA\\KPR\\;i zbiory typu: Księga podatkowa - dane w tym katalogu ?"));
  EXPECT_TRUE(saw("Wybierz grupę danych;na podstawie której;stworzyć nową grupę."));
  EXPECT_TRUE(FINDFILES(path, member_list("15_KPR")));

  // An empty directory: the missing files shown, then left empty.
  fs::create_directories(host("C:\\TQ\\PUSTA\\"));
  alerts.clear();
  con->script_keys({key::Right, key::Right, key::Enter, key::Enter, key::Right, key::Enter});
  path = "C:\\TQ\\PUSTA\\";
  EXPECT_TRUE(SPR_PATH(path, "15_KPR"));
  EXPECT_TRUE(saw("Założyć zbiory typu: Księga podatkowa - dane w katalogu: C:\\TQ\\PUSTA\\ ?"));
  EXPECT_TRUE(saw("C:\\TQ\\PUSTA\\KPRKSO.DBF"));
  EXPECT_FALSE(FINDFILES(path, member_list("15_KPR")));

  // A model whose files are not there.
  ASSERT_TRUE(append_row(area(kClasses), {{"CLASS", Value(61)}, {"NAME", Value("PUSTY")}, {"TYPE", Value("15_KPR")},
                                          {"PATH", Value("C:\\TQ\\PUSTA\\")}}));
  alerts.clear();
  con->script_keys({key::Enter, key::Down, key::Enter, key::Enter});
  path = "C:\\TQ\\NOWA2\\";
  EXPECT_FALSE(SPR_PATH(path, "15_KPR"));
  EXPECT_TRUE(saw("Brak zbiorów;lub brak dostępu;lub nieprawidłowa ścieżka"));

  // A type without members: only the directory.
  alerts.clear();
  con->script_keys({key::Enter});
  path = "C:\\TQ\\POJAZDY\\";
  EXPECT_TRUE(SPR_PATH(path, "16_EPP"));
  EXPECT_TRUE(saw("Założyć katalog: C:\\TQ\\POJAZDY\\;dla zbiorów typu: Ewidencja przebiegu pojazdów ?"));
  EXPECT_TRUE(fs::is_directory(host(path)));
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(GroupFiles, NoAccessToAnExistingDirectoryIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root passes every access check";
  fs::create_directories(root / "C" / "TQ" / "ZAMK");
  fs::permissions(root / "C" / "TQ" / "ZAMK", fs::perms::owner_read | fs::perms::owner_exec);
  con->script_keys({key::Enter});
  std::string dir = "\\TQ\\ZAMK\\";
  EXPECT_FALSE(SPR__PATH(dir));
  EXPECT_TRUE(saw("Brak dostępu do istniejącego katalogu:;\\TQ\\ZAMK\\"));
  fs::permissions(root / "C" / "TQ" / "ZAMK", fs::perms::owner_all);
}

TEST_F(GroupFiles, BankAccountTakesOnlyTheTwoAccountsFromTheSalesParameters) {
  const std::string sales = "C:\\TQ\\DEMO\\SOT\\";
  fs::create_directories(host(sales));
  std::vector<mem::Variable> v = {{"MEMKONTOKO", Value("203")},
                                  {"MEMKONTOKL", Value("204")},
                                  {"DIRINST", Value("Z:\\OBCY\\")},
                                  {"MEMX", Value("obcy")}};
  std::string image;
  ASSERT_TRUE(mem::serialize(v, image));
  std::ofstream(host(sales) / "SOZMEM.MEM", std::ios::binary) << image;
  vars::declare_public("DIRINST") = Value("\\TQ\\INSTAL\\");
  vars::declare_public("MEMKONTOKO") = Value("własne"_cp);

  EXPECT_EQ(bank_account(sales, true), "203");
  EXPECT_EQ(bank_account(sales, false), "204");
  EXPECT_EQ(vars::get("DIRINST").text(), "\\TQ\\INSTAL\\");
  EXPECT_EQ(vars::get("MEMKONTOKO").text(), std::string("własne"_cp));
  EXPECT_FALSE(vars::exists("MEMX"));
  EXPECT_FALSE(vars::exists("MEMKONTOKL"));
  // Without the file the usual accounts.
  EXPECT_EQ(bank_account("C:\\TQ\\BRAK\\", true), "202");
  EXPECT_EQ(bank_account("C:\\TQ\\BRAK\\", false), "201");
}

}  // namespace
}  // namespace kpr::testing
