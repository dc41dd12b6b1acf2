// The generator's menu and the algorithm maintenance on the in-memory
// console, and the algorithm print into a print file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "print/printers/control_codes.h"
#include "print/printers/printer_config.h"
#include "tests/file_bytes.h"
#include "tests/generator/generator_fixture.h"

using namespace kpr;
using ::testing::HasSubstr;
using kpr::testing_support::AlgorithmLine;
namespace fs = std::filesystem;

namespace {

struct AlgorithmScreens : kpr::testing_support::GeneratorFixture {
  // A table the parameter form accepts as an input.
  void input_table(const char* family_name) {
    table::create(family_name, {{"NR", 'C', 10, 0}, {"KSIEG", 'C', 4, 0}});
  }

  // The lines of DRUKPKK in a print file, in UTF-8, right-trimmed.
  std::vector<std::string> printed() {
    const std::string text = printed_into_file([] { return DRUKPKK(false); });
    std::vector<std::string> out;
    for (size_t p = 0, q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2)
      out.push_back(cp::to_utf8(std::string(rtrim(text.substr(p, q - p)))));
    return out;
  }
};

TEST_F(AlgorithmScreens, ANewAlgorithmWithoutParametersHasAFileButNoRow) {
  // No algorithm yet: the register is made and a new one is asked for.
  con->script_text("mm");
  con->script_keys({key::Enter});
  con->script_keys({key::Right, key::Enter});  // "NIE": not a copy
  con->script_keys({key::PgDn});               // the parameter form, as it stands
  con->script_keys({key::Esc});                // the editor's command bar
  con->script_keys({key::Esc});                // the list, now holding MM
  PKALG();
  EXPECT_TRUE(shown("Czy skopiować istniejący algorytm pod podaną nazwę ?"_cp));
  EXPECT_TRUE(fs::exists(alg_dir() / "MM.ALG"));
  EXPECT_TRUE(fs::exists(alg_dir() / "PAR.WZO"));
  EXPECT_TRUE(register_names().empty());
  EXPECT_FALSE(con->shown_with("PARAMETRY ALGORYTMU  MM").empty());

  // Its input table given, the row is written; the editor follows.
  input_table("C:\\FAKT.DBF");
  con->script_keys({key::Enter});  // MM in the list
  con->script_text("C:\\FAKT");
  con->script_keys({key::PgDn});
  con->script_keys({key::Esc});  // the editor's command bar
  con->script_keys({key::Esc});  // the list
  PKALG();
  EXPECT_EQ(register_names(), (std::vector<std::string>{"MM"}));
  EXPECT_EQ(load_parameters("MM").input, "C:\\FAKT.DBF");
  EXPECT_EQ(load_parameters("MM").only_new, "T");
  EXPECT_EQ(load_parameters("MM").compensate, "N");
  EXPECT_FALSE(con->shown_with("OBSŁUGA ALGORYTMU MM").empty());
}

// Esc on a new algorithm's parameter form withdraws it: nothing of it stays
// in the list or on disk. A copy keeps what was copied.
TEST_F(AlgorithmScreens, EscOnANewAlgorithmsParametersWithdrawsIt) {
  make_algorithm("FV", {});
  con->script_keys({key::Ins});
  con->script_text("mm");
  con->script_keys({key::Enter});
  con->script_keys({key::Right, key::Enter});  // "NIE": not a copy
  con->script_keys({key::Esc});                // the parameter form
  con->script_keys({key::Esc});                // the list
  PKALG();
  EXPECT_FALSE(con->shown_with("PARAMETRY ALGORYTMU  MM").empty());
  EXPECT_FALSE(fs::exists(alg_dir() / "MM.ALG"));
  EXPECT_EQ(algorithm_names(), (std::vector<std::string>{"FV"}));
  EXPECT_EQ(con->script_left(), 0u);

  // As a copy of FV it stays, its parameters with it.
  con->script_keys({key::Ins});
  con->script_text("kopia");
  con->script_keys({key::Enter});
  con->script_keys({key::Enter});  // "TAK": a copy
  con->script_keys({key::Enter});  // FV
  con->script_keys({key::Esc});    // the parameter form
  con->script_keys({key::Esc});    // the list
  PKALG();
  EXPECT_TRUE(fs::exists(alg_dir() / "KOPIA.ALG"));
  EXPECT_EQ(algorithm_names(), (std::vector<std::string>{"FV", "KOPIA"}));
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(AlgorithmScreens, TheEditorNumbersBlankLinesOnOpeningAndInTensOnLeaving) {
  make_algorithm("MM", {{"    10", "1"}, {"    20", "1"}, {"    25", "2"}, {"", "2"}});
  con->script_keys({key::Enter});   // MM
  con->script_keys({key::PgDn});    // the parameters as they are
  con->script_keys({key::Esc});     // the editor
  con->script_keys({key::Esc});     // the list
  PKALG();
  EXPECT_EQ(line_numbers("MM"), (std::vector<std::string>{"10", "20", "30", "40"}));
  // The card showed the first line with its labels.
  const std::string card = con->shown_with("ALGORYTMY WYPEŁNIANIA PÓL");
  ASSERT_FALSE(card.empty());
  EXPECT_THAT(card, HasSubstr("Numer rekordu :  10"));
  EXPECT_THAT(card, HasSubstr("        Nr PK: "));
}

TEST_F(AlgorithmScreens, AddingALineTakesAPlaceholderWithTabAndRefusesAnUnknownOne) {
  make_algorithm("MM", {});
  con->script_keys({key::Enter, key::PgDn});  // MM, its parameters
  con->script_text("D");                      // "Dopisz"
  con->script_keys({key::Enter});             // number 10, proposed
  con->script_text("1");                      // group
  con->script_keys({key::Enter});             // the zero-value box left as it is
  con->script_text(".T.");
  con->script_keys({key::Enter, key::Enter});       // conditions
  con->script_text("'FV'");
  con->script_keys({key::Enter});                   // Nr PK
  con->script_keys({key::Enter, key::Enter});       // document, column
  con->script_text("10");
  con->script_keys({key::Enter});                   // value
  con->script_keys({key::Enter});                   // posting-order date left empty
  con->script_text("#DATA_X");
  con->script_keys({key::Enter});                   // refused
  con->script_keys({key::Enter});                   // the message
  con->script_keys({key::CtrlY, key::Tab, key::Down, key::Enter});  // emptied; Tab: "#DATA_OST"
  con->script_keys({key::PgDn});                    // the line written
  con->script_keys({key::Esc});                     // no further line
  con->script_keys({key::Esc, key::Esc});           // the editor, the list
  PKALG();
  EXPECT_TRUE(shown("Dla pól zawierających daty można określić sposób ich;"_cp));
  EXPECT_FALSE(con->shown_with("#DATA_AKT data generowania PK").empty());
  vars::set("AZB", Value("MM"));
  ASSERT_TRUE(VANTOPEN(gen_table::Lines, {}, "E"));
  table::Area& a = table::area(gen_table::Lines);
  ASSERT_EQ(a.reccount(), 1u);
  a.go_top();
  EXPECT_EQ(a.get("LP").text(), "    10");
  EXPECT_EQ(std::string(rtrim(a.get("GR").text())), "1");
  EXPECT_EQ(std::string(rtrim(a.get("WAR1").text())), ".T.");
  EXPECT_EQ(std::string(rtrim(a.get("A1").text())), "'W'");
  EXPECT_EQ(std::string(rtrim(a.get("A2").text())), "'FV'");
  EXPECT_EQ(std::string(rtrim(a.get("A10").text())), "#DATA_OST");
  EXPECT_EQ(std::string(rtrim(a.get("A9").text())), "#DATA_OST");
  VANTCLOSE(Value(gen_table::Lines));
}

TEST_F(AlgorithmScreens, APlaceholderChosenWithTabLeavesNoListBehind) {
  make_algorithm("MM", {});
  con->script_keys({key::Enter, key::PgDn});  // MM, its parameters
  con->script_text("D");                      // "Dopisz"
  con->script_keys({key::Enter});             // number 10
  con->script_text("1");                      // group
  con->script_keys({key::Enter, key::Enter, key::Enter});             // zero box, conditions
  con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter});  // Nr PK to value
  con->script_keys({key::Tab, key::Down, key::Enter});                 // "Data PK": "#DATA_OST"
  con->script_keys({key::Esc, key::Esc, key::Esc, key::Esc});
  PKALG();
  // The screen at the next field.
  const std::string next = con->shown_with("Data PK: #DATA_OST");
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next.find("data generowania PK"), std::string::npos) << next;
  EXPECT_EQ(kpr::testing::dump_row(next, 17), "│Data operacji:" + std::string(64, ' ') + "│");
}

