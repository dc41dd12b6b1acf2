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
#include "tests/stack_limits.h"
#include "tests/ui/ui_fixture.h"
#include "ui/help/help_editor.h"
#include "ui/help/key_macros.h"
#include "ui/registers/search_dialog.h"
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
        auto fails = [](const char* what) {
          std::fprintf(stderr, "failed: %s\n", what);
          return false;
        };
        if (typed_by(key::F2) != "{" + endless + "}") return fails("F2 types the definition as written");
        // Enter closes the message: it comes once the message waits for it,
        // never as a key typed ahead while the block runs, which the
        // evaluation's look for Esc takes in (on a loaded machine) and the
        // box then closes on before it waits.
        con->script(Event::key(key::F3));
        const Event f3 = con->wait(0);
        con->script_pause(0.01);
        con->script(Event::key(key::Enter));
        con->take_typed(key::Esc);  // the look for Esc, as a slow evaluation makes it
        con->run_key_binding(f3);
        if (con->queued()) return fails("the message took its Enter");
        if (con->shown_with("Obliczanie wyrażenia trwa zbyt długo").empty()) return fails("the budget's message");
        (void)typed_by(key::F4);
        if (vars::get("MEMX").text() != "stare") return fails("the assignment refused");
        const std::string f5 = typed_by(key::F5);
        if (f5 != dtoc(today())) {
          std::fprintf(stderr, "F5 typed \"%s\"\n", f5.c_str());
          return fails("F5 types the date");
        }
        return true;
      },
      size_t(512) << 20, 60);
  EXPECT_EQ(failure, "");
}

// A block that calls itself `levels` deep through EVAL, each level running
// a body `width` operators deep before it goes on.
std::string deep_block_call(int levels, int width) {
  std::string body = "IIF(n>0, EVAL(b,b,n-1)";
  for (int i = 0; i < width; ++i) body += "-1";
  const std::string block = "{|b,n| " + body + ", 0)}";
  return "EVAL(" + block + ", " + block + ", " + std::to_string(levels) + ")";
}

// A start reading a macro file whose definitions would take more stack
// than the thread has: the definitions run at the start end in the
// budget's error (and type themselves as written), the one run by its key
// ends with the budget's message, and nothing dies of its stack, be it the
// main thread's or a small one of another thread, at the usual stack limit
// or a lowered one.
TEST_F(KeyMacrosTest, AMacroFileDeeperThanTheStackEndsInTheBudgetsError) {
  struct Row {
    const char* attack;
    int levels, width;
  } rows[] = {
      {"a block calling itself 50 deep, 900 operators wide", 50, 900},
      {"399 levels of a body 100 wide", 399, 100},
      {"399 levels of a body 900 wide", 399, 900},
  };
  auto start = [&](const Row& r) {
    const std::string deep = deep_block_call(r.levels, r.width);
    write_macro_file({{"DEFMEM2", Value("{" + deep + "}")}, {"DEFMEM3", Value("{|| " + deep + "}")},
                      {"DEFMEM5", Value("{|| DTOC(DATE())}")}});
    return [this, deep] {
      READTKLAW(file());
      CZYT_DEF_KLAW();
      if (typed_by(key::F2) != "{" + deep + "}") return false;
      // Enter closes the message once it waits, as in the test above.
      con->script(Event::key(key::F3));
      const Event f3 = con->wait(0);
      con->script_pause(0.01);
      con->script(Event::key(key::Enter));
      con->take_typed(key::Esc);
      con->run_key_binding(f3);
      if (con->queued() || con->shown_with("Obliczanie wyrażenia trwa zbyt długo").empty()) return false;
      return typed_by(key::F5) == dtoc(today());
    };
  };
  if (testing::lowered_stack_run()) {
    EXPECT_EQ(testing::stack_limit(), size_t(1) << 20);
    for (const Row& r : rows) {
      SCOPED_TRACE(r.attack);
      EXPECT_TRUE(start(r)());
    }
    return;
  }
  for (const Row& r : rows) {
    for (const char* stack : {"the main thread", "a thread of 256 KB"}) {
      SCOPED_TRACE(std::string(r.attack) + " on " + stack);
      testing::OutsideWitness outside;
      const std::function<bool()> run = start(r);
      const bool own_thread = stack[0] == 'a';
      const std::string failure = testing::in_bounded_child(
          [&] {
            const rlimit cpu{10, 10};
            ::setrlimit(RLIMIT_CPU, &cpu);
            return own_thread ? testing::on_thread_with_stack(size_t(256) << 10, run) : run();
          },
          size_t(512) << 20, 60);
      EXPECT_EQ(failure, "");
      EXPECT_TRUE(outside.untouched()) << outside.changes();
    }
  }
  SCOPED_TRACE("the main thread with its stack limit lowered to 1 MB");
  testing::OutsideWitness outside;
  EXPECT_EQ(testing::in_process_with_lowered_stack(size_t(1) << 20), "");
  EXPECT_TRUE(outside.untouched()) << outside.changes();
}

