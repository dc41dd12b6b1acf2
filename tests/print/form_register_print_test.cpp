// A form register's "Wydrukuj" with the print layer present: the output
// menu opens, and its screen target shows the register print as a page
// report with the column titles and one line per record.
#include <gmock/gmock.h>

#include <string>

#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "print/printer.h"
#include "print/printers/printer_config.h"
#include "print/report.h"
#include "tests/ui/form_register_fixture.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;

class RegisterPrint : public testing::FormRegisterTest {
 protected:
  RegisterPrint() {
    register_print_functions();
    current_printer_record() = default_printer_record();
    PRNCONFGET(prn::AutoFeed, Value(true));
  }
};

TEST_F(RegisterPrint, WydrukujOpensTheOutputMenuAndTheScreenShowsThePageReport) {
  shared_table({"A1", "A2", "B1"});
  BLCHANGE(Value(4), Value(), Value(), Value::block([](std::span<Value>) {
             SETSTDPRINT(Value(true));
             return Value();
           }));
  Form f;
  f.scope = prefix("A");
  // The pause keeps the keys after it from the report's look for Esc.
  con->script_keys({'W', key::Enter});
  con->script_pause(1);
  con->script_keys({key::Esc, key::Esc, key::Esc, key::Esc});
  run(f);
  EXPECT_NE(con->shown_with("Drukarka"), "") << "the output menu";
  std::string viewer = con->shown_with("Wydruk ewidencji");
  ASSERT_NE(viewer, "");
  EXPECT_THAT(viewer, HasSubstr("A1"));
  EXPECT_THAT(viewer, HasSubstr("A2"));
  EXPECT_THAT(viewer, ::testing::Not(HasSubstr("B1")));
}

}  // namespace
}  // namespace kpr