TEST_F(AlgorithmScreens, TheListAndTheFormKeepTheirFrameAndTheEditorsCommandBarGoes) {
  make_algorithm("MM", {});
  con->script_keys({key::Enter, key::PgDn});  // MM, its parameters
  con->script_keys({key::Esc});               // the editor
  con->script_keys({key::Esc});               // the list
  PKALG();
  const std::string bar = con->shown_with("Zakończ");
  ASSERT_FALSE(bar.empty()) << "the editor showed its command bar";
  std::vector<std::string> lists, forms;
  for (const auto& d : con->shown) {
    if (d.find("WYBÓR ALGORYTMU TWORZENIA PK") != std::string::npos) lists.push_back(d);
    if (d.find("PARAMETRY ALGORYTMU  MM") != std::string::npos) forms.push_back(d);
  }
  ASSERT_EQ(lists.size(), 2u) << "before and after the editor";
  ASSERT_FALSE(forms.empty());
  for (const std::string& d : {lists[0], forms[0], lists[1]}) {
    const std::vector<std::string> cells = kpr::testing::cell_rows(d);
    for (int r = 4; r <= 22; ++r) {
      SCOPED_TRACE(d);
      EXPECT_EQ(cells[size_t(r)][0], '\xB3') << "row " << r;
      EXPECT_EQ(cells[size_t(r)][79], '\xB3') << "row " << r;
    }
  }
  EXPECT_EQ(kpr::testing::dump_row(lists[1], 2), "") << "the list after the editor";
}

