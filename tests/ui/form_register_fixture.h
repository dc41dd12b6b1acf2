// Form register tests: the KL table of the browse fixture as the positions
// part (and, when asked, a header table NG of numbers with a positions
// table PZ scoped by the header's number), the form register functions
// registered, and a runner that passes NFORM its field lists through the
// assign prolog. Tables stay open after NFORM unless a test asks for the
// default close.
#pragma once

#include <string>
#include <vector>

#include <unistd.h>

#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "tests/ui/register_test_fixture.h"
#include "ui/registers/form_register.h"

namespace kpr::testing {

class FormRegisterTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    register_form_register_functions();
    // Print files go to the current directory: the scratch one.
    char here[4096];
    cwd_ = getcwd(here, sizeof here) ? here : ".";
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    CLEARBLOCK();
    SETEXIT(Value(3));
  }
  void TearDown() override {
    CLEARBLOCK();
    (void)!chdir(cwd_.c_str());
    RegisterTest::TearDown();
  }

  // NG (NR) with the numbers given in area 2 and PZ (NR, KOD) in area 3,
  // indexed on NR and on NR + KOD.
  void header_tables(const std::vector<std::string>& numbers,
                     const std::vector<std::pair<std::string, std::string>>& lines) {
    auto build = [](const char* dbf, const char* ntx, const char* alias, int area,
                    std::vector<table::FieldDef> defs, const char* key, auto fill) {
      table::select(area);
      table::create(dbf, defs);
      ASSERT_TRUE(table::use(dbf, alias, false));
      fill();
      table::IndexSpec s;
      s.key_text = key;
      table::current().build_order(ntx, s);
      table::current().go_top();
    };
    build("C:\\NG.DBF", "C:\\NG.NTX", "NG", 2, {{"NR", 'C', 4, 0}}, "NR", [&] {
      for (const auto& n : numbers) {
        table::current().append_blank();
        table::current().put("NR", Value(n));
      }
    });
    build("C:\\PZ.DBF", "C:\\PZ.NTX", "PZ", 3, {{"NR", 'C', 4, 0}, {"KOD", 'C', 6, 0}}, "NR+KOD", [&] {
      for (const auto& [nr, kod] : lines) {
        table::current().append_blank();
        table::current().put("NR", Value(nr));
        table::current().put("KOD", Value(kod));
      }
    });
    table::commit_all();
  }

  // The scope of PZ: the number of NG's current record.
  static Value header_scope() {
    return Value::block([](std::span<Value>) { return table::area(table::area_of("NG")).get("NR"); });
  }
  static Value prefix(const std::string& p) {
    return Value::block([p](std::span<Value>) { return Value(p); });
  }

  std::string cwd_;

  struct Form {
    int top = 5, left = 10, bottom = 14, right = 40;
    Value table = Value("KL");
    Value scope;
    int rows_per_record = 1;
    Value fields = make_array({form_field("KOD", 11)});
    // Header part (when table is set).
    int htop = 0, hleft = 0, hbottom = 0, hright = 0;
    Value htable;
    int hrows_per_record = 1;
    Value hfields;
    Value start_part;
    bool keep_open = true;
  };

  // PZ's lines in rows 10 to 18 under NG's numbers in a header window from
  // row 4 to `header_bottom`.
  static Form two_parts(int header_bottom) {
    Form f;
    f.table = Value("PZ");
    f.scope = header_scope();
    f.top = 10, f.bottom = 18;
    f.fields = make_array({form_field("KOD", 11)});
    f.htable = Value("NG");
    f.htop = 4, f.hleft = 10, f.hbottom = header_bottom, f.hright = 40;
    f.hfields = make_array({form_field("NR", 11)});
    return f;
  }

  // Runs NFORM with the form's parts; the hooks a test prepared stay.
  void run(const Form& f) {
    Value p = f.fields, h = f.hfields;
    BLCHANGE(Value(2), Value::block([p, h](std::span<Value> a) {
               a[1] = deep_copy(a[0].logical() ? p : h);
               return Value();
             }));
    if (f.keep_open) BLCHANGE(Value(19), Value(), Value::block([](std::span<Value>) { return Value(); }));
    std::vector<Value> a(24);
    a[0] = Value(f.top), a[1] = Value(f.left), a[2] = Value(f.bottom), a[3] = Value(f.right);
    a[4] = f.table;
    a[6] = f.scope;
    a[8] = Value(f.rows_per_record);
    if (!f.htable.is_nil()) {
      a[11] = Value(f.htop), a[12] = Value(f.hleft), a[13] = Value(f.hbottom), a[14] = Value(f.hright);
      a[15] = f.htable;
      a[19] = Value(f.hrows_per_record);
    }
    a[21] = f.start_part;
    NFORM(a);
  }

  // The current record's KOD without its padding.
  static std::string code() {
    std::string s = current_code();
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  // A screen row of the last screen shown, or of an earlier one.
  std::string shown_row(int row, size_t from_end = 1) const {
    return dump_row(con->shown[con->shown.size() - from_end], row);
  }
};

}  // namespace kpr::testing
