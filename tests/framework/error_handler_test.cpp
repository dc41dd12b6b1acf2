/*
 * Exercises the error handler inside the scratch installation that FrameworkFixture builds. Each
 * test first registers the expression, table and handler functions and installs the handler with
 * ERRORSYS. It then raises errors directly through raise_error, or from compiled expressions and
 * blocks. The fixture's MYALERT records every box in alerts and answers from the answers queue, so
 * a test picks its button before raising the error and checks the box text afterwards. Unexpected
 * errors end with a ModuleExit that carries the exit code. Expected ones, such as division by
 * zero, a table locked elsewhere or a local trap, come back without a box.
 */
#include "framework/errors/error_handler.h"

#include <sys/wait.h>
#include <unistd.h>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "framework/module_identity.h"
#include "framework/print_channel/print_channel.h"
#include "framework_fixture.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "platform/expr/expr.h"

using namespace kpr;
using namespace kpr::testing_support;

namespace {

// Cuts the report at each CR LF pair and drops the pairs. For "a\r\nb\r\n" the result is {"a",
// "b"}. For "a\r\nb" the result is {"a"}, and the check below fails because "b" has no ending. An
// empty report gives no lines and passes.
std::vector<std::string> lines_of(const std::string& report) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t crlf; (crlf = report.find("\r\n", at)) != std::string::npos; at = crlf + 2)
    out.push_back(report.substr(at, crlf - at));
  EXPECT_EQ(at, report.size()) << "every line ends with CR LF";
  return out;
}

struct ErrorHandlerTest : FrameworkFixture {
  ErrorHandler previous;
  ErrorHandlerTest() {
    expr::register_functions();
    table::install_field_source();
    register_table_catalogue_functions();
    register_table_opener_functions();
    register_table_access_functions();
    register_error_handler_functions();
    ERASECHECKED();
    table::set_net_err(false);
    // set_error_handler hands back the handler it replaces, and the destructor puts it back so
    // that one test's handler does not carry over into the next.
    previous = set_error_handler({});
    ERRORSYS();
  }
  ~ErrorHandlerTest() override { set_error_handler(previous); }

  // Raises an error nobody expects from inside two program levels and
  // answers the exit code the module ended with (0 when it did not end).
  int unexpected_error() {
    // These two levels make up the call stack that the box and the log show, innermost first,
    // after the handler's own DEFERROR level.
    CallStackEntry outer("KPR", 120);
    CallStackEntry inner("KSIEGA_DOPISZ", 45);
    try {
      auto e = std::make_shared<ErrorObject>();
      e->gen_code = gen::NoVar;
      e->sub_code = 1003;
      e->description = "Variable does not exist";
      e->operation = "KWOTA";
      e->args = make_array({Value("abc"), Value(12), Value(), Value(true)});
      raise_error(e);
    } catch (const ModuleExit& x) {
      return x.code();
    }
    return 0;
  }
};

TEST_F(ErrorHandlerTest, DivisionByZeroInsideAnExpressionGivesZero) {
  expr::Compiled c = expr::compile("10 / 0 + 1");
  ASSERT_TRUE(c.ok());
  // Division by zero is answered quietly with 0, so "10 / 0 + 1" gives 1 and no box appears.
  EXPECT_EQ(c.block.call().number(), 1);
  EXPECT_TRUE(alerts.empty());
}

TEST_F(ErrorHandlerTest, ATableHeldExclusivelyElsewhereOpensAsFalseWithTheNetworkFlag) {
  fs::create_directories(root / "C" / "KPR");
  table::create("C:\\KPR\\T.DBF", {{"NAME", 'C', 10, 0}});
  table::select(2);
  // Area 2 holds the table with the third argument true, so the open in area 1 is refused and only
  // the network flag records it.
  ASSERT_TRUE(table::use("C:\\KPR\\T.DBF", "HELD", true));
  table::select(1);
  EXPECT_FALSE(table::use("C:\\KPR\\T.DBF", "T", false));
  EXPECT_TRUE(table::net_err());
  EXPECT_TRUE(alerts.empty());
  // A refused append lock raised as an error goes the same way.
  table::set_net_err(false);
  // A refused append lock is answered with Default and a false value. It sets the network flag and
  // shows no box.
  ErrorAnswer a = raise_error(gen::AppendLock, "Append lock failed", "APPEND", 1024, true);
  EXPECT_EQ(a.kind, ErrorAnswer::Default);
  EXPECT_FALSE(a.value.logical());
  EXPECT_TRUE(table::net_err());
  EXPECT_TRUE(alerts.empty());
}

