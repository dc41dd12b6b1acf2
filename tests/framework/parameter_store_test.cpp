#include "framework/settings/parameter_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include "framework/settings/ini_file.h"
#include "framework/files/path_helpers.h"
#include "framework/settings/typed_value_text.h"
#include "framework/settings/workstation_settings.h"
#include "framework_fixture.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/text/mem.h"
#include "tests/outside_witness.h"

using namespace kpr;
using namespace kpr::testing_support;

namespace {

struct IniFileTest : FrameworkFixture {};

TEST_F(IniFileTest, ReadsSectionsCommentsBareKeysAndALastLineWithoutCr) {
  std::ofstream(work / "A.INI", std::ios::binary)
      << "top = 1\r\n;note\r\n  [One]\r\nKey  =  v a\t\r\n\nbare\r\n[Two\r\nx=y";
  auto f = TIniFile::New("A.INI");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->ReadString("", "TOP", "?"), "1");
  EXPECT_EQ(f->ReadString("one", "key", "?"), "v a");
  EXPECT_EQ(f->ReadString("One", "bare", "?"), "");
  EXPECT_EQ(f->ReadString("Two", "x", "?"), "y");  // no CR after it
  EXPECT_EQ(f->ReadString("Two", "z", "dflt"), "dflt");
  EXPECT_EQ(f->ReadSections(), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(f->ReadSection("one"), (std::vector<std::string>{"Key", "bare"}));
}

TEST_F(IniFileTest, WritesInPlaceAndRewritesTheFileWithCrLf) {
  std::ofstream(work / "B.INI", std::ios::binary) << ";c\r\n[S1]\r\na=1\r\n[S2]\r\nb=2\r\n";
  auto f = TExtIniFile::New("B.INI");
  ASSERT_TRUE(f);
  f->WriteString("s1", "A", "9");     // keeps the key's and the section's place
  f->WriteString("", "TOP", "t");     // before every other item
  f->WriteString("S3", "c", "3");     // a new section at the end
  f->WriteBool("S2", "flag", true);
  f->WriteNumber("S2", "n", Value::num(1.5, 2));
  f->WriteDate("S2", "d", make_date(2009, 4, 30));
  f->WriteArray("S2", "arr", make_array({Value(15), Value("ab")}));
  ASSERT_TRUE(f->UpdateFile());
  EXPECT_EQ(file_bytes(work / "B.INI"),
            "TOP=t\r\n;c\r\n[S1]\r\na=9\r\n\r\n[S2]\r\nb=2\r\nflag=.t.\r\nn=1.50\r\nd=20090430\r\narr=A2 N2 15C2 ab\r\n\r\n"
            "[S3]\r\nc=3\r\n\r\n");
  auto g = TExtIniFile::New("B.INI");
  EXPECT_TRUE(g->ReadBool("S2", "flag"));
  EXPECT_EQ(g->ReadNumber("S2", "n").number(), 1.5);
  EXPECT_EQ(g->ReadDate("S2", "d", Date{}), make_date(2009, 4, 30));
  EXPECT_EQ(at(g->ReadArray("S2", "arr"), 2).text(), "ab");
  g->DeleteKey("S2", "b");
  g->EraseSection("S3");
  g->EraseSection("");
  EXPECT_EQ(g->Image(), ";c\r\n[S1]\r\na=9\r\n\r\n[S2]\r\nflag=.t.\r\nn=1.50\r\nd=20090430\r\narr=A2 N2 15C2 ab\r\n\r\n");
}

TEST_F(IniFileTest, NoNameGivesNoObjectAndAMissingFileIsCreatedEmpty) {
  EXPECT_FALSE(TIniFile::New(""));
  auto f = TIniFile::New("NEW.INI");
  ASSERT_TRUE(f);
  EXPECT_TRUE(fs::exists(work / "NEW.INI"));
  EXPECT_TRUE(f->Contents.empty());
  f->WriteString("S", "", "x");  // no key: nothing changes
  EXPECT_TRUE(f->Contents.empty());
}

struct ParameterStoreTest : FrameworkFixture {
  ParameterStoreTest() { reset_parameter_store(); }
};

TEST_F(ParameterStoreTest, MissingDefinitionFileIsWrittenWithTheSevenParameters) {
  INITDEFPRMS();
  std::string expected;
  for (const char* name : {"CARD", "MENU", "PARAMS", "CALEND", "MAIL", "SHORT", "PRINTERS"})
    expected += std::string("[") + name + "]\r\nPOZIOM=U\r\nUPRAWNIENIA=5\r\nTYP_DANYCH=A\r\nWARTOSC=\r\n\r\n";
  EXPECT_EQ(file_bytes(install / "WPARDEF.INI"), expected);
  EXPECT_TRUE(fs::exists(install / "WPARVAL.INI"));
  ASSERT_EQ(parameter_entries().size(), 7u);
  EXPECT_EQ(GETPARLEVEL("mail"), "U");
  EXPECT_EQ(GETPARRIGHT("MAIL"), 5);
  EXPECT_TRUE(GETPARVAL("CARD").is_array());
  EXPECT_TRUE(GETPARVAL("NOSUCH").is_nil());
  EXPECT_FALSE(SETPARVAL("NOSUCH", 1));
}

TEST_F(ParameterStoreTest, ValuesBySystemUserAndTheRegistryPrinterList) {
  std::ofstream(install / "WPARDEF.INI", std::ios::binary)
      << "[LIMIT]\r\nPOZIOM=S\r\nTYP_DANYCH=N\r\n[NOTE]\r\nPOZIOM=U\r\n[FLAG]\r\nPOZIOM=U\r\nTYP_DANYCH=B\r\n"
         "[PRINTERS]\r\nPOZIOM=U\r\nTYP_DANYCH=A\r\n";
  std::ofstream(install / "WPARVAL.INI", std::ios::binary)
      << "[SYSTEM]\r\nLIMIT=12.5\r\nNOTE=sys\r\n[UZYTK_JAN]\r\nNOTE=jan\r\nFLAG=.t.\r\n";
  registry::write_text(kPrinterListKey, "", A2S(make_array({Value("LPT1")})));
  INITDEFPRMS();
  EXPECT_EQ(GETPARVAL("LIMIT").number(), 12.5);
  EXPECT_EQ(GETPARVAL("NOTE").text(), "sys");
  EXPECT_EQ(GETPARRIGHT("NOTE"), 9);  // the default rights
  EXPECT_FALSE(GETPARVAL("FLAG").logical());
  READVALPRMS(Value("JAN"));
  EXPECT_EQ(GETPARVAL("NOTE").text(), "jan");
  EXPECT_TRUE(GETPARVAL("FLAG").logical());
  EXPECT_EQ(at(GETPARVAL("PRINTERS"), 1).text(), "LPT1");
  READVALPRMS(Value("EWA"));  // no section of her own: the system values
  EXPECT_EQ(GETPARVAL("NOTE").text(), "sys");
  EXPECT_EQ(at(GETPARVAL("PRINTERS"), 1).text(), "LPT1");  // the OS user's list

  EXPECT_TRUE(UPDATEVALPRM("NOTE", Value("EWA"), Value("ewa")));
  EXPECT_TRUE(UPDATEVALPRM("PRINTERS", Value("EWA"), make_array({Value("PDF")})));
  EXPECT_TRUE(UPDATEVALPRM("LIMIT", Value("EWA"), Value::num(7, 0)));
  std::string bytes = file_bytes(install / "WPARVAL.INI");
  EXPECT_EQ(bytes, "[SYSTEM]\r\nLIMIT=7\r\nNOTE=sys\r\n\r\n[UZYTK_JAN]\r\nNOTE=jan\r\nFLAG=.t.\r\n\r\n"
                   "[UZYTK_EWA]\r\nNOTE=ewa\r\n\r\n");
  EXPECT_EQ(registry::read_text(kPrinterListKey, ""), A2S(make_array({Value("PDF")})));
}

// A rights level out of the digit's range, however many digits it has, reads
// as the default level.
TEST_F(ParameterStoreTest, RightsOutOfRangeReadAsTheDefault) {
  struct Case {
    const char* text;
    int rights;
  };
  const Case cases[] = {{"0", 0},         {"7", 7},  {"99999999999", 9}, {"-99999999999", 9}, {"-1", 9},
                        {"10", 9},        {"4294967296", 9}, {"abc", 0},       {"", 0}};
  std::string def;
  for (size_t i = 0; i < std::size(cases); ++i)
    def += "[P" + std::to_string(i) + "]\r\nPOZIOM=S\r\nUPRAWNIENIA=" + cases[i].text + "\r\n";
  std::ofstream(install / "WPARDEF.INI", std::ios::binary) << def;
  INITDEFPRMS();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(GETPARRIGHT("P" + std::to_string(i)), cases[i].rights) << cases[i].text;
}

TEST_F(ParameterStoreTest, ValueFileOfAnOlderInstallationIsMovedOutOfTheRegistry) {
  std::ofstream(install / "WPARDEF.INI", std::ios::binary)
      << "[NOTE]\r\nPOZIOM=U\r\n[PRINTERS]\r\nPOZIOM=U\r\nTYP_DANYCH=A\r\n[MAIL]\r\nPOZIOM=U\r\nTYP_DANYCH=A\r\n";
  registry::write_text("HKLM\\SOFTWARE\\WINVANT\\NOTE", "", "all");
  registry::write_text("HKLM\\SOFTWARE\\WINVANT\\NOTE", "JAN", "mine");
  registry::write_text("HKLM\\SOFTWARE\\WINVANT\\PRINTERS", "", "A1 C3 LPT");
  auto mail = [](const char* password) {
    return A2S(make_array({Value(true), Value("smtp"), Value("me"), Value(password)}));
  };
  registry::write_text("HKLM\\SOFTWARE\\WINVANT\\MAIL", "JAN", mail("old"));
  functions::add("DBLCODEPASSWD", [](std::span<Value> a) -> Value { return "new:" + arg(a, 1).text(); });
  INITDEFPRMS();
  functions::add("DBLCODEPASSWD", [](std::span<Value> a) -> Value { return arg(a, 1); });
  EXPECT_EQ(file_bytes(install / "WPARVAL.INI"),
            "[SYSTEM]\r\nNOTE=all\r\n\r\n[UZYTK_JAN]\r\nNOTE=mine\r\nMAIL=" + mail("new:old") + "\r\n\r\n");
  EXPECT_EQ(registry::read_text(kPrinterListKey, ""), "A1 C3 LPT");
  EXPECT_TRUE(registry::value_names("HKLM\\SOFTWARE\\WINVANT\\NOTE").empty());
  EXPECT_TRUE(registry::value_names("HKLM\\SOFTWARE\\WINVANT\\MAIL").empty());
}

// Two workstations write different parameters at the same moment, many
// times: every write takes the lock and reads the file afresh, so neither
// loses the other's values.
TEST_F(ParameterStoreTest, TwoProcessesWritingDifferentKeysKeepBoth) {
  std::ofstream(install / "WPARDEF.INI", std::ios::binary)
      << "[ONE]\r\nPOZIOM=S\r\nTYP_DANYCH=N\r\n[TWO]\r\nPOZIOM=S\r\nTYP_DANYCH=N\r\n";
  INITDEFPRMS();
  constexpr int kRounds = 40;
  auto writer = [&](const char* name) {
    for (int i = 1; i <= kRounds; ++i) {
      SETPARVAL(name, Value(i));
      if (!UPDATEVALPRM(name, Value(), Value(i))) _exit(2);
    }
    _exit(0);
  };
  pid_t a = ::fork();
  if (a == 0) writer("ONE");
  pid_t b = ::fork();
  if (b == 0) writer("TWO");
  int sa = 0, sb = 0;
  ::waitpid(a, &sa, 0);
  ::waitpid(b, &sb, 0);
  ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
  ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
  READVALPRMS();
  EXPECT_EQ(GETPARVAL("ONE").number(), kRounds);
  EXPECT_EQ(GETPARVAL("TWO").number(), kRounds);
}

struct WorkstationTest : FrameworkFixture {};

TEST_F(WorkstationTest, SettingsReadBackFromTheWorkstationFile) {
  CZYT_DOD_PAR();  // no file: defaults only
  EXPECT_EQ(vars::get("DODMOUSEBTN").number(), 1002);
  EXPECT_FALSE(vars::exists("PRNTR"));
  EXPECT_FALSE(vars::exists("DODTR"));  // the workstation values stay private

  AdditionalParameters p;
  p.bell = 3;
  p.record_wait = 9;
  ASSERT_TRUE(apply_additional_parameters(p));
  EXPECT_EQ(vars::get("PRNTR").number(), 9);
  vars::reset();
  CZYT_DOD_PAR();
  EXPECT_EQ(vars::get("PRNBELL").number(), 3);
  EXPECT_EQ(vars::get("PRNTR").number(), 9);
  EXPECT_EQ(vars::get("PRNTF").number(), 5);

  ASSERT_TRUE(apply_mouse_parameters(true, false));
  EXPECT_EQ(vars::get("DODMOUSEBTN").number(), 1005);
  EXPECT_EQ(vars::get("DODMOUSEBTNREV").number(), 1003);
  EXPECT_EQ(vars::get("DODMOUSEDBL").number(), 1007);
}

TEST_F(WorkstationTest, VarsaveAsksAgainWhileTheAnswerIsRetry) {
  vars::set("DODX", 1);
  answers = {1, 2};
  EXPECT_FALSE(VARSAVE("NODIR\\X.MEM", "DOD*"));
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{std::string("Powtórz"_cp), "Zaniechaj"}));
  EXPECT_NE(alerts[0].text.find("(DOS 3)"), std::string::npos) << alerts[0].text;
  fs::create_directories(work / "NODIR");
  EXPECT_TRUE(VARSAVE("NODIR\\X.MEM"));
  EXPECT_EQ(alerts.size(), 2u);
}

