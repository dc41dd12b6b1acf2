// The change of the column code length: lengthening, the shortening check,
// the definition masks and the refusals of the dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/text/paths.h"
#include "tests/ledger/column_layout_fixture.h"
#include "tests/write_counter.h"

using namespace kpr;

namespace {

using Fixture = kpr::testing_support::ColumnLayoutFixture;
struct ColumnLength : Fixture {
  const std::string kTooShort = std::string("Długość konta musi się zawierać w przedziale od 5 do 13 znaków."_cp);
  const std::string kEqual = std::string("Wprowadzona długość kolumny jest równa istniejącej."_cp);

  // A length typed into the field; two digits fill it and leave it.
  void type_length(const std::string& digits) {
    con->script_text(digits);
    if (digits.size() < 2) con->script_keys({key::Enter});
  }
};

TEST_F(ColumnLength, LengtheningFrom5To7) {
  // Starts at code length 5; the expected codes and MEMDLK below show the change to 7.
  parameters("200701", "05", 5);
  register_record("07001");
  book_line("07001", 1);
  book_line("10001", 2);
  definition("07");
  definition("07001");
  // The book holds two lines, one under the defined column 07 and one under 10, so both the
  // defined and the undefined codes are lengthened.
  ASSERT_TRUE(change_code_length(7));
  // Lengthening pads on the right with zeros: "07001" plus two zeros is "0700100".
  EXPECT_EQ(codes(kpr_table::ColumnRegister), (std::vector<std::string>{"0700100"}));
  EXPECT_EQ(codes(kpr_table::Book), (std::vector<std::string>{"0700100", "1000100"}));
  // "07" is shorter than the old length of 5, so it is taken as a prefix and kept as it is, while
  // the full code "07001" becomes "0700100".
  EXPECT_EQ(codes(kpr_table::ColumnDefinitions), (std::vector<std::string>{"07", "0700100"}));
  // The two added digits go to the last segment of the mask: "##-###" becomes "##-#####".
  EXPECT_EQ(field_of(kpr_table::ColumnDefinitions, "0700100", "STRUKT"), "##-#####");
  EXPECT_EQ(field_of(kpr_table::ColumnDefinitions, "07", "STRUKT"), "##-###");
  // Both the stored parameter and the in-memory variable must show the new length.
  EXPECT_EQ(stored("MEMDLK").number(), 7);
  EXPECT_EQ(vars::get("MEMDLK").number(), 7);
  // A seek on the new code only succeeds if each table's index was built again after the codes
  // changed.
  for (int id : {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions})
    EXPECT_TRUE(seek_finds(id, "0700100")) << id;
  // A finished change leaves no layout journal and no KPRKSO.LY$ file behind, so nothing is left
  // for the next start to undo.
  EXPECT_FALSE(read_layout_journal("C:\\KPR\\").has_value());
  EXPECT_FALSE(std::filesystem::exists(ledger_dir / "KPRKSO.LY$"));
}

TEST_F(ColumnLength, ShorteningFrom7To5) {
  struct Case {
    std::string register_code, book_code, definition_code, refused_in;
  };
  // Each refused case puts digits past the fifth position in one table: a book code ending "23"
  // gives a box naming KPROBR, a register code ending "23" gives one naming KSO, and the
  // definition "07001 1" gives one naming DEFPLK. The last case has only zeros there and is
  // allowed.
  const std::vector<Case> cases = {
      {"0700100", "0700123", "0700100", "KPROBR"},
      {"0700123", "0700100", "0700100", "KSO"},
      {"0700100", "0700100", "07001 1", "DEFPLK"},
      {"0700100", "0700100", "0700100", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.register_code + " " + c.book_code + " " + c.definition_code);
    // Every case starts from an empty ledger directory and no boxes, so no case sees the tables or
    // messages of the one before.
    std::filesystem::remove_all(ledger_dir);
    std::filesystem::create_directories(ledger_dir);
    boxes.clear();
    parameters("200701", "05", 7);
    register_record(c.register_code);
    book_line(c.book_code);
    definition(c.definition_code, "##-#####");
    const auto before = snapshot();
    // Only a refusal shows a box, and one Enter closes it. The check at the end of the loop makes
    // sure no scripted key is left over.
    if (!c.refused_in.empty()) con->script_keys({key::Enter});
    const bool changed = change_code_length(5);
    EXPECT_EQ(changed, c.refused_in.empty());
    if (!changed) {
      ASSERT_EQ(boxes.size(), 1u);
      // The refusal text is made of two fixed parts with the table name between them; ';'
      // separates its lines.
      EXPECT_EQ(boxes[0], std::string("Nie można zmniejszyć długości kolumny,;ponieważ w tabeli "_cp) + c.refused_in +
                              std::string(" występują zapisy;na kolumnach o większej długości."_cp));
      // A refused shortening must leave every file byte for byte as it was.
      EXPECT_EQ(snapshot(), before);
      EXPECT_EQ(vars::get("MEMDLK").number(), 7);
    } else {
      // Shortening cuts the trailing zeros: "0700100" becomes "07001" in every table.
      EXPECT_EQ(codes(kpr_table::ColumnRegister), (std::vector<std::string>{"07001"}));
      EXPECT_EQ(codes(kpr_table::Book), (std::vector<std::string>{"07001"}));
      EXPECT_EQ(codes(kpr_table::ColumnDefinitions), (std::vector<std::string>{"07001"}));
      // The mask loses the two positions that were cut: "##-#####" becomes "##-###".
      EXPECT_EQ(field_of(kpr_table::ColumnDefinitions, "07001", "STRUKT"), "##-###");
      EXPECT_EQ(stored("MEMDLK").number(), 5);
    }
    EXPECT_EQ(con->script_left(), 0u);
  }
}

TEST_F(ColumnLength, DefinitionCodesAndMasks) {
  struct Case {
    std::string code, mask;
    int from, to;
    std::string new_code, new_mask;
  };
  const std::vector<Case> cases = {
      {"07001", "##-###", 5, 7, "0700100", "##-#####"},
      {"070011", "##-####", 6, 5, "07001", "##-###"},
      {"070011", "#####-#", 6, 5, "07001", "#####"},
      // Column and group prefixes keep code and mask.
      {"07", "##-###", 5, 7, "07", "##-###"},
      {"0700", "##-###", 6, 5, "0700", "##-###"},
      // A code longer than the new length is cut even when it was not full.
      {"0700100", "##-#####", 9, 5, "07001", "##-###"},
  };
  for (const Case& c : cases) {
    // The conversion is called directly with the old and new lengths, with no tables. In the third
    // case, cutting "070011" to five characters leaves the "-#" segment empty, so both the
    // separator and its '#' are dropped and the mask becomes "#####".
    DefinitionCode d = convert_definition(c.code, c.mask, c.from, c.to);
    EXPECT_EQ(d.code, c.new_code) << c.code << " " << c.from << "->" << c.to;
    EXPECT_EQ(d.mask, c.new_mask) << c.mask << " " << c.from << "->" << c.to;
  }
}

TEST_F(ColumnLength, DialogRefusesLengthsOutside5To13AndAcceptsTheSameLength) {
  parameters("200701", "05", 5);
  register_record("07001");
  definition("07001");
  const auto before = snapshot();
  // "04" is below the range and "14" is above it. Both give the same kTooShort box, as the count
  // below shows.
  type_length("04");
  con->script_keys({key::Enter});  // the range message
  // Home goes back to the start of the field, so the next two digits replace the rejected value.
  con->script_keys({key::Home});
  type_length("14");
  con->script_keys({key::Enter});
  con->script_keys({key::Home});
  // "05" passes the range check but equals the current length, so nothing is changed.
  type_length("05");
  con->script_keys({key::Enter});  // OK
  con->script_keys({key::Enter});  // equal: told, and the form ends
  // The dialog runs against the keys scripted above and uses them in order.
  FKASETDLK();

  EXPECT_EQ(con->script_left(), 0u);
  // Two range boxes: one for "04" and one for "14".
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), kTooShort), 2);
  EXPECT_TRUE(shown(kEqual));
  EXPECT_EQ(codes(kpr_table::ColumnRegister), (std::vector<std::string>{"07001"}));
  auto after = snapshot();
  // The parameter file is left out of the byte comparison. Its length value is checked on its own
  // below.
  after.erase("QevKPRme.mem");
  auto tables_before = before;
  tables_before.erase("QevKPRme.mem");
  EXPECT_EQ(after, tables_before);
  EXPECT_EQ(stored("MEMDLK").number(), 5);
}