TEST_F(ErrorHandlerTest, UnexpectedErrorIsLoggedPrintedAndEndsTheModuleWithANonZeroCode) {
  GCFGNS("QevKPR");
  table::select(1);
  fs::create_directories(root / "C" / "KPR");
  table::create("C:\\KPR\\T.DBF", {{"NAME", 'C', 10, 0}});
  ASSERT_TRUE(table::use("C:\\KPR\\T.DBF", "T", false));
  ASSERT_TRUE(table::current().append_blank());
  // The value is still pending, so the checks after the error show that the handler commits it
  // before it closes the table.
  table::current().put("NAME", std::string("nowy"));  // not written yet
  console_->write(0, 0, "Księga przychodów"_cp);
  // The opener's record of what it opened where.
  functions::add("ERRRETFILE", [](std::span<Value> a) -> Value {
    return arg(a, 1).number() == 1 ? Value("C:\\KPR\\T.DBF ") : Value("");
  });
  // A report is already in the file, ended by a form feed, so the test can see that the new report
  // is appended after it rather than written over it.
  std::ofstream(work / "ERRORS.TXT", std::ios::binary) << "earlier\x0c";

  // The second button, "Wydruk", is the one that writes ERRORS.TXT; the next test answers "Koniec"
  // and finds no file.
  answers = {2};  // "Wydruk"
  EXPECT_EQ(unexpected_error(), kErrorExitCode);
  EXPECT_NE(kErrorExitCode, 0);

  // The message, with the handler's own level first in its call stack.
  const Shown* box = nullptr;
  // Timed messages are skipped, which leaves the last box that had buttons.
  for (auto& a : alerts)
    if (!a.timed) box = &a;
  ASSERT_TRUE(box);
  EXPECT_EQ(box->buttons, (std::vector<std::string>{"Koniec", "Wydruk"}));
  std::string prefix =
      std::string("Te informacje wraz z opisem wykonywanej operacji;przekaż do firmy Vantplus sp. z o.o.:;;"_cp) +
      "Variable does not exist KWOTA (" + std::string("Błąd"_cp) + " BASE/1003); (DOS 0);;DEFERROR              (";
  EXPECT_EQ(box->text.substr(0, prefix.size()), prefix);
  // Each level is the name in 22 and "(" + line + ")" in 6.
  EXPECT_EQ(box->text.substr(prefix.size() - 23 + 28), ";KSIEGA_DOPISZ         (45)  ;KPR                   (120) ");

  // The table was committed and closed before the end.
  EXPECT_FALSE(table::area(1).used());
  table::select(5);
  ASSERT_TRUE(table::use("C:\\KPR\\T.DBF", "T", false));
  // One record holding "nowy" shows that the pending put was committed.
  EXPECT_EQ(table::current().reccount(), 1u);
  EXPECT_EQ(table::current().get("NAME").text(), "nowy      ");
  table::current().close();

  // The log row.
  ASSERT_TRUE(fs::exists(install / "ERRORLOG.DBF"));
  ASSERT_TRUE(table::use("\\TQ\\INSTAL\\ERRORLOG.DBF", "ERR", false));
  table::Area& log = table::current();
  ASSERT_EQ(log.reccount(), 1u);
  log.go_to(1);
  EXPECT_EQ(log.get("NS").text(), "Qev");
  EXPECT_EQ(log.get("DATE").date(), today());
  EXPECT_EQ(log.get("ERROR").text(), "BASE/1003 (14)      ");
  // The log keeps the name cut to 11 characters before "(45)", padded to the field's 20.
  EXPECT_EQ(log.get("LOCATION").text(), "KSIEGA_DOPI(45)     ");
  EXPECT_EQ(log.get("OPERATION").text(), padr("KWOTA Variable does not exist", 40));
  std::string memo = log.get("MEMO").text();
  log.close();

  // ERRORS.TXT: the earlier report kept, the same report appended and
  // ended by a form feed.
  std::string txt = file_bytes(work / "ERRORS.TXT");
  ASSERT_EQ(txt.substr(0, 8), "earlier\x0c");
  ASSERT_EQ(txt.back(), '\x0c');
  // These are the bytes between the 8 of the earlier report and the closing form feed. They must
  // equal the log's MEMO, so both places hold the same report.
  std::string appended = txt.substr(8, txt.size() - 9);
  EXPECT_EQ(appended, memo);
  std::vector<std::string> m = lines_of(memo);

  const std::string sep(70, '*');
  std::vector<std::string> expected_start = {
      sep,
      "",
      "Uprawnienia:",
      sep,
  };
  // Checked before the fixed-index reads below so that a short report fails here instead of
  // reading past the end.
  ASSERT_GT(m.size(), 60u);
  for (size_t i = 0; i < expected_start.size(); ++i) EXPECT_EQ(m[i], expected_start[i]) << i;
  EXPECT_EQ(m[4].substr(0, 13), "Compiler:    ");
  // The time after the date comes from the line itself, so only the date is compared.
  EXPECT_EQ(m[5], "Date:        " + dtoc(today()) + " " + m[5].substr(22));
  std::vector<std::string> error_lines = {
      "Module:      QevKPR/" + GCFGNSS() + "/" + GCFGNSSS(),
      "Mod.version: " + GCFGINTERNAL() + " " + GCFGDATETIME(),
      "Lib.version: 760.001 14.04.01 11:28",
      "Severity:    Error",
      "Subsystem:   BASE",
      "subCode:     1003",
      "genCode:     14",
      "fileName:    ",
      "osCode:      0 ",
      "Desctiption: Variable does not exist",
      "Operation:   KWOTA",
      "Arguments:",
      "         1 Character: abc",
      "         2   Numeric: 12",
      "         3       NIL",
      "         4   Logical  (.T.)",
      "CallStack:",
      "  1. KSIEGA_DOPIS(45)  ",
      "  2. KPR         (120) ",
      sep,
  };
  for (size_t i = 0; i < error_lines.size(); ++i) EXPECT_EQ(m[6 + i], error_lines[i]) << i;
  EXPECT_EQ(m[26], "Databases:    (current: 1)");
  // The report still lists T as open in area 1, even though area 1 is found closed afterwards.
  EXPECT_EQ(m[27], "-->  1. T 1/1[0]                 C:\\KPR\\T.DBF");
  EXPECT_EQ(m[28], sep);
  EXPECT_EQ(m[29], "curDir:      " + fs::current_path().string());
  EXPECT_EQ(m[32], "KPR_CONFIG=");
  EXPECT_EQ(m[34], "lastKey:     0");
  // The console text of 17 one-byte characters was written at row 0, column 0, which leaves the
  // cursor at 0,17.
  EXPECT_EQ(m[35], "cursorPos:   0,17");
  EXPECT_EQ(m[36], sep);
  EXPECT_EQ(m[37], padr("Księga przychodów"_cp, 80));
  EXPECT_EQ(m.size(), 37u + 25u);
}

