// The installation's own files and folders put in place by someone who can
// write the shared installation: the registry store, one of its roots or
// its lock a link to another place, and the installation's secret a link,
// a FIFO, a device or of the wrong length. The login goes on or gives the
// program's message; nothing outside is written, and the memory stays
// bounded.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "framework/settings/ini_file.h"
#include "framework/settings/parameter_store.h"
#include "tests/framework/login/login_fixture.h"
#include "tests/outside_witness.h"

namespace kpr::testing {
namespace {

class InstallationLinks : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    // Every box is recorded and answered at once: what matters here is
    // what was said and what was written, not the keys.
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      alerts.push_back(arg(a, 1).is_text() ? cp::to_utf8(arg(a, 1).text()) : std::string());
      return Value(1);
    });
  }
  OutsideWitness outside;
};

TEST_F(InstallationLinks, TheRegistryIsNeverWrittenThroughALinkLeadingOut) {
  make_users();
  const fs::path store = root / "REGISTRY";
  const struct {
    const char* what;
    std::function<void()> lay;
  } cases[] = {
      {"the store folder", [&] { fs::create_symlink(outside.dir(), store); }},
      {"the machine's root",
       [&] {
         fs::create_directories(store);
         fs::create_symlink(outside.dir(), store / "HKLM");
       }},
      {"the lock of the machine's root",
       [&] {
         fs::create_directories(store / "HKLM");
         fs::create_symlink(outside.dir() / "lock", store / "HKLM" / ".lock");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(store);
    c.lay();
    // Logging in writes the registry (the logged-user marks); it is
    // refused there, and the login itself goes on.
    EXPECT_EQ(registry::write_text("HKLM\\SOFTWARE\\WINVANT", "X", "y"), registry::kAccessDenied);
    EXPECT_EQ(registry::create_key("HKLM\\SOFTWARE\\WINVANT\\SHELL"), registry::kAccessDenied);
    EXPECT_NO_THROW(UZYTKOWNIK(false, Value(15), "", Value("ADAM"), Value("")));
    table::close_all();
    reset_users();
    EXPECT_TRUE(outside.untouched()) << outside.changes();
  }
}

TEST_F(InstallationLinks, ASecretThatIsNoPlainFileOfThirtyTwoBytesStopsTheLogin) {
  make_users();
  const fs::path secret = install / "UZYTK.SOL";
  std::ofstream(outside.dir() / "secret", std::ios::binary) << std::string(32, 's');
  outside.settle();
  const struct {
    const char* what;
    std::function<void()> lay;
  } cases[] = {
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", secret); }},
      {"a link to a secret outside", [&] { fs::create_symlink(outside.dir() / "secret", secret); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(secret.c_str(), 0640), 0); }},
      {"31 bytes", [&] { std::ofstream(secret, std::ios::binary) << std::string(31, 's'); }},
      {"33 bytes", [&] { std::ofstream(secret, std::ios::binary) << std::string(33, 's'); }},
      {"a file made 300 MB long",
       [&] {
         std::ofstream(secret, std::ios::binary) << std::string(32, 's');
         fs::resize_file(secret, uintmax_t(300) << 20);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(secret);
    c.lay();
    const std::string ended = in_bounded_child([this] {
      const bool refused = installation_secret().empty() && installation_secret_state() == SecretState::Damaged &&
                           !UZYTKOWNIK(false, Value(15), "", Value("EWA"), Value("tajne"));
      return refused && saw("Klucz instalacji UZYTK.SOL jest uszkodzony!") && saw("kpr_demo --force");
    });
    EXPECT_EQ(ended, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
  }
  // No secret at all is an older installation: its logins go on.
  fs::remove(secret);
  EXPECT_EQ(installation_secret_state(), SecretState::None);
  std::ofstream(secret, std::ios::binary) << std::string(32, 's');
  EXPECT_EQ(installation_secret_state(), SecretState::Good);
  EXPECT_EQ(installation_secret(), std::string(32, 's'));
}

TEST_F(InstallationLinks, FilesReadFromTheInstallationAreNotReadThroughALink) {
  std::ofstream(outside.dir() / "foreign.ini") << "[SYSTEM]\r\nMEMX=C1 z\r\n";
  std::ofstream(outside.dir() / "foreign.cfg") << A2S(make_array({Value(7), Value(9)}));
  outside.settle();
  fs::create_symlink(outside.dir() / "foreign.ini", install / "WPARVAL.INI");
  fs::create_symlink(outside.dir() / "foreign.cfg", work / "LAST_015.CFG");
  fs::create_symlink(outside.dir() / "foreign.cfg", work / "LAST_ID.CFG");
  fs::create_symlink(outside.dir(), work / "ZEWN");
  // The parameter store reads nothing of the foreign file.
  auto ini = TIniFile::New(std::string(kParameterValueFile));
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->ReadString("SYSTEM", "MEMX", "brak"), "brak");
  // The last choice of a data set is not taken from it.
  int branch = 1, set = 2;
  SETDCOLD(false, branch, set);
  EXPECT_EQ(branch, 1);
  EXPECT_EQ(set, 2);
  Value read;
  EXPECT_FALSE(READARRAY("LAST_015.CFG", read));
  // Files written into a folder that is a link are refused.
  EXPECT_FALSE(WRITEARRAY("ZEWN\\LAST.CFG", make_array({Value(1)})));
  TIniFile f = TIniFile::FromBytes("ZEWN\\X.INI", "");
  f.WriteString("A", "B", "C");
  EXPECT_FALSE(f.UpdateFile());
  EXPECT_TRUE(outside.untouched()) << outside.changes();
}

}  // namespace
}  // namespace kpr::testing