// Data-set administration makes a data set's directories component by
// component: a component that is a link leading out of the installation
// is refused, and nothing is made beyond it.
TEST_F(WorkstationTest, DirectoriesAreMadeOnlyInsideTheInstallation) {
  kpr::testing::OutsideWitness outside;
  fs::create_directories(root / "C" / "KPR");
  fs::create_directory_symlink(outside.dir(), root / "C" / "KPR" / "OBCY");
  struct Case {
    const char* path;
    bool made;
  } cases[] = {
      {"C:\\KPR\\OBCY\\DANE\\2009", false},
      {"C:\\KPR\\OBCY\\", false},
      {"C:\\KPR\\WLASNY\\2009", true},
  };
  for (const Case& c : cases) {
    const std::string failure = kpr::testing::in_bounded_child([&] { return PATHPREPARE(c.path) == c.made; });
    EXPECT_EQ(failure, "") << c.path;
    EXPECT_TRUE(outside.untouched()) << c.path << "\n" << outside.changes();
  }
  EXPECT_TRUE(fs::is_directory(root / "C" / "KPR" / "WLASNY" / "2009"));
  // Nor is a directory leading out one a data set can be written in.
  EXPECT_FALSE(PATHACCESIBLE("C:\\KPR\\OBCY"));
  EXPECT_TRUE(outside.untouched()) << outside.changes();
}

