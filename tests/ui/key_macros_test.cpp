#include <gmock/gmock.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "framework/module_identity.h"
#include "platform/core/builtins.h"
#include "platform/expr/expr.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "tests/outside_witness.h"
#include "tests/ui/ui_fixture.h"
#include "ui/help/help_editor.h"
#include "ui/help/key_macros.h"
#include "ui/ui_functions.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::ContainsRegex;

class KeyMacrosTest : public testing::ScratchRootTest {
 protected:
  void SetUp() override {
    ScratchRootTest::SetUp();
    // The macro file lives in the current directory.
    saved_cwd_ = fs::current_path();
    fs::current_path(root_ / "C");
    register_core_functions();
    expr::register_functions();
    register_ui_functions();
    register_macro_functions();
    reset_module_identity();
    GCFGNS("QevKPR");
  }
  void TearDown() override {
    ZER_DEF_KLAW();
    fs::current_path(saved_cwd_);
    reset_module_identity();
    ScratchRootTest::TearDown();
  }
  // The macro file as the family writes it, in C:\.
  void write_macro_file(std::vector<mem::Variable> vars) {
    std::string image;
    ASSERT_TRUE(mem::serialize(vars, image));
    FILE* f = std::fopen((root_ / "C" / PATHDEF()).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  // What pressing the key types: the binding runs as a widget loop runs
  // it, and the keys it queued are read back.
  std::string typed_by(int code) {
    con->script(Event::key(code));
    Event e = con->wait(0);
    EXPECT_EQ(e.code, code);
    con->run_key_binding(e);
    std::string out;
    while (con->queued()) out += char(con->inkey(0));
    return out;
  }
  static Value file() { return Value("\\" + PATHDEF()); }

  fs::path saved_cwd_;
};

TEST_F(KeyMacrosTest, MacroFileIsNamedAfterTheModule) { EXPECT_EQ(PATHDEF(), "QevKPRDE.MEM"); }

TEST_F(KeyMacrosTest, ThreeLetterDefinitionTypesThreeLetters) {
  write_macro_file({{"DEFMEM2", Value("abc")}});
  READTKLAW(file());
  CZYT_DEF_KLAW();
  EXPECT_EQ(typed_by(key::F2), "abc");
  EXPECT_EQ(at(vars::get("TKLAWSTRING"), 2).text(), "abc");
  // Through a field: the entry box runs the binding and the field gets it.
  std::vector<EntryField> fields(1);
  fields[0].value = std::string(10, ' ');
  con->script({Event::key(key::F2), Event::key(key::PgDn)});
  EXPECT_TRUE(entry_box("Pole", fields));
  EXPECT_EQ(fields[0].value, "abc       ");
}

TEST_F(KeyMacrosTest, BlockDefinitionTypesTheDate) {
  write_macro_file({{"DEFMEM3", Value("{|| DTOC(DATE())}")}, {"DEFMEM12", Value("{nie blok}")}});
  READTKLAW(file());
  CZYT_DEF_KLAW();
  EXPECT_EQ(typed_by(key::F3), dtoc(today()));
  // Braces that do not make a block are typed as they stand.
  EXPECT_EQ(typed_by(key::F12), "{nie blok}");
}

TEST_F(KeyMacrosTest, TheMacroFileSetsOnlyTheElevenDefinitions) {
  vars::declare_public("DIRINST") = Value("\\TQ\\INSTAL\\");
  write_macro_file({{"DEFMEM4", Value("x")}, {"DIRINST", Value("Z:\\OBCY\\")}, {"DEFMEM13", Value("y")}, {"OBCA", Value(1)}});
  READTKLAW(file());
  EXPECT_EQ(at(vars::get("TKLAWSTRING"), 4).text(), "x");
  EXPECT_EQ(vars::get("DIRINST").text(), "\\TQ\\INSTAL\\");
  EXPECT_FALSE(vars::exists("DEFMEM13"));
  EXPECT_FALSE(vars::exists("OBCA"));
}

// The macro file lies in the start directory, which others can write: a
// definition that would run without end, or assign, must neither hold up
// the start nor do anything when its key is pressed.
TEST_F(KeyMacrosTest, AHostileMacroFileEndsWithinItsBudget) {
  const std::string twice = "{|b,n| IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),1)}";
  const std::string endless = "EVAL(" + twice + ", " + twice + ", 40)";
  vars::declare_public("MEMX") = Value("stare");
  write_macro_file({{"DEFMEM2", Value("{" + endless + "}")},
                    {"DEFMEM3", Value("{|| " + endless + "}")},
                    {"DEFMEM4", Value("{|| MEMX := 'zmienione'}")},
                    {"DEFMEM5", Value("{|| DTOC(DATE())}")}});
  const std::string failure = testing::in_bounded_child(
      [&] {
        const rlimit cpu{10, 10};
        ::setrlimit(RLIMIT_CPU, &cpu);
        READTKLAW(file());
        CZYT_DEF_KLAW();
        // Loaded: the first types itself as written, the endless block
        // stops at its budget with the message, the assignment is refused.
        if (typed_by(key::F2) != "{" + endless + "}") return false;
        con->script({Event::key(key::F3), Event::key(key::Enter)});  // Enter closes the message
        const Event f3 = con->wait(0);
        con->run_key_binding(f3);
        if (con->queued()) return false;
        if (con->shown_with("Obliczanie wyrażenia trwa zbyt długo").empty()) return false;
        (void)typed_by(key::F4);
        return vars::get("MEMX").text() == "stare" && typed_by(key::F5) == dtoc(today());
      },
      size_t(512) << 20, 60);
  EXPECT_EQ(failure, "");
}

TEST_F(KeyMacrosTest, MissingFileLeavesEveryDefinitionEmpty) {
  vars::set("DEFMEM5", Value("stare"));
  READTKLAW(file());
  CZYT_DEF_KLAW();
  for (int n = 2; n <= 12; ++n) EXPECT_EQ(at(vars::get("TKLAWSTRING"), size_t(n)).text(), "") << n;
  EXPECT_EQ(vars::get("DEFMEM5").text(), "");
  EXPECT_EQ(typed_by(key::F2), "");
}

TEST_F(KeyMacrosTest, BindingsComeAndGoForRegisterScreens) {
  write_macro_file({{"DEFMEM11", Value("xy")}});
  READTKLAW(file());
  CZYT_DEF_KLAW();
  EXPECT_EQ(macro_key_code(11), -40);
  EXPECT_EQ(typed_by(key::F11), "xy");
  ZER_DEF_KLAW();
  EXPECT_TRUE(con->key_binding(key::F11).is_nil());
  EXPECT_EQ(typed_by(key::F11), "");
  CZYT_DEF_KLAW();
  EXPECT_EQ(typed_by(key::F11), "xy");
}

TEST_F(KeyMacrosTest, SavedDefinitionsReadBack) {
  create_macro_lists();
  Value strings = vars::get("TKLAWSTRING");
  at_ref(strings, 4) = std::string("zapis");
  at_ref(strings, 10) = std::string("{|| \"X\"}");
  ASSERT_TRUE(SAVETKLAW(file()));
  vars::reset();
  READTKLAW(file());
  EXPECT_EQ(at(vars::get("TKLAWSTRING"), 4).text(), "zapis");
  CZYT_DEF_KLAW();
  EXPECT_EQ(typed_by(key::F10), "X");
}

TEST_F(KeyMacrosTest, DefinitionDialogCompilesAndSavesOnOk) {
  READTKLAW(file());
  CZYT_DEF_KLAW();
  // The F2 field gets a definition, OK with PgDn.
  con->script_text("qwe");
  con->script_keys({key::PgDn});
  DEFF();
  EXPECT_THAT(con->shown.front(), HasSubstr("Podaj definicje klawiszy funkcyjnych:"));
  // F9's field empty up to the box's edge.
  EXPECT_THAT(con->shown.front(), ContainsRegex(" F9: *│\n"));
  EXPECT_THAT(con->shown.front(), HasSubstr("F12:"));
  EXPECT_EQ(typed_by(key::F2), "qwe");
  vars::reset();
  READTKLAW(file());
  EXPECT_EQ(at(vars::get("TKLAWSTRING"), 2).text(), "qwe");
}

TEST_F(KeyMacrosTest, DefinitionDialogEscKeepsTheEditsUnsaved) {
  READTKLAW(file());
  // The F2 field is left with Down (its value assigned), then Esc.
  con->script_text("{|| 1}");
  con->script_keys({key::Down, key::Esc});
  DEFF();
  EXPECT_EQ(at(vars::get("TKLAWSTRING"), 2).text(), "{|| 1}");
  EXPECT_FALSE(fs::exists(root_ / "C" / PATHDEF()));
}

}  // namespace
}  // namespace kpr
