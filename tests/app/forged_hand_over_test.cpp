// The attack on the launcher's hand-over, run as an attacker would: the
// session key and a stored user record claiming every right written into
// the registry folder (which any operating-system user of the installation
// can write), and the flag piped into the module. The module must ask who
// logs in.
#include <gtest/gtest.h>

#include <string>

#include "framework/settings/typed_value_text.h"
#include "framework/users/users.h"
#include "platform/text/registry_store.h"
#include "tests/app/terminal.h"

using kpr::testing::DemoDirectory;
using kpr::testing::Terminal;

TEST(ForgedHandOver, AFlagPipedInWithAForgedSessionLogsNobodyIn) {
  using namespace kpr;
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux missing";
  DemoDirectory demo("kpr_forged");
  ASSERT_TRUE(demo.installed());
  const std::string flag = "2026010112:00:00";
  const std::string session = "HKCU\\SOFTWARE\\WINVANT\\SHELL" + flag;
  registry::set_store_dir((demo.path() / "REGISTRY").string());
  ASSERT_EQ(registry::write_value(session, "SHELL", {registry::Value::Number, {}, 1}), registry::kOk);
  Value admin = default_user_record();
  at_ref(admin, ur::Number) = Value(" 0");
  at_ref(admin, ur::Ident) = Value("ADMIN");
  at_ref(admin, ur::Rights) = Value(std::string(25, '0'));
  ASSERT_EQ(registry::write_text(session + "\\USERS", "DATA", A2S(admin)), registry::kOk);
  registry::set_store_dir("");
  {
    Terminal t(demo.path(), "printf 'WIN_VANT_IF" + flag + "' | " KPR_BIN, "kpr_forged");
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Brak drukarek zainstalowanych w systemie.")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Podaj identyfikator użytkownika")) << t.screen();
    EXPECT_EQ(t.screen().find("Inicjacja systemu"), std::string::npos) << t.screen();
    t.keys("Escape");
    EXPECT_NE(t.exit_code(), -1);  // ended, nobody logged in
  }
}