TEST_F(AlgorithmScreens, TheMenuOffersItsItemsOnlyFromLevelFive) {
  struct Case {
    bool rights;
    const char* user;
    bool items;
  };
  for (const Case c : {Case{false, " 1", false}, Case{true, " 1", true}, Case{false, " 0", true}}) {
    rights = c.rights;
    user = c.user;
    con->shown.clear();
    con->script_keys({key::Esc});
    PK(false, 0, 5, 10);
    const std::string menu = con->shown_with("0 Powrót");
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.find("1 Algorytmy Poleceń Księgowania") != std::string::npos, c.items) << c.user;
    EXPECT_EQ(menu.find("5 Kasowanie zbiorów") != std::string::npos, c.items) << c.user;
  }
}

TEST_F(AlgorithmScreens, ThePrintShowsTheParametersAndOneBlockPerLine) {
  make_algorithm("FV", {{"    10", "1", "KWOTA>0", "", {{"A2", "'FV'+NR"}, {"A4", "'07001'"}, {"A5", "KWOTA"}}, true},
                        {"    20", "2", "", "", {{"A4", "'10001'"}, {"A10", "#DATA_OST"}}, false}});
  store("FV", invoice_parameters());
  vars::set("AZB", Value("FV"));
  const std::vector<std::string> lines = printed();
  const auto at = [&](std::string_view text) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  ASSERT_NE(at("PARAMETRY TWORZENIA PACZKI PK"), lines.end()) << ::testing::PrintToString(lines);
  EXPECT_THAT(*(at("PARAMETRY TWORZENIA PACZKI PK") + 1), HasSubstr("ALGORYTM \"FV\""));
  ASSERT_NE(at("Czy tylko nowe pozycje?"), lines.end());
  EXPECT_THAT(*at("Czy tylko nowe pozycje?"), HasSubstr("Tak"));
  EXPECT_THAT(*at("Kompensacja?"), HasSubstr("Nie"));
  EXPECT_EQ(at("Indeks zbioru wejściowego"), lines.end());
  EXPECT_EQ(at("Zbiór pomocniczy"), lines.end());
  ASSERT_NE(at("Dopuszczalne dekrety z zerową wartością"), lines.end());
  ASSERT_NE(at("Niedopuszczalne dekrety z zerową wartością"), lines.end());
  EXPECT_LT(at("Dopuszczalne dekrety"), at("Niedopuszczalne dekrety"));
  EXPECT_THAT(*at("Warunek:"), HasSubstr("KWOTA>0"));
  EXPECT_THAT(*at("Nr PK:"), HasSubstr("'FV'+NR"));
  const auto second = at("Niedopuszczalne dekrety");
  const auto order_date = std::find_if(second, lines.end(), [](const std::string& l) { return l.find("Data PK.:") != std::string::npos; });
  ASSERT_NE(order_date, lines.end());
  EXPECT_THAT(*order_date, HasSubstr("#DATA_OST"));
}

}  // namespace
