// The form-generator INI object: its file layout byte for byte, the reading
// rules, and a save that fails leaving the old file whole.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "framework/settings/ini_file.h"
#include "tests/framework/framework_fixture.h"
#include "tests/file_bytes.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;

struct IniFileObject : testing_support::FrameworkFixture {
  fs::path file(const char* name) const { return root / "C" / name; }
};

TEST_F(IniFileObject, NewFileIsWrittenWithAnEmptyLineBeforeEachSection) {
  fs::create_directories(root / "C");
  INI_FILE ini = INI_FILE::INIFILE("C:\\QEV.DTA", 2);
  ASSERT_TRUE(ini.ISOPEN());
  EXPECT_EQ(ini.SETVALUE("formularze", "count", "1").value_or("?"), "1");
  ini.SETVALUE("form_1", "qev_ident", "Kowalski\r\n[formularze]\r\ncount=9");
  ini.SETVALUE("form_1", "P7", "    123.45");
  ini.SETVALUE("formularze", "count", "1");
  ASSERT_TRUE(ini.CLOSE());
  EXPECT_FALSE(ini.ISOPEN());
  EXPECT_EQ(ini.HANDLE(), -1);
  EXPECT_EQ(test_files::file_bytes(file("QEV.DTA")),
            "\r\n[formularze]\r\n\tcount = 1\r\n"
            "\r\n[form_1]\r\n\tqev_ident = Kowalski  [formularze]  count=9\r\n\tP7 =     123.45\r\n");

  INI_FILE back = INI_FILE::INIFILE("C:\\QEV.DTA");
  EXPECT_EQ(back.SECTIONS(), 2);
  EXPECT_EQ(back.SECNAME(2), "form_1");
  EXPECT_EQ(back.PARAMS(2), 2);
  EXPECT_EQ(back.PARNAM(2, 2), "P7");
  EXPECT_EQ(back.PVALUE(2, 2), "123.45");
  EXPECT_EQ(back.GETVALUE("formularze", "count", "0"), "1");
  EXPECT_EQ(back.GETVALUE("Formularze", "count", "0"), "0");
  EXPECT_FALSE(back.SETVALUE("formularze", "count", "2"));
}

TEST_F(IniFileObject, ReadingRules) {
  fs::create_directories(root / "C");
  std::ofstream(file("R.INI"), std::ios::binary)
      << "top=dropped\r\n"
      << "[a]\r\n"
      << "  ;uwaga = klucz\r\n"
      << "; komentarz\r\n"
      << "x  =  1 \r\n"
      << "zgubiona linia\r\n"
      << "[b]\r\n"
      << "y=2";
  INI_FILE ini = INI_FILE::INIFILE("C:\\R.INI");
  ASSERT_EQ(ini.SECTIONS(), 3);
  EXPECT_EQ(ini.SECNAME(1), "a");
  EXPECT_EQ(ini.entries[1].kind, INI_FILE::Entry::Comment);
  EXPECT_EQ(ini.SECNAME(2), "; komentarz");
  ASSERT_EQ(ini.PARAMS(1), 2);
  EXPECT_EQ(ini.PARNAM(1, 1), ";uwaga");
  EXPECT_EQ(ini.PVALUE(1, 1), "klucz");
  EXPECT_EQ(ini.PARNAM(1, 2), "x");
  EXPECT_EQ(ini.PVALUE(1, 2), "1");
  EXPECT_EQ(ini.GETVALUE("b", "y"), "2");
  EXPECT_EQ(ini.GETVALUE("", "top", "none"), "none");
  EXPECT_EQ(ini.WRITE(), 0);
}

TEST_F(IniFileObject, LineAcrossThe64000ByteBoundaryIsOneLine) {
  fs::create_directories(root / "C");
  std::string bytes = "[s]\r\n";
  while (bytes.size() < 63990) bytes += "; wypelnienie\r\n";
  const size_t before = bytes.size();
  bytes += "klucz = wartosc przez granice\r\n";
  ASSERT_LT(before, 64000u);
  ASSERT_GT(bytes.size(), 64000u);
  std::ofstream(file("B.INI"), std::ios::binary) << bytes;
  INI_FILE ini = INI_FILE::INIFILE("C:\\B.INI");
  EXPECT_EQ(ini.GETVALUE("s", "klucz"), "wartosc przez granice");
}

TEST_F(IniFileObject, FailedSaveLeavesTheOldFileWhole) {
  fs::create_directories(root / "C");
  const std::string old = "\r\n[formularze]\r\n\tcount = 1\r\n";
  std::ofstream(file("OLD.DTA"), std::ios::binary) << old;
  INI_FILE ini = INI_FILE::INIFILE("C:\\OLD.DTA", 1);
  ASSERT_TRUE(ini.ISOPEN());
  EXPECT_EQ(ini.WRITE(), 1);
  ini.SETVALUE("form_1", "P11", std::string(4000, 'x'));

  struct rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool saved_ok = ini.CLOSE();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_handler);

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(test_files::file_bytes(file("OLD.DTA")), old);
  size_t files_in_dir = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(root / "C")) ++files_in_dir;
  EXPECT_EQ(files_in_dir, 2u);  // TQ and the file: no temporary left
}

TEST_F(IniFileObject, MissingFileInReadModeIsNotCreated) {
  INI_FILE ini = INI_FILE::INIFILE("C:\\BRAK.INI");
  EXPECT_FALSE(ini.ISOPEN());
  EXPECT_EQ(ini.ERROR(), 2);
  EXPECT_FALSE(fs::exists(file("BRAK.INI")));
  EXPECT_EQ(ini.GETVALUE("a", "b", "d"), "d");
}

}  // namespace
}  // namespace kpr