// Numbers cost their steps: eleven definitions of 59 KB, each a doubling
// block whose leaf adds up 33 chains of 900 ones, no longer hold the start
// up (each ends at its budget, well within the processor time), and Esc
// typed behind other keys stops one whose budget would not end it, the
// other keys staying, in order, for what comes after.
TEST_F(KeyMacrosTest, DefinitionsOfManyAdditionsEndWithinTheirBudget) {
  std::string ones = "1";
  for (int i = 1; i < 900; ++i) ones += "+1";
  std::string leaf = "LEN({" + ones;
  for (int i = 1; i < 33; ++i) leaf += ", " + ones;
  leaf += "})";
  const std::string twice = "{|b,n,c| IIF(n>0, EVAL(b,b,n-1,c)+EVAL(b,b,n-1,c), EVAL(c))}";
  const std::string doubling = "EVAL(" + twice + ", " + twice + ", 40, {|| " + leaf + "})";
  ASSERT_GT(doubling.size(), size_t(59000));
  for (const bool esc : {false, true}) {
    SCOPED_TRACE(esc ? "Esc typed behind other keys, the budget lifted" : "the budget");
    // With the budget lifted only Esc ends a definition: one is enough.
    std::vector<mem::Variable> definitions;
    for (int n = 2; n <= (esc ? 2 : 12); ++n)
      definitions.push_back({"DEFMEM" + std::to_string(n), Value("{" + doubling + "}")});
    write_macro_file(definitions);
    testing::OutsideWitness outside;
    const std::string failure = testing::in_bounded_child(
        [&] {
          const rlimit cpu{10, 10};  // a few seconds of processor time
          ::setrlimit(RLIMIT_CPU, &cpu);
          if (esc) {
            expr::set_step_budget(uint64_t(1) << 60);
            con->script_text("ab");
            con->script_keys({key::Esc});
            con->script_text("c");
          }
          READTKLAW(file());
          CZYT_DEF_KLAW();
          if (esc) {
            std::string left;
            while (con->next_key(Input::Keys)) left += char(con->inkey(0));
            if (left != "abc") {
              std::fprintf(stderr, "keys left [%s]\n", left.c_str());
              return false;
            }
            return true;
          }
          return typed_by(key::F2) == "{" + doubling + "}" && typed_by(key::F12) == "{" + doubling + "}";
        },
        size_t(512) << 20, 60);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
  }
}

// Eleven definitions of 233 bytes, each a doubling block whose leaves
// search a text of a megabyte backwards a dozen times for what it does not
// hold, do not hold the start up: they run on one budget together (each
// on its own would take the processor for longer than the bound here).
// One row searches for what a search from the end byte by byte would
// compare sixteen times at every byte, the other for what keeps a linear
// backward search busy at every byte. Each definition types itself as
// written.
TEST_F(KeyMacrosTest, ElevenBackwardSearchesTogetherTakeOneBudget) {
  for (const char* needle : {"REPLICATE(\"a\",15)+\"b\"", "\"b\"+REPLICATE(\"a\",15)"}) {
    SCOPED_TRACE(needle);
    std::string leaf = "RAT(t,s)";
    for (int i = 1; i < 12; ++i) leaf += "+RAT(t,s)";
    const std::string search = std::string("{EVAL({|d|EVAL(d,d,30,REPLICATE(\"a\",999999),") + needle +
                               ")},{|b,n,s,t|IIF(n>0,EVAL(b,b,n-1,s,t)+EVAL(b,b,n-1,s,t)," + leaf + ")})}";
    ASSERT_LT(search.size(), size_t(250));
    std::vector<mem::Variable> definitions;
    for (int n = 2; n <= 12; ++n) definitions.push_back({"DEFMEM" + std::to_string(n), Value(search)});
    write_macro_file(definitions);
    const std::string failure = testing::in_bounded_child(
        [&] {
          const rlimit cpu{10, 10};  // a few seconds of processor time
          ::setrlimit(RLIMIT_CPU, &cpu);
          READTKLAW(file());
          CZYT_DEF_KLAW();
          return typed_by(key::F2) == search && typed_by(key::F12) == search;
        },
        size_t(512) << 20, 60);
    EXPECT_EQ(failure, "");
  }
}

