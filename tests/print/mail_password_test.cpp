// The stored forms of the mail password: sealed with the user's key file,
// the older scramble read back, and a value of another user's key read as
// the empty password.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "framework/settings/typed_value_text.h"
#include "print/mail/mail_password.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;

class MailPassword : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kpr_mailpw_XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", (dir / "a").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(MailPassword, SealedFormTurnsBackAndHidesThePassword) {
  std::string stored = CODEPASSWD("Tajne#Haslo1");
  EXPECT_TRUE(stored.starts_with(kSealedPasswordMark));
  EXPECT_EQ(stored.find("Tajne"), std::string::npos);
  EXPECT_EQ(CODEPASSWD(stored), "Tajne#Haslo1");
  // The typed value text of the parameter store keeps it intact.
  Value list = Value::array();
  list.arr().push_back(Value(stored));
  EXPECT_EQ(S2A(A2S(list)).arr().at(0).text(), stored);

  struct stat st {};
  ASSERT_EQ(::stat(mail_key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Another operating-system user has another key: the value opens empty.
  ::setenv("XDG_CONFIG_HOME", (dir / "b").c_str(), 1);
  EXPECT_EQ(CODEPASSWD(stored), "");
  EXPECT_FALSE(fs::exists(mail_key_file()));
}

TEST_F(MailPassword, StoredForms) {
  struct Case {
    std::string stored, plain;
  } cases[] = {
      {scramble_password("stare haslo"), "stare haslo"},       // older scramble
      {DBLCODEPASSWD(DBLCODEPASSWD(scramble_password("x1"))), "x1"},
      {"", ""},                                              // nothing stored
      {std::string(kSealedPasswordMark) + "zepsute!!", ""},  // damaged sealed text
  };
  for (const Case& c : cases) EXPECT_EQ(open_password(c.stored), c.plain) << c.stored;
  EXPECT_EQ(CODEPASSWD(""), "");
  EXPECT_NE(DBLCODEPASSWD(scramble_password("x1")), scramble_password("x1"));
}

}  // namespace
}  // namespace kpr