TEST_F(ColumnLength, DialogLengthensThroughTheForm) {
  parameters("200701", "05", 5);
  register_record("07001");
  type_length("07");
  con->script_keys({key::Enter});  // OK
  // The same form as in the test above, this time with a valid new length, so the full change
  // runs.
  FKASETDLK();
  EXPECT_EQ(con->script_left(), 0u);
  // 5 to 7 pads "07001" to "0700100", as in the direct call in the first test.
  EXPECT_EQ(codes(kpr_table::ColumnRegister), (std::vector<std::string>{"0700100"}));
  EXPECT_EQ(stored("MEMDLK").number(), 7);
}

TEST_F(ColumnLength, NothingForAUserOfLevel1) {
  parameters("200701", "05", 5);
  // With digit set to 1, the dialog shows nothing. No keys are scripted, and none are needed.
  digit = 1;
  FKASETDLK();
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ColumnLength, AWaitingBatchRefuses) {
  parameters("200701", "05", 5);
  register_record("07001");
  ASSERT_TRUE(ARCHOPEN(kpr_table::BatchDirectories, {}, "APE"));
  table::Area& t = table::area(kpr_table::BatchDirectories);
  // A batch record with a blank MUST field, plus the PACZKA.DBF file in its PATH directory, is
  // what makes the dialog refuse.
  ASSERT_TRUE(t.append_blank());
  t.put("TYPE", Value("PACZ "));
  t.put("NAME", Value("Zakupy"));
  t.put("PATH", Value("C:\\KPR\\ZAKUPY\\"));
  t.put("MUST", Value(" "));
  t.commit();
  t.close();
  std::filesystem::create_directories(ledger_dir / "ZAKUPY");
  // Only the file's existence matters; its content is one byte.
  std::ofstream(ledger_dir / "ZAKUPY" / "PACZKA.DBF") << "x";
  const auto before = snapshot();
  // A single Enter closes the refusal box. With nothing left in the script afterwards, the length
  // form never took a key.
  con->script_keys({key::Enter});
  FKASETDLK();
  EXPECT_EQ(con->script_left(), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string("Niedokończone przetwarzanie paczek!"_cp));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ColumnLength, AnotherWorkstationHoldingTheBookRefuses) {
  parameters("200701", "05", 5);
  register_record("07001");
  book_line("07001");
  definition("07001");
  const auto before = snapshot();
  // A child process holds the book table, so this process cannot lock it.
  const pid_t holder = hold_in_child(kpr_table::Book);
  // The wait for the table (holding none of the others) given up with
  // Esc, the refusal.
  con->script_keys({key::Esc, key::Enter});
  EXPECT_FALSE(change_code_length(7));
  // The child is released only after the attempt, so the table stays held for the whole attempt.
  release_child(holder);
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(shown(std::string("Zmiana długości kolumny nie może zostać wykonana,;ponieważ nie powiodła się próba "
                                "zablokowania tabel.Proszę zakończyć pracę ze zbiorami KSO, obrotów;i definicją "
                                "planu kont, a następnie ponowić próbę."_cp)));
  // The failed lock must leave every file and the in-memory length unchanged.
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(vars::get("MEMDLK").number(), 5);
}

}  // namespace

