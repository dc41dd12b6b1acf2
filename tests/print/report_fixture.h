// The report tests' scratch installation: the print fixture with the
// expression functions, a small table TST (NAZWA C 20, NR N 5) of n records
// "FIRMA 1" ... and the callbacks of the report name TST, which print one
// line per record and count their calls.
#pragma once

#include <string>

#include "framework/data_sets/data_sets.h"
#include "framework/module_identity.h"
#include "framework/users/users.h"
#include "platform/core/builtins.h"
#include "platform/core/dates.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "print_fixture.h"

namespace kpr::print_testing {

struct ReportFixture : PrintFixture {
  int wkon_calls = 0;
  bool empty_state = false;  // WGLOTST leaves the report state empty

  ReportFixture() {
    register_core_functions();
    expr::register_functions();
    table::install_field_source();
    settings().date_format = "yyyy.mm.dd";
    GCFGNSSS("Księga"_cp);
    Value d = empty_data_set_descriptor();
    at_ref(d, dsd::Company1) = Value("  Firma Testowa  ");
    at_ref(d, dsd::Company2) = Value("ul. Prosta 1");
    at_ref(d, dsd::Company3) = Value("00-001 Warszawa");
    SETDRVRNEW(d);
    PRNCONFGET(prn::AutoFeed, Value(true));
    functions::add("WGLOTST", [this](std::span<Value> a) -> Value {
      if (!empty_state && !a.empty()) a.back() = Value("stan");
      return {};
    });
    functions::add("WNAGTST", [](std::span<Value>) -> Value {
      N_POCZ(Value(80), Value("ZESTAWIENIE"), Value(""), Value(""));
      return {};
    });
    functions::add("WLINTST", [](std::span<Value>) -> Value {
      line(alltrim(table::current().get("NAZWA").text()));
      return {};
    });
    functions::add("WKONTST", [this](std::span<Value>) -> Value {
      ++wkon_calls;
      line("RAZEM");
      return {};
    });
    functions::add("ENAGTST", [](std::span<Value>) -> Value { return {}; });
    functions::add("ELINTST", [](std::span<Value> a) -> Value {
      console().write(int(a[0].number()), 2, padr(table::current().get("NAZWA").text(), 20));
      return {};
    });
  }
  ~ReportFixture() override {
    for (const char* f : {"WGLOTST", "WNAGTST", "WLINTST", "WKONTST", "ENAGTST", "ELINTST"})
      functions::add(f, [](std::span<Value>) -> Value { return {}; });
    JAKIFILTR(Value(true));
    reset_data_sets();
  }

  // One report line at LW.
  static void line(std::string_view text) { print_report_line(std::string(text)); }

  // The table TST in area 1 with the names given (default "FIRMA 1" ...).
  void table_of(int n, std::vector<std::string> names = {}) {
    table::select(1);
    table::create("TST.DBF", {{"NAZWA", 'C', 20, 0}, {"NR", 'N', 5, 0}});
    ASSERT_TRUE(table::use("TST.DBF", "TST", true));
    table::Area& a = table::current();
    for (int i = 1; i <= n; ++i) {
      a.append_blank();
      a.put("NAZWA", Value(i <= int(names.size()) ? names[size_t(i) - 1] : "FIRMA " + std::to_string(i)));
      a.put("NR", Value(i));
    }
    a.commit();
    a.go_top();
  }

  // The end line's time (8 characters after " GODZ:") blanked out.
  static std::string without_time(std::string s) {
    size_t p = s.find(" GODZ:");
    if (p != std::string::npos && s.size() >= p + 14) s.replace(p + 6, 8, "hh:mm:ss");
    return s;
  }
  std::string end_line() const {
    return "KONIEC ZESTAWIENIA   DATA: " + dtoc(today()) + " GODZ:hh:mm:ss" + std::string("  WYKONAŁ: "_cp) +
           USER_NAME();
  }
  // The page head of TST: line 1, "=", three title lines, "-".
  std::string head(int page = 1) const {
    std::string date = "DATA " + dtoc(today()) + " ", tail = " Str. " + std::to_string(page);
    std::string s = date + padc("Księga"_cp, 80 - long(date.size()) - long(tail.size())) + tail + "\r\n";
    if (page == 1) {
      s += std::string(80, '=') + "\r\n";
      s += "|" + padc("ZESTAWIENIE", 42) + "|" + padc("Firma Testowa", 35) + "|\r\n";
      s += "|" + std::string(42, ' ') + "|" + padc("ul. Prosta 1", 35) + "|\r\n";
      s += "|" + std::string(42, ' ') + "|" + padc("00-001 Warszawa", 35) + "|\r\n";
    }
    return s + std::string(80, '-') + "\r\n";
  }
};

}  // namespace kpr::print_testing