TEST_F(ErrorHandlerTest, EndAnsweredKoniecWritesNoTextFileAndALoginMarkIsRemoved) {
  std::vector<std::string> cleared;
  functions::add("USER_IDENT", [](std::span<Value>) -> Value { return Value("JAN"); });
  // Records each user and system pair that is cleared, so the test can see whether the login mark
  // was removed.
  functions::add("REGCLEARLOGGEDUSER", [&](std::span<Value> a) -> Value {
    cleared.push_back(arg(a, 1).text() + "/" + std::to_string(int(arg(a, 2).number())));
    return true;
  });
  USER_SYSTEM(15);
  answers = {1};
  EXPECT_EQ(unexpected_error(), kErrorExitCode);
  EXPECT_EQ(cleared, std::vector<std::string>{"JAN/15"});
  // Answering "Koniec" ends the module without writing a text report.
  EXPECT_FALSE(fs::exists(work / "ERRORS.TXT"));
  functions::add("USER_IDENT", [](std::span<Value>) -> Value { return Value(""); });
  cleared.clear();
  answers = {1};
  EXPECT_EQ(unexpected_error(), kErrorExitCode);
  // An empty user identity means nobody is logged in, so no mark is cleared.
  EXPECT_TRUE(cleared.empty());  // nobody logged in yet
}

