// The generator's tests: the ledger's scratch installation with every
// function of the program registered, the algorithm directory "C:\FK\"
// and the batch directory "C:\KPR\", every right granted unless a test
// takes them away.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/program_functions.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "print/printers/control_codes.h"
#include "print/printers/printer_config.h"
#include "tests/file_bytes.h"
#include "data/table_access.h"
#include "data/table_opener.h"
#include "generator/generator.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "tests/ledger/ledger_fixture.h"
#include "tests/ledger/register_screens.h"
#include "ui/screen/alert.h"

namespace kpr::testing_support {

struct AlgorithmLine {
  std::string lp, group, war1{}, war2{};
  std::vector<std::pair<std::string, std::string>> fields{};  // {"A2", "'X'"}, ...
  bool zero = false;
};

struct GeneratorFixture : LedgerFixture {
  std::string saved_date_format;
  bool rights = true;
  std::string user = " 0";

  void SetUp() override {
    LedgerFixture::SetUp();
    ERASECHECKED();
    register_program_functions();
    start_register_screens();
    install_hooks();
    saved_date_format = settings().date_format;
    settings().date_format = "yyyy.mm.dd";
    fs::create_directories(alg_dir());
    vars::declare_public("AZB", Value(std::string()));
  }

  void install_hooks() {
    functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
      const std::string type = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
      if (type == "15_KPR") return Value("C:\\KPR\\");
      if (type == "01_RA5") return Value("C:\\FK\\");
      return Value(std::string());
    });
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
      return MYALERT_fn(a);
    });
    functions::add("USER_RIGHT", [this](std::span<Value>) { return Value(rights); });
    functions::add("USER_STR", [this](std::span<Value>) { return Value(user); });
  }

  void TearDown() override {
    end_register_screens();
    settings().date_format = saved_date_format;
    LedgerFixture::TearDown();
  }

  fs::path alg_dir() const { return root / "C" / "FK"; }

  // An algorithm's line file with these lines, closed again.
  void make_algorithm(const std::string& name, const std::vector<AlgorithmLine>& lines) {
    ASSERT_TRUE(open_algorithm_lines(name));
    table::Area& a = table::area(gen_table::Lines);
    for (const auto& l : lines) {
      ASSERT_TRUE(a.append_blank());
      a.put("LP", Value(l.lp));
      a.put("GR", Value(l.group));
      a.put("WAR1", Value(l.war1));
      a.put("WAR2", Value(l.war2));
      a.put("A1", Value(std::string("'W'")));
      for (const auto& [f, v] : l.fields) a.put(f, Value(v));
      a.put("ZERO", Value(l.zero));
      a.commit();
    }
    VANTCLOSE(Value(gen_table::Lines));
  }

  // The line numbers in index order, trimmed.
  std::vector<std::string> line_numbers(const std::string& name) {
    std::vector<std::string> out;
    vars::set("AZB", Value(name));
    EXPECT_TRUE(VANTOPEN(gen_table::Lines, {}, "E"));
    table::Area& a = table::area(gen_table::Lines);
    a.set_order(1);
    for (a.go_top(); !a.eof(); a.skip()) out.push_back(std::string(alltrim(a.get("LP").text())));
    VANTCLOSE(Value(gen_table::Lines));
    return out;
  }

  // The names of the register's rows that are not deleted.
  std::vector<std::string> register_names() {
    std::vector<std::string> out;
    if (!VANTOPEN(gen_table::Register, {}, "E")) return out;
    table::Area& r = table::area(gen_table::Register);
    for (r.go_top(); !r.eof(); r.skip())
      if (!r.deleted()) out.push_back(std::string(alltrim(r.get("NAZWA").text())));
    VANTCLOSE(Value(gen_table::Register));
    return out;
  }

  // The parameters of the invoice algorithms: FAKT into the batch of
  // "C:\KPR\", the booking month into KSIEG, only new records.
  static AlgorithmParameters invoice_parameters() {
    AlgorithmParameters p;
    p.input = "C:\\FAKT.DBF";
    p.booking_field = "KSIEG";
    p.only_new = "T";
    p.output = "C:\\KPR\\PACZKA.DBF";
    return p;
  }

  // What a print routine writes into a print file, as text of code page
  // 852, the print's answer checked to be above 0.
  std::string printed_into_file(const std::function<long()>& print) {
    PRNCONFGET(prn::AutoFeed, Value(true));
    PRNCONFGET(prn::ThroughDevice, Value(false));
    EXPECT_TRUE(USTAW_SETPRN(Value("GEN.PRN")));
    WINCHNG2FILE();
    const std::string file = print_destination().name;
    EXPECT_GT(print(), 0);
    close_print_channel();
    const std::string text = kpr::testing_support::file_bytes(paths::to_host(file));
    std::remove(paths::to_host(file).c_str());
    restore_print_destination({});
    return text;
  }

  void store(const std::string& name, const AlgorithmParameters& p) {
    ASSERT_TRUE(VANTOPEN(gen_table::Register, {}, "APE"));
    ASSERT_TRUE(store_parameters(name, p));
    VANTCLOSE(Value(gen_table::Register));
  }

};

}  // namespace kpr::testing_support
