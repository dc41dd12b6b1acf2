// Screen tests over a small table: a scratch directory holding "KL.DBF"
// (KOD C 6, NAZWA C 20) indexed on KOD, made afresh for every test.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/core/cp852.h"
#include "platform/core/settings.h"
#include "platform/expr/expr.h"
#include "platform/text/codepage.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "tests/ui/ui_fixture.h"
#include "ui/lists/browse.h"

namespace kpr::testing {

class TableUiTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    char tmpl[] = "/tmp/kpr_browse_XXXXXX";
    dir_ = mkdtemp(tmpl);
    paths::set_drive('C', dir_);
    expr::register_functions();
    table::install_field_source();
    register_browse_functions();
    settings().deleted = true;
    settings().exclusive = false;
    settings().softseek = false;
    table::select(1);
    browse_marks().clear();
  }
  void TearDown() override {
    table::close_all();
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)!std::system(cmd.c_str());
    paths::set_drive('C', "");
    UiTest::TearDown();
  }

  // KL with the codes given (UTF-8), in record order, indexed on KOD; open
  // in area 1 with the index as its order.
  void make_table(const std::vector<std::string>& codes) {
    table::create("C:\\KL.DBF", {{"KOD", 'C', 6, 0}, {"NAZWA", 'C', 20, 0}});
    ASSERT_TRUE(table::use("C:\\KL.DBF", "KL", true));
    for (const auto& k : codes) {
      ASSERT_TRUE(table::current().append_blank());
      table::current().put("KOD", Value(cp::from_utf8(k)));
      table::current().put("NAZWA", Value("Nazwa " + cp::from_utf8(k)));
    }
    table::IndexSpec s;
    s.key_text = "KOD";
    table::current().build_order("C:\\KL.NTX", s);
    table::current().go_top();
  }

  // The record of a code.
  static uint32_t rec_of(const std::string& code_utf8) {
    table::Area& a = table::current();
    uint32_t here = a.recno();
    a.seek(Value(cp::from_utf8(code_utf8)), false);
    uint32_t r = a.found() ? a.recno() : 0;
    a.go_to(here);
    return r;
  }
  static std::string current_code() { return std::string(cp::to_utf8(table::current().get("KOD").text())); }

  // The column definitions {{"Kod", "KOD"}, {"Nazwa", "NAZWA"}}.
  static Value columns() {
    return make_array({make_array({Value("Kod"), Value("KOD")}), make_array({Value("Nazwa"), Value("NAZWA")})});
  }

  std::string dir_;
};

}  // namespace kpr::testing