// The change cannot store the new length: the parameter file cannot be
// replaced for a moment (its rename fails once, "Zaniechaj" answered in
// the save's box) or at all, or the parameter-save lock cannot be had (a
// directory in its place). The operator learns why from one box and what
// became of the change from one message; the tables, their indexes and the
// parameters are as before, at once or, when even the undo cannot replace
// the parameter file, after the next start.
TEST_F(ColumnLength, AChangeThatCannotStoreTheLengthSaysWhyOnceAndChangesNothing) {
  // There are two possible outcome messages: one for a change undone at once, one for a change
  // left for the next start to undo.
  const std::string not_done = std::string("Zmiana długości kolumny nie została wykonana."_cp);
  const std::string left_for_the_start =
      std::string("Zmiana nie została dokończona;zostanie wycofana przy następnym uruchomieniu modułu."_cp);
  // The lock path is converted with paths::to_host, so the directory stands where the program
  // looks for the lock.
  const std::filesystem::path lock = paths::to_host("\\TQ\\INSTAL\\KPRMEM.LCK");
  using kpr::testing_support::failing_rename_once;
  using kpr::testing_support::failing_rename_onto;
  struct Case {
    const char* what;
    std::function<void()> fail, mend;
    // These keys answer the boxes that follow the failed save, such as the save's own box and the
    // outcome message.
    std::vector<int> keys;  // after the length and OK
    std::string why, told;
  };
  const std::vector<Case> cases = {
      {"the rename onto the parameter file fails once",
       [] {
         // Only a rename onto QevKPRme.mem fails, and only the first time.
         failing_rename_onto = "QevKPRme.mem";
         failing_rename_once = true;
       },
       [] {
         failing_rename_onto = nullptr;
         failing_rename_once = false;
       },
       {key::Right, key::Enter, key::Enter, key::Esc}, "QevKPRme.mem",
       not_done + std::string(";Zbiory i parametry są takie jak przed zmianą."_cp)},
      {"the rename onto the parameter file keeps failing", [] { failing_rename_onto = "QevKPRme.mem"; },
       [] { failing_rename_onto = nullptr; }, {key::Right, key::Enter, key::Enter, key::Esc}, "QevKPRme.mem",
       left_for_the_start},
      {"the parameter-save lock is a directory",
       [&] {
         std::filesystem::remove(lock);
         // A directory with the lock's name cannot be opened as the lock file.
         std::filesystem::create_directories(lock);
       },
       [&] { std::filesystem::remove(lock); }, {key::Enter, key::Esc}, "",
       std::string("Brak dostępu do zbioru \\TQ\\INSTAL\\KPRMEM.LCK;"_cp)},
  };
  // The files that differ, indexes apart (built again, they find the
  // same records: the seeks below).
  auto differing = [](const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    // Lists every name whose bytes differ or that exists on one side only. Index files are skipped
    // only when they appear in the first map; a name found only in the second map is always
    // listed.
    std::string names;
    for (const auto& [name, bytes] : a)
      if (!name.ends_with(".NTX") && (!b.contains(name) || b.at(name) != bytes)) names += name + " ";
    for (const auto& [name, bytes] : b)
      if (!a.contains(name)) names += name + " ";
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(ledger_dir);
    std::filesystem::create_directories(ledger_dir);
    boxes.clear();
    parameters("200701", "05", 5);
    register_record("07001");
    book_line("07001", 1);
    book_line("10001", 2);
    definition("07001");
    const auto before = snapshot();
    // The fault is set before the dialog runs, so it hits the parameter save inside the change.
    c.fail();
    type_length("07");
    con->script_keys({key::Enter});  // OK
    for (int k : c.keys) con->script_keys({k});
    FKASETDLK();
    // The fault is cleared before recover_layout_change below. Otherwise the rename that keeps
    // failing would also block the recovery.
    c.mend();
    EXPECT_EQ(con->script_left(), 0u);
    std::string all;
    // All box texts are joined so that a failed expectation prints them.
    for (const std::string& b : boxes) all += b + "\n";
    // Why, in a box of its own (the save's error names the file).
    if (!c.why.empty()) {
      EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const std::string& b) {
        // The reason box must name the file and carry "DOS"; this is how the save's own error box
        // is recognised.
        return b.find(c.why) != std::string::npos && b.find("DOS") != std::string::npos;
      })) << all;
    }
    // What became of the change, once.
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [&](const std::string& b) {
                              return b.find(not_done) != std::string::npos ||
                                     b.find(left_for_the_start) != std::string::npos;
                            }),
              1)
        << all;
    EXPECT_TRUE(shown(c.told)) << all;
    // No box may hold "została wycofana".
    EXPECT_FALSE(shown(std::string("została wycofana"_cp))) << all;
    EXPECT_EQ(vars::get("MEMDLK").number(), 5);
    // In the deferred case the journal must exist, and the recovery at the next start shows one
    // report box that a single Enter closes.
    if (c.told == left_for_the_start) {
      ASSERT_TRUE(read_layout_journal("C:\\KPR\\").has_value());
      con->script_keys({key::Enter});  // the start's report
      EXPECT_TRUE(recover_layout_change("C:\\KPR\\"));
      EXPECT_EQ(con->script_left(), 0u);
    }
    // With index files aside, the files must match the snapshot taken before the change, whether
    // the undo ran at once or at the recovery.
    EXPECT_EQ(differing(snapshot(), before), "");
    // The seeks prove the indexes were rebuilt for the old codes.
    for (const char* code : {"07001", "10001"}) EXPECT_TRUE(seek_finds(kpr_table::Book, code)) << code;
    EXPECT_TRUE(seek_finds(kpr_table::ColumnRegister, "07001"));
    EXPECT_TRUE(seek_finds(kpr_table::ColumnDefinitions, "07001"));
  }
}
