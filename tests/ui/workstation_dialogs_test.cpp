// The workstation's dialogs ("A 6 Parametry dodatkowe" and the mouse
// dialog) on the in-memory console, with the real forms and message box.
#include <gmock/gmock.h>

#include "framework/module_identity.h"
#include "framework/settings/workstation_settings.h"
#include "platform/core/cp852.h"
#include "platform/text/paths.h"
#include "tests/framework/framework_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "ui/forms.h"
#include "ui/ui_functions.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct WorkstationDialogs : testing_support::FrameworkFixture {
  std::unique_ptr<Console> previous;
  testing::ProbeConsole* con = nullptr;
  int module_before = 0;

  void SetUp() override {
    auto c = std::make_unique<testing::ProbeConsole>();
    con = c.get();
    previous = install_console(std::move(c));
    colour_roles() = default_colour_roles();
    build_colour_strings();
    register_ui_functions();
    register_form_functions();
    functions::add("MYALERT", [](std::span<Value> a) -> Value { return MYALERT_fn(a); });
    module_before = USER_SYSTEM();
    USER_SYSTEM(15);
    CZYT_DOD_PAR();
    vars::set("PRNBELL", 1);
    vars::set("PRNPRZER", 2);
    vars::set("PRNTF", 5);
    vars::set("PRNTR", 5);
    vars::set("FLAGMTEWID", false);
  }
  void TearDown() override {
    USER_SYSTEM(module_before);
    install_console(std::move(previous));
  }
  bool saved() const { return paths::find_existing(std::string(kWorkstationFile)).has_value(); }
};

TEST_F(WorkstationDialogs, AdditionalParametersAreShownChangedAndSaved) {
  // The beeps field is one digit wide: "3" fills it and moves on; "10"
  // fills the pause; PgDn confirms.
  con->script_keys({'3', '1', '0', key::PgDn});
  SETUPN();
  const std::string form = con->shown_with("Podaj parametry dodatkowe");
  ASSERT_FALSE(form.empty());
  EXPECT_THAT(form, HasSubstr("Ilość sygnałów po błędzie  1"));
  EXPECT_THAT(form, HasSubstr("Długość przerwy po błędzie  2 s."));
  EXPECT_THAT(form, HasSubstr("Czas oczekiwania na zbiór   5 s."));
  EXPECT_THAT(form, HasSubstr("Czas oczekiwania na rekord  5 s."));
  EXPECT_THAT(form, HasSubstr("[OK]"));
  EXPECT_THAT(form, Not(HasSubstr("Ewidencje")));  // only modules 3, 4 and 13
  EXPECT_EQ(vars::get("PRNBELL").number(), 3);
  EXPECT_EQ(vars::get("PRNPRZER").number(), 10);
  EXPECT_EQ(vars::get("PRNTF").number(), 5);
  ASSERT_TRUE(saved());
  // A new start on this workstation reads them back.
  vars::reset();
  CZYT_DOD_PAR();
  EXPECT_EQ(vars::get("PRNBELL").number(), 3);
  EXPECT_EQ(vars::get("PRNPRZER").number(), 10);
}

TEST_F(WorkstationDialogs, EscLeavesTheSettingsAndTheFileAlone) {
  con->script_keys({'7', key::Esc});
  SETUPN();
  EXPECT_EQ(vars::get("PRNBELL").number(), 1);
  EXPECT_FALSE(saved());
}

TEST_F(WorkstationDialogs, ModulesWithRegisterWindowsAlsoAskForThem) {
  USER_SYSTEM(3);
  // Four fields, then the check box: Space turns it on.
  con->script_keys({key::Down, key::Down, key::Down, key::Down, key::Space, key::PgDn});
  SETUPN();
  EXPECT_THAT(con->shown_with("Podaj parametry dodatkowe"), HasSubstr("Ewidencje wielowątkowe [ ]"));
  EXPECT_TRUE(vars::get("FLAGMTEWID").logical());
}

TEST_F(WorkstationDialogs, MouseDialogMakesTheRightButtonTheActiveOne) {
  // The static text is passed over: the cursor starts on " Lewy: ".
  con->script_keys({key::Down, key::Space, key::Down, key::Space, key::PgDn});
  SETMOUSEPAR();
  const std::string form = con->shown_with("Parametry obsługi myszki");
  ASSERT_FALSE(form.empty());
  EXPECT_THAT(form, HasSubstr("Aktywny przycisk myszki"));
  EXPECT_THAT(form, HasSubstr(" Lewy: (*)"));
  EXPECT_THAT(form, HasSubstr("Prawy: ( )"));
  EXPECT_THAT(form, HasSubstr("Obsługa ruchu myszki: [X]"));
  EXPECT_EQ(vars::get("DODMOUSEBTN").number(), 1005);
  EXPECT_EQ(vars::get("DODMOUSEBTNREV").number(), 1003);
  EXPECT_EQ(vars::get("DODMOUSEDBL").number(), 1007);
  EXPECT_FALSE(vars::get("DODMOUSEMOVE").logical());
  EXPECT_TRUE(saved());
}

}  // namespace
}  // namespace kpr