TEST_F(ErrorHandlerTest, PrinterErrorOffersRetryPrintFileAndLeaving) {
  auto printer_error = [] {
    auto e = std::make_shared<ErrorObject>();
    e->gen_code = gen::Print;
    e->can_retry = true;
    return raise_error(e).kind;
  };
  answers = {1};
  // "Powtórzyć" answers Retry.
  EXPECT_EQ(printer_error(), ErrorAnswer::Retry);
  EXPECT_EQ(alerts.back().text, "BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)"_cp);
  EXPECT_EQ(alerts.back().buttons, (std::vector<std::string>{std::string("Powtórzyć"_cp), "Do zbioru",
                                                             std::string("Wyjście z modułu"_cp)}));
  answers = {2};
  // "Do zbioru" asks for a file name. The scripted text and Enter fill it in, the name is kept as
  // "WYDR", and the print is retried.
  console_->script_text("wydr");
  console_->script_keys({key::Enter});
  EXPECT_EQ(printer_error(), ErrorAnswer::Retry);
  EXPECT_EQ(print_redirection_file(), "WYDR");
  EXPECT_EQ(console_->screen_text(6).substr(40, 10), "          ");  // the frame is gone again
  answers = {3};
  // "Wyjście z modułu" leaves through ModuleExit instead of returning.
  EXPECT_THROW(printer_error(), ModuleExit);
}

TEST_F(ErrorHandlerTest, LocalTrapsHandBackTheError) {
  Value result = 5;
  Value block = Value::block([](std::span<Value> a) -> Value { return arg(a, 1).number() * 2; });
  Value args[] = {Value(21)};
  // On success ERREXECUTE returns null and stores the block's value, 21 * 2 = 42, in result.
  EXPECT_EQ(ERREXECUTE(result, block, args), nullptr);
  EXPECT_EQ(result.number(), 42);
  Value failing = Value::block([](std::span<Value>) -> Value {
    raise_error(gen::NoFunc, "Undefined function", "XYZ");
    return {};
  });
  // On failure it hands the error object back and leaves result nil, and the global handler is
  // never asked.
  ErrorRef e = ERREXECUTE(result, failing);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::NoFunc);
  EXPECT_TRUE(result.is_nil());
  EXPECT_TRUE(alerts.empty());  // the global handler was not asked

  Value twice = S2B(Value("x*2"), "x");
  ASSERT_TRUE(twice.is_block());
  // S2B compiles the text into a block with parameter x, so 4 gives 8.
  EXPECT_EQ(twice(Value(4)).number(), 8);
  ErrorRef why;
  // Text that does not compile gives nil and fills why. Empty text and a non-text value also give
  // nil.
  EXPECT_TRUE(S2B(Value("x*("), "x", &why).is_nil());
  EXPECT_TRUE(why);
  EXPECT_TRUE(S2B(Value(""), "x").is_nil());
  EXPECT_TRUE(S2B(Value(3), "x").is_nil());
}

TEST_F(ErrorHandlerTest, CallStackTexts) {
  CallStackEntry outer("OUTER", 3);
  CallStackEntry inner("A_VERY_LONG_NAME", 1234);
  // Each name is cut or padded to 12 and each "(line)" is padded to 6, innermost level first. For
  // example, "A_VERY_LONG_NAME" becomes "A_VERY_LONG_" and "(3)" becomes "(3)   ". CALLSTACK joins
  // the levels with ';' and FRMCALLSTACK joins them with CR LF.
  EXPECT_EQ(CALLSTACK(), "A_VERY_LONG_(1234);OUTER       (3)   ");
  EXPECT_EQ(FRMCALLSTACK(), "A_VERY_LONG_(1234)\r\nOUTER       (3)   ");
}

}  // namespace
