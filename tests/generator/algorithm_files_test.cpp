// The algorithm files: the name check, the line numbering, the unique
// line number, the date placeholders, the index made for the algorithm
// (never the template's) and the deletion of an algorithm.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/data_sets/locking.h"
#include "platform/core/cp852.h"
#include "tests/generator/generator_fixture.h"
#include "tests/ledger/other_workstation.h"
#include "tests/outside_witness.h"

using namespace kpr;
using kpr::testing_support::AlgorithmLine;
namespace fs = std::filesystem;

namespace {

// Adds nothing to the generator fixture; each test below uses its helpers, such as make_algorithm,
// the scripted console, the recorded boxes and the algorithm folder.
struct AlgorithmFiles : kpr::testing_support::GeneratorFixture {};

TEST_F(AlgorithmFiles, TheNameCheckRefusesWhatCannotNameANewAlgorithmFile) {
  // With MM already made, both "MM" and "mm" are refused, so a taken name is refused whatever its
  // case.
  make_algorithm("MM", {});
  struct Case {
    const char* name;
    bool accepted;
  };
  // Surrounding spaces are accepted, as " moj_2 " shows, but a space or tab inside a name is
  // refused, as are dots, drive colons, slashes, wildcards and the empty name.
  const Case cases[] = {{"A.B", false}, {"A B", false}, {"", false},   {"MM", false},   {"mm", false},
                        {"A\\B", false}, {"C:X", false}, {"A*", false}, {"A?", false},   {"A/B", false},
                        {"A\tB", false}, {"MOJ_1", true}, {" moj_2 ", true}};
  for (const Case& c : cases) {
    // Row 24 is cleared first so the status check sees only this case's message and not one left
    // by an earlier case.
    console().clear(24, 0, 24, 79);
    EXPECT_EQ(FA1(c.name), c.accepted) << c.name;
    const std::string status = kpr::testing::dump_row(con->screen_dump(), 24);
    EXPECT_EQ(status.find("Błędna nazwa zbioru") != std::string::npos, !c.accepted) << c.name << status;
  }
}

TEST_F(AlgorithmFiles, BlankNumbersFollowTheLastAndTheEditorsCloseNumbersInTens) {
  // The blank number follows the last one: after 10, 20 and 25 it becomes 30. Renumbering then
  // rewrites the lines in order as 10, 20, 30 and 40.
  make_algorithm("MM", {{"    10", "1"}, {"    20", "1"}, {"    25", "2"}, {"", "2"}});
  ASSERT_TRUE(open_algorithm_lines("MM"));
  ASSERT_TRUE(number_blank_lines("MM"));
  VANTCLOSE(Value(gen_table::Lines));
  EXPECT_EQ(line_numbers("MM"), (std::vector<std::string>{"10", "20", "25", "30"}));
  ASSERT_TRUE(open_algorithm_lines("MM"));
  renumber_lines();
  VANTCLOSE(Value(gen_table::Lines));
  EXPECT_EQ(line_numbers("MM"), (std::vector<std::string>{"10", "20", "30", "40"}));
}

TEST_F(AlgorithmFiles, TwoLinesCannotShareANumberButALineKeepsItsOwn) {
  make_algorithm("MM", {{"    10", "1"}, {"    20", "1"}});
  ASSERT_TRUE(open_algorithm_lines("MM"));
  table::Area& a = table::area(gen_table::Lines);
  a.set_order(1);
  a.go_top();  // on line 10
  struct Case {
    double number;
    const char* mode;
    bool accepted;
  };
  // Under mode A, 20 is refused because it is the other line's number, while 10, the current
  // line's own number, passes. Under mode D even 10 is refused. 30 is free and passes under both
  // modes.
  const Case cases[] = {{20, "A", false}, {10, "A", true}, {10, "D", false}, {30, "D", true}, {30, "A", true}};
  for (const Case& c : cases) {
    boxes.clear();
    // A refused number shows a box that waits for a key, so Enter is scripted only for the cases
    // expected to fail.
    if (!c.accepted) con->script_keys({key::Enter});
    EXPECT_EQ(OK_NRP(Value(c.number), c.mode), c.accepted) << c.number << c.mode;
    EXPECT_EQ(shown("Istnieje rekord z wprowadzonym numerem porządkowym."_cp), !c.accepted);
    EXPECT_EQ(a.recno(), 1u) << "the check leaves the editor on its line";
  }
  VANTCLOSE(Value(gen_table::Lines));
}

TEST_F(AlgorithmFiles, DateFieldsTakeExpressionsOrThePlaceholders) {
  struct Case {
    const char* typed;
    bool posting_order_date;
    bool accepted;
    const char* stored;
  };
  // Placeholders are trimmed and upper-cased, and an unknown one such as #DATA_X is refused. An
  // empty text becomes #DATA_OST only for the posting-order date and otherwise stays empty. An
  // expression is stored upper-cased.
  const Case cases[] = {{"#DATA_X", false, false, ""},          {"#data_akt", false, true, "#DATA_AKT"},
                        {"  #DATA_OST", false, true, "#DATA_OST"}, {"#DATA=", true, true, "#DATA="},
                        {"", true, true, "#DATA_OST"},            {"", false, true, ""},
                        {"ctod('2024.04.30')", false, true, "CTOD('2024.04.30')"}};
  for (const Case& c : cases) {
    boxes.clear();
    if (!c.accepted) con->script_keys({key::Enter});
    Value v(std::string(c.typed));
    EXPECT_EQ(OK_FORMDATA(v, c.posting_order_date), c.accepted) << c.typed;
    if (c.accepted) {
      EXPECT_EQ(v.text(), c.stored) << c.typed;
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(v.text(), c.typed) << "a refused text stays as typed";
      ASSERT_EQ(boxes.size(), 1u);
      // The refusal box lists the accepted placeholders, with #DATA_AKT among them.
      EXPECT_THAT(boxes[0], ::testing::HasSubstr("#DATA_AKT - dla aktualnej daty systemowej"));
    }
  }
}

TEST_F(AlgorithmFiles, ANewAlgorithmsIndexHoldsItsOwnLinesNeverTheTemplates) {
  // A template with lines of its own, and an index of the new algorithm's
  // name left from an algorithm deleted long ago.
  vars::set("AZB", Value("MM"));
  ASSERT_TRUE(VANTOPEN(gen_table::Template, {}, "AXNP"));
  table::Area& t = table::area(gen_table::Template);
  for (const char* lp : {"   500", "   600"}) {
    ASSERT_TRUE(t.append_blank());
    t.put("LP", Value(lp));
  }
  VANTCLOSE(Value(gen_table::Template));
  make_algorithm("OLD", {{"   700", "1"}});
  fs::copy_file(alg_dir() / "OLD.NTX", alg_dir() / "MM.NTX");

  make_algorithm("MM", {{"    30", "1"}, {"    10", "1"}, {"    20", "2"}});
  // Lines written as 30, 10 and 20 come back ordered and without 500, 600 or 700. This shows the
  // index was rebuilt from MM's own lines.
  EXPECT_EQ(line_numbers("MM"), (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_TRUE(fs::exists(alg_dir() / "MM.ALG"));
  // The template keeps its own records and has no index built over it.
  vars::set("AZB", Value("MM"));
  ASSERT_TRUE(VANTOPEN(gen_table::Template, {}, "N"));
  // The template keeps its two records and has no order attached.
  EXPECT_EQ(table::area(gen_table::Template).reccount(), 2u);
  EXPECT_EQ(table::area(gen_table::Template).order_count(), 0);
  VANTCLOSE(Value(gen_table::Template));
}

TEST_F(AlgorithmFiles, DeletingAnAlgorithmRemovesItsRowAndFiles) {
  make_algorithm("MM", {{"    10", "1"}});
  make_algorithm("FV", {{"    10", "1"}});
  AlgorithmParameters p;
  p.input = "C:\\FAKT.DBF";
  store("MM", p);
  store("FV", p);

  con->script({Event::key(key::Enter)});  // "Rezygnacja", highlighted first
  // The first choice declines, so both the file and the register row remain.
  EXPECT_FALSE(KASUJALG("MM"));
  EXPECT_TRUE(shown("Wciśnięto klawisz Del;Czy chcesz skasować algorytm MM?"_cp));
  EXPECT_TRUE(fs::exists(alg_dir() / "MM.ALG"));
  EXPECT_EQ(register_names(), (std::vector<std::string>{"MM", "FV"}));

  con->script({Event::key(key::Right), Event::key(key::Enter)});  // "Kasowanie"
  EXPECT_TRUE(KASUJALG("MM"));
  // Deletion removes the line file, its index and the register row, and FV is all that is left in
  // both lists.
  EXPECT_FALSE(fs::exists(alg_dir() / "MM.ALG"));
  EXPECT_FALSE(fs::exists(alg_dir() / "MM.NTX"));
  EXPECT_EQ(register_names(), (std::vector<std::string>{"FV"}));
  EXPECT_EQ(algorithm_names(), (std::vector<std::string>{"FV"}));

  // An algorithm without a row: the message, and its file goes all the same.
  make_algorithm("BEZ", {});
  boxes.clear();
  // Right and Enter choose deletion. The second Enter dismisses the message about the missing
  // register row.
  con->script({Event::key(key::Right), Event::key(key::Enter), Event::key(key::Enter)});
  EXPECT_TRUE(KASUJALG("BEZ"));
  EXPECT_TRUE(shown("W rejestrze PAR.wzo;nie znaleziono opisu algorytmu BEZ"_cp));
  EXPECT_FALSE(fs::exists(alg_dir() / "BEZ.ALG"));
}

TEST_F(AlgorithmFiles, ARowLockedByAnotherWorkstationStopsTheDeletion) {
  make_algorithm("MM", {{"    10", "1"}});
  AlgorithmParameters p;
  p.input = "C:\\FAKT.DBF";
  store("MM", p);
  // The other workstation opens the register and locks its first row, which is MM's only row.
  kpr::testing_support::OtherWorkstation other([] {
    if (!VANTOPEN(gen_table::Register, {}, "E")) return false;
    table::Area& r = table::area(gen_table::Register);
    r.go_top();
    return r.lock_record();
  });
  ASSERT_TRUE(other.held());
  con->script({Event::key(key::Right), Event::key(key::Enter), Event::key(key::Enter)});
  // With the row locked, the deletion stops with the unavailability message and the line file
  // stays.
  EXPECT_FALSE(KASUJALG("MM"));
  EXPECT_TRUE(shown("Zbiór PAR.wzo chwilowo niedostępny"_cp));
  EXPECT_TRUE(fs::exists(alg_dir() / "MM.ALG"));
  other.release();
  // After the lock is released, the register still holds MM.
  EXPECT_EQ(register_names(), (std::vector<std::string>{"MM"}));
}

// An algorithm whose line file is a link to a file elsewhere (another
// user's, a device) is not copied into the shared folder; an ordinary one
// is.
TEST_F(AlgorithmFiles, ACopyTakesOnlyALineFileOfTheInstallation) {
  kpr::testing::OutsideWitness outside;
  // The outside folder gets its own file, which the link below will name.
  std::ofstream(outside.dir() / "cudzy.ALG") << "cudze dane";
  outside.settle();
  make_algorithm("FV", {{"    10", "1"}});
  // OBCY.ALG is only a symbolic link into the outside folder.
  fs::create_symlink(outside.dir() / "cudzy.ALG", alg_dir() / "OBCY.ALG");
  // The checks run through in_bounded_child, and its returned text must be empty for them to pass.
  // Copying the link fails and leaves no KOPIA.ALG, while copying FV gives a byte-identical
  // NOWY.ALG.
  const std::string failure = kpr::testing::in_bounded_child([&] {
    return !copy_algorithm_file("OBCY", "KOPIA") && !fs::exists(alg_dir() / "KOPIA.ALG") &&
           copy_algorithm_file("FV", "NOWY") &&
           kpr::testing_support::file_bytes(alg_dir() / "NOWY.ALG") == kpr::testing_support::file_bytes(alg_dir() / "FV.ALG");
  });
  EXPECT_EQ(failure, "");
  // The witness reports any change made to the outside folder.
  EXPECT_TRUE(outside.untouched()) << outside.changes();
}

}  // namespace

namespace {

// With the generator's own provider registered beside the other modules',
// every id of the family's list still answers, as the list names it.
TEST_F(AlgorithmFiles, EveryIdOfTheFamilysListAnswersWithEveryModulesProviderRegistered) {
  vars::declare_public("NAZWADBF", Value(std::string("RAPORT")));
  std::vector<int> unanswered, answered_wrongly;
  for (int id = 1; id <= 250; ++id) {
    // These seven ids must answer nil. Every other id from 1 to 250 must answer with a definition.
    const bool none = id == 8 || id == 9 || id == 25 || id == 30 || id == 53 || id == 127 || id == 200;
    const Value d = VANTFILE(id);
    if (d.is_nil() != none) unanswered.push_back(id);
    if (none || d.is_nil()) continue;
    const Value listed = family_table_definition(id);
    // The alias, file and type of each answer must match the family list's entry for the same id.
    for (size_t e : {td::Alias, td::File, td::Type})
      if (text_of(at(d, e)) != text_of(at(listed, e))) {
        // The break records each mismatching id once, however many of its three fields differ.
        answered_wrongly.push_back(id);
        break;
      }
  }
  EXPECT_THAT(unanswered, ::testing::IsEmpty());
  EXPECT_THAT(answered_wrongly, ::testing::IsEmpty());
}

}  // namespace
