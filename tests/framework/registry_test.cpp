#include "framework/settings/registry.h"

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/text/registry_store.h"

using namespace kpr;

namespace {

struct RegistryWrappers : ::testing::Test {
  std::filesystem::path dir;
  std::vector<std::string> shown;
  RegistryWrappers() {
    char tmpl[] = "/tmp/kpr_reg_XXXXXX";
    dir = ::mkdtemp(tmpl);
    registry::set_store_dir(dir.string());
    functions::add("MYALERT", [this](std::span<Value> a) {
      shown.push_back(arg(a, 1).text());
      return Value(1);
    });
  }
  ~RegistryWrappers() override {
    functions::add("MYALERT", [](std::span<Value>) { return Value(0); });
    registry::set_store_dir("");
    std::filesystem::remove_all(dir);
  }
};

const std::string kVant = "HKCU\\SOFTWARE\\WINVANT";

}  // namespace

TEST_F(RegistryWrappers, EmptyKeysAndCounts) {
  EXPECT_TRUE(WIN_REGKEYEMPTY(kVant));  // cannot be opened
  EXPECT_FALSE(WIN_REGKEYEXIST(kVant));
  EXPECT_EQ(WIN_REGCOUNTKEYS(kVant), 0);
  EXPECT_EQ(SDREGCOUNTKEYS(kVant), -1);
  registry::create_key(kVant + "\\WINDOWS");
  EXPECT_TRUE(WIN_REGKEYEXIST(kVant));
  EXPECT_FALSE(WIN_REGKEYEMPTY(kVant));
  EXPECT_TRUE(WIN_REGKEYEMPTY(kVant + "\\WINDOWS"));
  registry::write_text(kVant + "\\WINDOWS", "Qev KPR", "x");
  EXPECT_FALSE(WIN_REGKEYEMPTY(kVant + "\\WINDOWS"));
  EXPECT_EQ(WIN_REGCOUNTKEYS(kVant), 1);
  EXPECT_EQ(WIN_REGCOUNTVALUES(kVant + "\\WINDOWS"), 1);
  EXPECT_EQ(SDREGCOUNTVALUES(kVant + "\\WINDOWS"), 1);
  std::string name = "?";
  EXPECT_EQ(WIN_REGENUMVALUE(kVant + "\\WINDOWS", 0, name), 0);
  EXPECT_EQ(name, "Qev KPR");
  EXPECT_EQ(WIN_REGENUMKEY(kVant, 1, name), 259);
  EXPECT_EQ(name, "Qev KPR");
  EXPECT_TRUE(shown.empty());  // the end of an enumeration is no failure
}

TEST_F(RegistryWrappers, DeletesAndTheMessageOnFailure) {
  std::string user = kVant + "\\SHELL\\USERS\\JAN";
  registry::write_text(user, "15-10:00", "1");
  EXPECT_TRUE(WIN_REGDELVALUE(user + "\\15-10:00"));
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(WIN_REGDELETEKEY(kVant + "\\SHELL"));  // has subkeys
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], registry_rights_message(2));
  EXPECT_TRUE(WIN_REGDELETEKEY(user));
  EXPECT_TRUE(WIN_REGCLEARKEY(kVant + "\\SHELL"));
  EXPECT_FALSE(WIN_REGKEYEXIST(kVant + "\\SHELL"));
  EXPECT_TRUE(WIN_REGCLEARKEY(kVant + "\\SHELL"));         // already gone
  EXPECT_TRUE(WIN_REGCLEARKEY("HKCU\\BRAK\\NIC\\PRINTERS"));  // parent missing
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(RegistryWrappers, RightsMessageByThe64BitFlag) {
  std::string head(
      "Wystąpił błąd podczas próby zapisu do rejestru.;Proszę sprawdzić i ewentualnie skorygować uprawnienia;"
      "użytkownika do klucza:;"_cp);
  EXPECT_EQ(registry_rights_message(1),
            head + "HKCU\\Software\\Classes\\VirtualStore\\MACHINE\\Software\\Wow6432Node\\WINVANT\\");
  EXPECT_EQ(registry_rights_message(2), head + "HKLM\\Software\\WINVANT\\");
  EXPECT_EQ(registry_rights_message(0),
            head + std::string("HKLM\\Software\\WINVANT\\ (dla systemów 32-bitowych) lub;"_cp) +
                "HKCU\\Software\\Classes\\VirtualStore\\MACHINE\\Software\\Wow6432Node\\WINVANT\\" +
                std::string(" (dla systemów 64-bitowych)"_cp));
  const FunctionEntry* before = functions::find("GETARCHOS");
  NativeFn previous = before ? before->fn : NativeFn([](std::span<Value>) { return Value(2); });
  functions::add("GETARCHOS", [](std::span<Value>) { return Value(1); });
  EXPECT_FALSE(CHKREGRESULT(false));
  functions::add("GETARCHOS", previous);
  EXPECT_TRUE(CHKREGRESULT(true));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], registry_rights_message(1));
}

TEST_F(RegistryWrappers, ClearingSessionsThatDidNotEnd) {
  std::string current = "2024010510:00:00";  // the launcher's 16-character instance flag
  for (std::string s : {std::string("SHELL2024010108:00:00"), "SHELL" + current, std::string("shell2024010209:00:00"),
                        std::string("WINDOWS")})
    registry::write_text(kVant + "\\" + s, "SHELL", "1");
  EXPECT_EQ(WIN_REGCLEARVANTKEY(kVant, current, "SHELL"), 2);
  auto left = registry::subkeys(kVant);
  EXPECT_EQ(left, (std::vector<std::string>{"SHELL" + current, "WINDOWS"}));
}

TEST_F(RegistryWrappers, OpenKeyPrimitives) {
  registry::write_text(kVant + "\\PRINTERS", "", "lista");
  registry::write_text(kVant + "\\A\\B", "v", "1");
  std::string name;
  EXPECT_EQ(SDREGENUMKEYEX(kVant, 0, name), 0);
  EXPECT_EQ(name, "A");
  EXPECT_FALSE(SDREGDELETEKEY(kVant, "A"));
  EXPECT_TRUE(SDREGCLEARKEY(kVant, "a"));
  EXPECT_TRUE(SDREGDELETEVALUE(kVant + "\\PRINTERS", ""));
  EXPECT_FALSE(SDREGDELETEVALUE(kVant + "\\PRINTERS", ""));
  EXPECT_TRUE(SDREGDELETEKEY(kVant, "PRINTERS"));
  EXPECT_EQ(SDREGCOUNTKEYS(kVant), 0);
  EXPECT_TRUE(shown.empty());
}