TEST_F(WorkstationTest, PathHelpers) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"C:", "C:"}, {"  dane   ", "dane\\"}, {"", ""}, {"X\\", "X\\"}};
  for (auto& c : cases) EXPECT_EQ(PATHSLASH(c.in), c.out) << c.in;
  EXPECT_FALSE(PATHEXIST(""));
  EXPECT_TRUE(PATHEXIST("\\TQ\\INSTAL\\"));
  EXPECT_FALSE(PATHEXIST("\\TQ\\NONE"));
  EXPECT_TRUE(PATHPREPARE("C:\\KPR\\DANE\\2009"));
  EXPECT_TRUE(fs::is_directory(root / "C" / "KPR" / "DANE" / "2009"));
  EXPECT_TRUE(PATHACCESIBLE("C:\\KPR\\DANE"));
  EXPECT_TRUE(fs::is_empty(root / "C" / "KPR" / "DANE" / "2009"));
  EXPECT_FALSE(PATHACCESIBLE("C:\\NONE"));
  EXPECT_TRUE(ISREADABLE(Value("c")));
  EXPECT_FALSE(ISREADABLE(Value("A")));
  std::string field = "C:\\NONE";
  EXPECT_FALSE(directory_field_check(field, 12, true));
  EXPECT_EQ(field, "C:\\NONE\\    ");
  EXPECT_EQ(alerts.back().text, "Brak dostępu do katalogu: C:\\NONE\\"_cp);
}

}  // namespace