// Esc typed once at the start stops every costly definition of it, not
// the first alone: with the budget of steps lifted, only the bytes they
// make would end them. The keys typed after Esc stay for what comes after.
TEST_F(KeyMacrosTest, OneEscStopsEveryDefinitionOfTheStart) {
  std::string leaf = "RAT(t,s)";
  for (int i = 1; i < 12; ++i) leaf += "+RAT(t,s)";
  const std::string search = std::string("{EVAL({|d|EVAL(d,d,30,REPLICATE(\"a\",999999),\"b\"+REPLICATE(\"a\",15))},") +
                             "{|b,n,s,t|IIF(n>0,EVAL(b,b,n-1,s,t)+EVAL(b,b,n-1,s,t)," + leaf + ")})}";
  std::vector<mem::Variable> definitions;
  for (int n = 2; n <= 12; ++n) definitions.push_back({"DEFMEM" + std::to_string(n), Value(search)});
  write_macro_file(definitions);
  const std::string failure = testing::in_bounded_child(
      [&] {
        // Each alone would run until it had made its 256 MB, for more than
        // these seconds all together.
        const rlimit cpu{4, 4};
        ::setrlimit(RLIMIT_CPU, &cpu);
        expr::set_step_budget(uint64_t(1) << 60);
        con->script_keys({key::Esc});
        con->script_text("c");
        READTKLAW(file());
        CZYT_DEF_KLAW();
        std::string left;
        while (con->next_key(Input::Keys)) left += char(con->inkey(0));
        return left == "c" && typed_by(key::F2) == search && typed_by(key::F12) == search;
      },
      size_t(512) << 20, 60);
  EXPECT_EQ(failure, "");
}

// A definition of 137 bytes whose one call compares texts of 150,000 and
// 300,000 characters: the pattern's plain run is looked for in linear
// time, so the start goes on at once. One whose run holds a "?" is
// compared place by place, and its comparisons are charged: it ends at the
// budget of the start (every step of it spent), or at Esc with the budget
// lifted, the keys typed after Esc staying for the login.
TEST_F(KeyMacrosTest, APatternMatchOfLongTextsHoldsTheStartNoLongerThanItsBudget) {
  register_search_dialog_functions();
  struct Row {
    const char* what;
    std::string definition;
    enum Ends { ItsValue, Budget, Esc } ends;
  } rows[] = {
      {"a plain run", "{IIF(MYLIKE(\"*\"+REPLICATE(\"a\",150000)+\"b\",REPLICATE(\"a\",300000)),1,0)}", Row::ItsValue},
      {"a run with ?", "{IIF(MYLIKE(\"*?\"+REPLICATE(\"a\",150000)+\"b*\",REPLICATE(\"a\",300000)),1,0)}",
       Row::Budget},
      {"a run with ?, Esc typed", "{IIF(MYLIKE(\"*?\"+REPLICATE(\"a\",150000)+\"b*\",REPLICATE(\"a\",300000)),1,0)}",
       Row::Esc},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    write_macro_file({{"DEFMEM2", Value(r.definition)}, {"DEFMEM5", Value("{|| DTOC(DATE())}")}});
    const std::string failure = testing::in_bounded_child(
        [&] {
          // A guard against a start held for minutes, not a measure.
          const rlimit cpu{10, 10};
          ::setrlimit(RLIMIT_CPU, &cpu);
          if (r.ends == Row::Esc) {
            expr::set_step_budget(uint64_t(1) << 60);
            con->script_keys({key::Esc});
            con->script_text("c");
          }
          uint64_t used = 0;
          {
            expr::SharedBudget start;
            READTKLAW(file());
            used = start.used();
          }
          CZYT_DEF_KLAW();
          std::string left;
          while (con->next_key(Input::Keys)) left += char(con->inkey(0));
          // Stopped, by the budget or by Esc, the start's budget is spent:
          // whatever definition comes after stops at its first step.
          const bool spent = used >= expr::kStepBudget;
          if ((r.ends != Row::ItsValue) != spent || left != (r.ends == Row::Esc ? "c" : "")) {
            std::fprintf(stderr, "%llu steps, keys left [%s]\n", (unsigned long long)used, left.c_str());
            return false;
          }
          return typed_by(key::F2) == r.definition && typed_by(key::F5) == dtoc(today());
        },
        size_t(512) << 20, 60);
    EXPECT_EQ(failure, "");
  }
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
