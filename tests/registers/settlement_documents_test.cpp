// Settlement documents: invoices, cash documents and interest notes added
// with their ids, payments booked between documents, the helpers of the
// settlement screens, and fields added to older tables.
#include "platform/core/cp852.h"
#include "registers/settlements/settlements.h"
#include "tests/registers/settlements_fixture.h"
#include "tests/workstations.h"

namespace kpr {
namespace {

using testing_support::SettlementsFixture;
using testing_support::WorkstationConsole;

class SettlementDocuments : public SettlementsFixture {
 protected:
  void SetUp() override {
    SettlementsFixture::SetUp();
    open(settlement_table::Ids);
    open(settlement_table::Documents);
  }
  table::Area& documents() { return table::area(settlement_table::Documents); }

  struct Doc {
    const char* kind;
    double value, settled;
    const char* ident = "";
    Date date{};
    double position = 0;
  };
  // DOBR records made directly; answers their record numbers.
  std::vector<uint32_t> add_documents(std::initializer_list<Doc> docs) {
    std::vector<uint32_t> records;
    for (const Doc& d : docs) {
      EXPECT_TRUE(DO_NEW());
      table::Area& a = documents();
      a.put("RODZAJ", Value(d.kind));
      a.put("WARTOSC", Value::num(d.value, 2));
      a.put("ROZLICZONE", Value::num(d.settled, 2));
      a.put("IDENT", Value(d.ident));
      a.put("DATA", Value(d.date));
      a.put("RAPORTLP", Value::num(d.position, 0));
      a.commit();
      a.unlock();
      records.push_back(a.recno());
    }
    return records;
  }
  // The current DZAP record with its amounts.
  table::Area& payment(double from, double to, const std::string& note = no_document_id()) {
    table::Area& p = open(settlement_table::Payments);
    EXPECT_TRUE(p.append_blank());
    p.put("WARTOSC", Value::num(from, 2));
    p.put("WARTOSCDO", Value::num(to, 2));
    p.put("DOKIDNOTY", Value(note));
    p.commit();
    return p;
  }
  void log_in(const char* ident, char level) {
    Value user = default_user_record();
    user.arr()[ur::Ident - 1] = Value(ident);
    user.arr()[ur::Rights - 1] = Value(std::string(25, level));
    H_SETGET(user);
  }
  const std::string too_much =
      std::string("Zapłata przekracza wartość dokumentu.;Prawdopodobnie dokument został już rozliczony."_cp);
};

TEST_F(SettlementDocuments, InvoiceIsAddedOnlyForInvoiceKindsWithASide) {
  struct Case {
    const char* kind;
    double value;
    bool added;
  };
  for (const Case& c : {Case{"FU", 100, true}, Case{"FA", -100, true}, Case{"FA", 100, true}, Case{"KP", 100, false},
                        Case{"NW", 100, false}, Case{"QQ", 100, false}}) {
    const uint32_t before = documents().reccount();
    InvoiceDocument d{"SER", "FV 1/24", "KLIENT1", c.kind, day(2024, 3, 1), day(2024, 3, 15), c.value, "ZLN", 1};
    EXPECT_EQ(DOFADD(d), c.added) << c.kind;
    EXPECT_EQ(documents().reccount(), before + (c.added ? 1 : 0)) << c.kind;
  }
  table::Area& a = documents();
  a.go_to(1);
  EXPECT_EQ(a.get("DOKUMENT").text(), padr("FV 1/24", 14));
  EXPECT_EQ(a.get("ORYGINAL").text(), std::string(20, ' '));
  EXPECT_EQ(a.get("DOKIDZAL").text(), no_document_id());
  EXPECT_EQ(a.get("NDOKIDZAL").number(), 0);
  EXPECT_EQ(a.get("R_ODS").text(), " ");
  EXPECT_EQ(a.get("TERMIN").date(), day(2024, 3, 15));
  EXPECT_TRUE(a.locked_records().empty());
}

TEST_F(SettlementDocuments, ChangeRegisterJournalsAddedDocumentsWhenItIsThere) {
  InvoiceDocument d{"SER", "FV 1/24", "KLIENT1", "FU", day(2024, 3, 1), day(2024, 3, 15), 100, "ZLN", 1};
  ASSERT_TRUE(DOFADD(d));  // without the register nothing is journalled
  std::vector<std::string> journal;
  functions::add("REJZMIA_START", [](std::span<Value>) -> Value { return Value(true); });
  functions::add("REJZMIA_ZAP", [&journal](std::span<Value> a) -> Value {
    journal.push_back(table::current().alias() + " " + arg(a, 2).text() + " " +
                      std::string(rtrim(table::current().get("DOKUMENT").text())));
    return Value(true);
  });
  d.document = "FV 2/24";
  ASSERT_TRUE(DOFADD(d));
  CashDocument in{"KP 1", "KLIENT1", "KP", day(2024, 3, 5), "K01", "", "", 100, "ZLN", 1};
  ASSERT_TRUE(DOKADD(in));
  EXPECT_EQ(journal, (std::vector<std::string>{"DOBR D FV 2/24", "DOBR D KP 1"}));
}

TEST_F(SettlementDocuments, InterestNoteOnlyForNoteKinds) {
  InterestNote note{"ODS", "NO 1", "NO", "KLIENT1", day(2024, 4, 1), day(2024, 4, 14), "odsetki", "", 12.5, "ZLN", 1};
  EXPECT_TRUE(DONADD(note));
  EXPECT_EQ(documents().get("ORYGINAL").text(), padr("NO 1", 20));
  note.kind = "FU";
  EXPECT_FALSE(DONADD(note));
  EXPECT_EQ(documents().reccount(), 1u);
}

TEST_F(SettlementDocuments, CashDocumentGoesIntoTheReportOfItsDate) {
  CashDocument in{"KP 1", "KLIENT1", "KP", day(2024, 3, 5), "K01", std::string("wpłata"_cp), "", 100, "ZLN", 1};
  table::select(1);
  ASSERT_TRUE(DOKADD(in));
  EXPECT_EQ(table::current_area(), 1);
  EXPECT_EQ(documents().get("IDENT").text(), "K01001");
  EXPECT_EQ(documents().get("RAPORTLP").number(), 1);
  // The same day: the same report.
  CashDocument out{"KW 1", "KLIENT1", "KW", day(2024, 3, 5), "K01", std::string("wypłata"_cp), "", 30, "ZLN", 1};
  ASSERT_TRUE(DOKADD(out));
  EXPECT_EQ(documents().get("RAPORTLP").number(), 2);
  EXPECT_EQ(documents().get("DATA_WPL").date(), today());
  EXPECT_TRUE(documents().locked_records().empty());
  // KP 100 on the debit side, KW 30 on the credit side.
  EXPECT_EQ(report("K01001"), (std::array<double, 3>{0, 100, 30}));
  // A given position, into the current report by its number.
  go_to_report("K01001");
  CashDocument third{"KP 2", "KLIENT1", "KP", day(2024, 3, 7), "K01", "", "", 5, "ZLN", 1, Value(7), Value(false),
                     Value("001")};
  ASSERT_TRUE(DOKADD(third));
  EXPECT_EQ(documents().get("IDENT").text(), "K01001");
  EXPECT_EQ(documents().get("RAPORTLP").number(), 7);
  EXPECT_EQ(report("K01001"), (std::array<double, 3>{0, 105, 30}));
  const uint32_t third_record = documents().recno();
  Value latest;
  const Value dates = MAXMINDOKDATE(latest);
  EXPECT_EQ(at(dates, 1).date(), day(2024, 3, 5));
  EXPECT_EQ(at(dates, 2).date(), day(2024, 3, 7));
  EXPECT_EQ(latest.number(), third_record);
  EXPECT_EQ(table::area(settlement_table::Reports).get("DODATY").date(), day(2024, 3, 7));
  EXPECT_EQ(IDDOKUM(), "K01/001/000007       ");
  EXPECT_EQ(IDDOKUM(true), "K01/001/000007             ");
  EXPECT_EQ(ALLOWKOBR(), 3);
  EXPECT_TRUE(OK_DO_RAP());
}

// Cash documents of one register added by four workstations at once, on a
// busy machine: a workstation may be refused (the following reports are
// locked without a wait), but a report is opened once for its number and
// every document of a report has a position of its own.
TEST_F(SettlementDocuments, CashDocumentsFromFourWorkstationsGetReportsAndPositionsOfTheirOwn) {
  constexpr int kWorkstations = 4, kEach = 6, kRounds = 3;
  open(settlement_table::Reports);
  kpr::testing::BusyMachine busy;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    table::close_all();
    const std::vector<int> codes = kpr::testing::run_workstations(kWorkstations, [round](int w) {
      install_console(std::make_unique<WorkstationConsole>());
      vars::set("PRNTR", 30);
      vars::set("PRNTF", 30);
      for (int k = 0; k < kEach; ++k) {
        // Later and later dates: each may open the register's next report.
        CashDocument in{"KP " + std::to_string(w) + "/" + std::to_string(k), "KLIENT1", "KP",
                        day(2024 + round, 1 + k, 1 + w), "K01", "", "", 10, "ZLN", 1};
        DOKADD(in);
      }
      table::close_all();
      return 0;
    });
    EXPECT_EQ(kpr::testing::failed_workstations(codes), "");
    std::set<std::string> idents;
    table::Area& r = open(settlement_table::Reports);
    r.set_order(0);
    for (r.go_top(); !r.eof(); r.skip(1))
      if (!r.deleted()) {
        EXPECT_TRUE(idents.insert(r.get("IDENT").text() + dtos(r.get("ODDATY").date()).substr(0, 4)).second)
          << "report " << r.get("IDENT").text() << " opened twice";
      }
    std::set<std::string> positions;
    table::Area& docs = open(settlement_table::Documents);
    docs.set_order(0);
    for (docs.go_top(); !docs.eof(); docs.skip(1))
      if (!docs.deleted() && docs.get("RODZAJ").text() == "KP") {
        EXPECT_TRUE(positions.insert(docs.get("IDENT").text() + dtos(docs.get("DATA").date()).substr(0, 4) + " " +
                                     std::to_string(int(docs.get("RAPORTLP").number())))
                        .second)
            << "position " << docs.get("RAPORTLP").number() << " of " << docs.get("IDENT").text() << " taken twice";
      }
  }
}

TEST_F(SettlementDocuments, CashDocumentWithoutAReportIsRemoved) {
  add_reports({{"K01001", day(2024, 3, 1), 0, 0, 0, " 1"}});
  CashDocument in{"KP 1", "KLIENT1", "KP", day(2024, 3, 1), "K01", "", "", 100, "ZLN", 1};
  EXPECT_FALSE(DOKADD(in));
  EXPECT_TRUE(shown(std::string("Błąd podczas wyszukiwania raportu kasowego"_cp)));
  go_to_report("K01001");
  in.report_number = Value("001");
  EXPECT_FALSE(DOKADD(in));
  EXPECT_TRUE(shown(std::string(" jest zamknięty !"_cp)));
  table::Area& a = documents();
  a.set_order(0);
  int live = 0;
  for (a.go_top(); !a.eof(); a.skip(1)) {
    if (!a.deleted()) ++live;
    else EXPECT_EQ(a.get("DOKID").text(), no_document_id());
  }
  EXPECT_EQ(live, 0);
  EXPECT_EQ(report("K01001"), (std::array<double, 3>{0, 0, 0}));
  // Neither a non-cash kind nor a kind without a side.
  in.kind = "FU";
  EXPECT_FALSE(DOKADD(in));
}

// A closed report of an earlier day never takes a later document: the
// document opens the next report, with the closed one's closing balance.
TEST_F(SettlementDocuments, CashDocumentAfterAClosedReportOpensTheNextOne) {
  add_reports({{"K01001", day(2026, 1, 1), 100, 50, 20, " 1"}});
  CashDocument in{"KP 7", "KLIENT1", "KP", day(2026, 2, 10), "K01", "", "", 40, "ZLN", 1};
  ASSERT_TRUE(DOKADD(in));
  EXPECT_FALSE(shown(std::string("Błąd podczas wyszukiwania raportu kasowego"_cp)));
  EXPECT_EQ(documents().get("IDENT").text(), "K01002");
  EXPECT_FALSE(documents().deleted());
  EXPECT_EQ(report("K01001"), (std::array<double, 3>{100, 50, 20}));
  EXPECT_EQ(report("K01002"), (std::array<double, 3>{130, 40, 0}));
}

TEST_F(SettlementDocuments, PaymentBeyondTheValueIsRefusedUnlessTheAdministratorTakesItBack) {
  const auto r = add_documents({{"KP", 100, -30}, {"FU", 100, 80}});
  log_in("EWA", '1');
  struct Case {
    double from, to;
    bool ok;
  };
  payment(80, 80);
  for (const Case& c : {Case{20, 20, true}, Case{140, 20, false}, Case{20, 30, false}, Case{-80, -80, false},
                        Case{-70, -60, true}}) {
    boxes.clear();
    EXPECT_EQ(OK_ZAPL(r[0], r[1], c.from, c.to), c.ok) << c.from << " " << c.to;
    EXPECT_EQ(shown(too_much), !c.ok);
  }
  // The administrator may bring the payment back to nothing.
  log_in("ADMIN", '0');
  EXPECT_TRUE(OK_ZAPL(r[0], r[1], -80, -80));
  EXPECT_FALSE(OK_ZAPL(r[0], r[1], 140, 20));
  log_in("ADMIN", '1');
  EXPECT_FALSE(OK_ZAPL(r[0], r[1], -80, -80));
}

TEST_F(SettlementDocuments, PaymentIsBookedOnBothDocuments) {
  const auto r = add_documents({{"KP", 100, 0}, {"FU", 100, 0}});
  struct Case {
    const char* before;
    const char* text;
    int mode;
    std::vector<int> answers;
    const char* after;
  };
  const Case cases[] = {
      {"", "za FV 1", 1, {}, "za FV 1"},   {"stara", "za FV 1", 1, {}, "stara"},
      {"stara", "za FV 1", 2, {}, "za FV 1"}, {"stara", "za FV 1", 3, {1}, "za FV 1"},
      {"stara", "za FV 1", 3, {2}, "stara"}, {"stara", " za ", 2, {}, ""},
  };
  table::Area& p = payment(0, 0);
  table::Area& a = documents();
  // The caller holds the locks.
  ASSERT_TRUE(a.lock_record(r[0], true) && a.lock_record(r[1], true));
  for (const Case& c : cases) {
    a.go_to(r[0]);
    a.put("TRESC", Value(c.before));
    a.commit();
    box_answers.assign(c.answers.begin(), c.answers.end());
    ASSERT_TRUE(DZ_ZAPL(r[0], r[1], 10, 10, 0.5, make_array({Value("01"), Value(), Value("402")}), Value(c.text),
                        c.mode, Value("C1")));
    a.go_to(r[0]);
    EXPECT_EQ(std::string(rtrim(a.get("TRESC").text())), c.after) << c.before << "/" << c.mode;
    EXPECT_TRUE(box_answers.empty());
  }
  EXPECT_EQ(a.get("ROZLICZONE").number(), 60);
  EXPECT_EQ(a.get("RODZOP").text(), "01");
  EXPECT_EQ(std::string(rtrim(a.get("KONTO_4").text())), "402");
  EXPECT_EQ(std::string(rtrim(a.get("D_CARGO").text())), "C1");
  a.go_to(r[1]);
  EXPECT_EQ(a.get("ROZLICZONE").number(), 60);
  EXPECT_EQ(p.get("WARTOSC").number(), 60);
  EXPECT_EQ(p.get("WARTOSCDO").number(), 60);
  EXPECT_EQ(p.get("ROZNICAKUR").number(), 3);
  // Taken back to nothing: the text is offered for clearing.
  a.go_to(r[0]);
  a.put("TRESC", Value("za FV 1"));
  box_answers = {1};
  ASSERT_TRUE(DZ_ZAPL(r[0], r[1], -60, -60, 0, Value(), Value("za FV 1"), 3));
  EXPECT_TRUE(shown(std::string("Wyczyścić pole treść"_cp)));
  a.go_to(r[0]);
  EXPECT_EQ(std::string(rtrim(a.get("TRESC").text())), "");
}

TEST_F(SettlementDocuments, InterestNoteValueChangesWhileNothingIsSettled) {
  InterestNote note{"ODS", "NO 1", "NO", "KLIENT1", day(2024, 4, 1), day(2024, 4, 14), "", "", 12.5, "ZLN", 1};
  ASSERT_TRUE(DONADD(note));
  const std::string note_id = documents().get("DOKID").text();
  const uint32_t note_record = documents().recno();
  table::Area& p = payment(0, 0, note_id);
  const uint32_t with_note = p.recno();
  payment(0, 0);
  const uint32_t without_note = p.recno();
  EXPECT_TRUE(DONMODI(with_note, 20));
  documents().go_to(note_record);
  EXPECT_EQ(documents().get("WARTOSC").number(), 20);
  EXPECT_EQ(p.recno(), without_note);
  EXPECT_FALSE(DONMODI(without_note, 30));
  EXPECT_TRUE(shown("Brak noty odsetkowej."));
  ASSERT_TRUE(documents().lock_record());
  documents().put("ROZLICZONE", Value::num(5, 2));
  documents().commit();
  documents().unlock();
  EXPECT_FALSE(DONMODI(with_note, 30));
  EXPECT_TRUE(shown(std::string("Dokument rozliczony, zmiana noty niemożliwa."_cp)));
  documents().go_to(note_record);
  EXPECT_EQ(documents().get("WARTOSC").number(), 20);
}

TEST_F(SettlementDocuments, PostingRowsOfACashDocumentAreRemoved) {
  table::Area& k = open(settlement_table::Registers);
  ASSERT_TRUE(k.append_blank());
  k.put("KASA", Value("B01"));
  k.put("CZYBANK", Value(true));
  k.commit();
  k.unlock();
  table::Area& rows = open(settlement_table::Postings);
  for (const char* number : {"001", "001", "002"}) {
    ASSERT_TRUE(rows.append_blank());
    rows.put("RODZDEKR", Value("B"));
    rows.put("DATA_DOW", Value(day(2024, 5, 1)));
    rows.put("NRDOW", Value(std::string("B01") + number));
    rows.put("NR_POZ", Value::num(3, 0));
    rows.commit();
  }
  rows.unlock();
  add_documents({{"PW", 10, 0, "B01001", day(2024, 5, 2), 3}});
  EXPECT_EQ(UST_FILTR(), "B2024B01001     3");
  ASSERT_TRUE(KAS_STPOZ());
  rows.set_order(0);
  std::vector<std::string> left;
  for (rows.go_top(); !rows.eof(); rows.skip(1))
    if (!rows.deleted()) left.push_back(rows.get("NRDOW").text());
  EXPECT_EQ(left, std::vector<std::string>{"B01002"});
  // A register in neither list: nothing to delete.
  add_documents({{"KP", 10, 0, "X01001", day(2024, 5, 2), 3}});
  EXPECT_EQ(UST_FILTR(), "");
  EXPECT_TRUE(KAS_STPOZ());
}

TEST_F(SettlementDocuments, ClosedOrIssuedCashDocumentsAreKeptFromChange) {
  add_reports({{"K01001", day(2024, 3, 1), 0, 0, 0, " 1"}, {"K02001", day(2024, 3, 1)}});
  const auto r = add_documents({{"KP", 10, 0, "K01001", day(2024, 3, 2), 1},
                                {"KP", 10, 0, "K02001", day(2024, 3, 2), 1},
                                {"FU", 10, 0, "SER", day(2024, 3, 2)}});
  table::Area& a = documents();
  struct Case {
    uint32_t record;
    const char* issued;
    int allowed;
    bool reportable;
  };
  for (const Case& c : {Case{r[0], "", 3, false}, Case{r[1], "", 3, true}, Case{r[1], " 1", 0, true},
                        Case{r[2], "", 0, true}}) {
    a.go_to(c.record);
    ASSERT_TRUE(a.lock_record());
    a.put("UZ_EMISJA", Value(c.issued));
    a.commit();
    a.unlock();
    EXPECT_EQ(ALLOWKOBR(), c.allowed) << c.record;
    EXPECT_EQ(OK_DO_RAP(), c.reportable) << c.record;
  }
  // By id, from another record.
  a.go_to(r[2]);
  a.go_to(r[0]);
  const Value first_id = a.get("DOKID");
  a.go_to(r[2]);
  EXPECT_EQ(ALLOWKOBR(first_id), 3);
  EXPECT_EQ(a.recno(), r[2]);
  EXPECT_EQ(IDDOKUM(), "SER    " + std::string(14, ' '));
}

TEST_F(SettlementDocuments, RightsInTheCashModuleAndOldPaymentsShown) {
  Value user = default_user_record();
  user.arr()[ur::Rights - 1] = Value("5524");
  H_SETGET(user);
  EXPECT_EQ(RKB_USER_LEVEL(), 2);
  user.arr()[ur::Rights - 1] = Value("55");
  EXPECT_EQ(RKB_USER_LEVEL(), 6);
  payment(10, 0);
  table::Area& p = payment(10, 7);
  payment(0, 0);
  p.unlock();
  table::close_all();
  boxes.clear();
  UPGR440();
  EXPECT_EQ(boxes, (std::vector<std::string>{"przelicza", "przelicza"}));
  EXPECT_EQ(table::area_of("DZAP"), 0);
}

TEST_F(SettlementDocuments, UserTableAgreesWithTheUserIdentifiers) {
  ASSERT_TRUE(VANTOPEN(kUsersTable, {}, "AP"));
  table::select(table::area_of("UZ"));
  ASSERT_TRUE(append_user_row({" 2", "EWA", "Ewa Kowalska", "", "", "1", "1", "1"}));
  ASSERT_TRUE(append_user_row({" 1", "ADAM", "Adam Nowak", "", "", "1", "1", "1"}));
  table::Area& users = table::area(table::area_of("UZ"));
  users.set_order(1);
  users.go_to(2);
  const Value all = USERTAB();
  EXPECT_EQ(users.order(), 1);
  EXPECT_EQ(users.recno(), 2u);
  ASSERT_EQ(at(all, 1).arr().size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(at(all, 2).arr()[i].text(), USERID(at(all, 1).arr()[i].text()));
  VANTCLOSE(Value("UZ"));
  const Value again = USERTAB();
  EXPECT_EQ(at(again, 1).arr().size(), 2u);
  EXPECT_EQ(table::area_of("UZ"), 0);
}

TEST_F(SettlementDocuments, FieldsAddedToOlderTablesAreFilled) {
  table::close_all();
  const std::string dir = "C:\\ZAP\\";
  table::create(dir + "DOKZAPLA.DBF", {{"DOKIDOD", 'C', 5, 0}, {"WARTOSC", 'N', 17, 2}, {"KURSOD", 'N', 15, 8},
                                        {"KURSDO", 'N', 15, 8}});
  table::select(1);
  ASSERT_TRUE(table::use(dir + "DOKZAPLA.DBF", "OLD", true));
  struct Row {
    std::string from;
    double value, rate_from, rate_to;
  };
  const Row rows[] = {{std::string("\0\0\0\1\1", 5), 100, 4, 1}, {std::string("\0\0\0\0\7", 5), 50, 1, 4}};
  for (const Row& r : rows) {
    ASSERT_TRUE(table::current().append_blank());
    table::current().put("DOKIDOD", Value(r.from));
    table::current().put("WARTOSC", Value::num(r.value, 2));
    table::current().put("KURSOD", Value::num(r.rate_from, 8));
    table::current().put("KURSDO", Value::num(r.rate_to, 8));
  }
  table::current().commit();
  table::current().close();
  table::Area& p = open(settlement_table::Payments);
  p.set_order(0);
  p.go_top();
  EXPECT_EQ(p.get("WARTOSCDO").number(), 400);
  EXPECT_EQ(p.get("NDOKIDOD").number(), 129);
  EXPECT_EQ(p.get("KURS_ROZOD").number(), 4);
  EXPECT_EQ(p.get("DOKIDNOTY").text(), no_document_id());
  EXPECT_EQ(p.get("KURS_ROZDO").number(), 1);
  p.skip(1);
  EXPECT_EQ(p.get("WARTOSCDO").number(), 12.5);
  EXPECT_EQ(p.get("NDOKIDOD").number(), 7);
  table::close_all();
  // An independent reader sees the filled values.
  const std::string out = python(root / "C" / "ZAP",
                                 "import dbfread\n"
                                 "for r in dbfread.DBF('DOKZAPLA.DBF'):\n"
                                 "    print(r['WARTOSCDO'], r['NDOKIDOD'])\n");
  EXPECT_EQ(out, "400.0 129\n12.5 7\n");

  // An older report table gets the rate of each report's balance.
  table::create(dir + "RKASOWY.DBF", {{"IDENT", 'C', 6, 0}, {"ODDATY", 'D', 8, 0}, {"BILANS", 'N', 17, 2},
                                       {"WINIEN", 'N', 17, 2}, {"MA", 'N', 17, 2}, {"BILANSS", 'N', 17, 2}});
  table::select(1);
  ASSERT_TRUE(table::use(dir + "RKASOWY.DBF", "OLD", true));
  ASSERT_TRUE(table::current().append_blank());
  table::current().put("IDENT", Value("K01001"));
  table::current().put("BILANS", Value::num(400, 2));
  table::current().put("BILANSS", Value::num(1600, 2));
  table::current().commit();
  table::current().close();
  table::Area& r = open(settlement_table::Reports);
  r.set_order(0);
  r.go_top();
  EXPECT_EQ(r.get("KURS_WYPL").number(), 4);
}

}  // namespace
}  // namespace kpr
