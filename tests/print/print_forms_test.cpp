// User print forms: a three-line form with its ".mem" and line table,
// printed into a print file byte for byte and into a PDF read back with
// pdftotext; the form's lines filled for another print; the form chooser.
#include <cstdlib>

#include "data/table_helpers.h"
#include "platform/text/mem.h"
#include "report_fixture.h"
#include "run_program.h"
#include "tests/outside_witness.h"

namespace kpr::print_testing {
namespace {

// One row of a form's line table: the text goes to LINIA, the codes to ZNAKI, and NRLINII is the
// row's place in the list, counted from 1.
struct FormLine {
  std::string text;
  std::string codes;  // ZNAKI
};

struct Forms : ReportFixture {
  // CUPS_SERVER, the variable the CUPS client reads for its server, points at a local address for
  // each test and is removed after it.
  Forms() { ::setenv("CUPS_SERVER", "127.0.0.1:9", 1); }
  ~Forms() override { ::unsetenv("CUPS_SERVER"); }

  // The form `name` in the directory (a family path): its line table and
  // its ".mem" with the variables given.
  void form(const std::string& dir, const std::string& name, const std::vector<FormLine>& lines,
            const std::vector<mem::Variable>& variables, int width = 30) {
    {
      // The line table is built in area 200 and closed before the scope ends; its name is the form
      // name after a "{" prefix, which the .mem file shares.
      table::AreaScope in(200);
      table::create(dir + "{" + name + ".DBF", {{"LINIA", 'C', width, 0}, {"NRLINII", 'N', 3, 0}, {"ZNAKI", 'C', 42, 0}});
      ASSERT_TRUE(table::use(dir + "{" + name + ".DBF", "FORMA", true));
      table::Area& a = table::current();
      int n = 0;
      for (const FormLine& l : lines) {
        a.append_blank();
        a.put("LINIA", Value(l.text));
        a.put("NRLINII", Value(++n));
        a.put("ZNAKI", Value(l.codes));
      }
      a.commit();
      a.close();
    }
    std::string image;
    // The .mem image is written in binary mode after the table is closed, to the host path of dir
    // + "{name.mem".
    ASSERT_TRUE(mem::serialize(variables, image));
    std::ofstream(paths::to_host(dir + "{" + name + ".mem"), std::ios::binary) << image;
  }

  // The form variables of fields: expressions, pictures, lines, columns, kinds.
  struct Field {
    std::string expression, picture;
    int line, column;
    // Three blanks is the ordinary kind; the tests below also use "EMP", which drops the line when
    // the field comes out empty.
    std::string kind = "   ";
  };
  static std::vector<mem::Variable> fields(const std::vector<Field>& f, std::vector<mem::Variable> more = {}) {
    std::string zm, pi, wi, ko, dr;
    for (const Field& x : f) {
      zm += x.expression + '\x01';
      pi += x.picture + '\x01';
      wi += padl(std::to_string(x.line), 3, '0');
      ko += padl(std::to_string(x.column), 3, '0');
      dr += x.kind;
    }
    std::vector<mem::Variable> v = {{"F_ZMMAX", Value(std::to_string(f.size()))}, {"F_ZM", Value(zm)},
                                    {"F_PI", Value(pi)}, {"F_WI", Value(wi)}, {"F_KO", Value(ko)},
                                    {"F_DR", Value(dr)}};
    v.insert(v.end(), more.begin(), more.end());
    return v;
  }

  // W_FORM into the print file OUT.PRN; its bytes.
  std::string print_into_file(const std::string& path) {
    // Sends the print to the file OUT.PRN, closes the channel and restores the destination so the
    // next call starts afresh; an empty string means no file was made, which the failure tests
    // read as nothing printed.
    EXPECT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
    WINCHNG2FILE();
    W_FORM(Value(path));
    close_print_channel();
    restore_print_destination({});
    return fs::exists(work / "OUT.PRN") ? file_bytes(work / "OUT.PRN") : std::string();
  }
};

// Each entry is seven characters: a three-digit column counted from 1 in the original line, then
// the code with trailing blanks dropped. Two blanks and a character name a table entry: byte 06
// inserts nothing and sets the new-page flag, byte 05 gives CR LF. Untranslated entries go in as
// written.
TEST_F(Forms, ControlCodesMoveRightByTheCodesBeforeThemAndTwoBlanksNameATableEntry) {
  WINCHNG2FILE();
  struct Case {
    const char* what;
    std::string line, entries;
    bool translate;
    std::string expected;
    bool new_page;
  } cases[] = {
      {"3 and 2 characters at 10 and 20", std::string(30, '.'), "010ABC 020DE  ", true,
       std::string(9, '.') + "ABC" + std::string(10, '.') + "DE" + std::string(11, '.'), false},
      {"column 0 ends the entries", "abc", "002X   000Y   003Z   ", true, "aXbc", false},
      {"the new-page entry inserts nothing", "abc", std::string("002  \x06 "), true, "abc", true},
      {"another entry is that entry's code", "abc", std::string("002  \x05 "), true, "a\r\nbc", false},
      {"unchanged when not translated", "abc", std::string("002  \x06 "), false, std::string("a  \x06") + "bc", false},
      {"a column past the end pads the line", "ab", "005X   ", true, "ab  X", false},
  };
  for (const Case& c : cases) {
    bool new_page = false;
    EXPECT_EQ(insert_control_codes(c.line, c.entries, c.translate, new_page), c.expected) << c.what;
    EXPECT_EQ(new_page, c.new_page) << c.what;
  }
  // The positions of the two codes, counted from 1.
  bool np = false;
  // ABC goes before column 10, leaving nine dots ahead of it; DE's column 20 moves right by the
  // three bytes of ABC already inserted, to 23.
  std::string line = insert_control_codes(std::string(30, '.'), "010ABC 020DE  ", true, np);
  EXPECT_EQ(line.find("ABC") + 1, 10u);
  EXPECT_EQ(line.find("DE") + 1, 23u);
}

TEST_F(Forms, FieldsFillTheirLineAndAFailingExpressionPrintsItsOwnText) {
  table_of(1, {"Kowalski"});
  PrivateScope scope;
  // A picture may name a private variable: WZOR holds @!, so trim(NAZWA) comes out in capitals.
  scope.declare("WZOR", Value("@!"));
  auto ran = std::make_shared<bool>(false);
  // The registered function only records that it ran; the check after the loop shows that a field
  // expression never calls it.
  functions::add("ZAPISZ_PLIK", [ran](std::span<Value>) -> Value {
    *ran = true;
    return Value("zapisane");
  });
  struct Case {
    const char* what;
    std::string expression, picture, expected;
  } cases[] = {
      {"a field of the current table", "NAZWA", "@!", padr("KOWALSKI", 20)},
      {"a picture named by a variable", "trim(NAZWA)", "WZOR", "KOWALSKI"},
      {"an unknown name fails", "BRAK_ZMIENNEJ+1", "@!", "BRAK_ZMIENNEJ+1"},
      {"a syntax error", "NAZWA+", "", "NAZWA+"},
      {"a function expression text may not call", "ZAPISZ_PLIK()", "@!", "ZAPISZ_PLIK()"},
      {"an empty expression", "", "", ""},
  };
  for (const Case& c : cases) {
    FormField f{c.expression, c.picture, 1, 1, "   "};
    EXPECT_EQ(form_field_text(f), c.expected) << c.what;
  }
  EXPECT_FALSE(*ran);
  // Written over the line from the field's column, cut to the form width.
  std::vector<FormField> two = {{"NAZWA", "@!", 1, 5, "   "}, {"\"XYZ\"", "", 2, 1, "   "}};
  bool emp = false;
  int specials = 0;
  EXPECT_EQ(fill_form_line("Pan ......", 1, two, '1', 10, 1, emp, specials), "Pan KOWALS");
  EXPECT_EQ(fill_form_line("Pan ......", 1, two, '3', 10, 1, emp, specials), "Pan ......");
  EXPECT_EQ(fill_form_line("Pan ......", 1, two, '2', 10, 1, emp, specials), "    KOWALS");
}

TEST_F(Forms, AnEmptyFieldOfKindEmpTakesNoLine) {
  table_of(1);
  struct Case {
    const char* kind;
    std::string expected;
  } cases[] = {
      {"EMP", "\r\nNAGLOWEK\r\nSTOPKA"},
      {"   ", "\r\nNAGLOWEK\r\n\r\nSTOPKA"},
  };
  for (const Case& c : cases) {
    // The middle line holds only the empty field; OUT.PRN is removed after each case so the next
    // one reads only its own bytes.
    form("", "trzy", {{"NAGLOWEK", ""}, {"", ""}, {"STOPKA", ""}},
         fields({{"\"\"", "", 2, 1, c.kind}}, {{"F_LW", Value(60)}}), 10);
    std::string out = print_into_file("trzy");
    // Initialisation and stop codes are empty in the print-file table; the
    // form ends with a new line.
    EXPECT_EQ(out, c.expected + "\r\n") << c.kind;
    fs::remove(work / "OUT.PRN");
  }
}

TEST_F(Forms, TheNewPageEntryOnALineStartsTheNextLineOnANewPage) {
  table_of(1);
  // The entry at column 3 of the first line inserts nothing; after PIERWSZA comes FF CR, then the
  // second line with its own CR LF.
  form("", "strony", {{"PIERWSZA", std::string("003  \x06 ")}, {"DRUGA", ""}},
       fields({}, {{"F_LW", Value(60)}}), 10);
  std::string out = print_into_file("strony");
  EXPECT_EQ(out, "\r\nPIERWSZA\f\r\r\nDRUGA\r\n");
}

TEST_F(Forms, TheMemFileSetsOnlyTheFormVariables) {
  table_of(1, {"Nowak"});
  vars::set("DIRINST", Value("\\TQ\\INSTAL\\"));
  // The .mem also holds DIRINST, yet only the form variables are taken from it, so DIRINST keeps
  // its value through the print and through GETDEFHEADER; NAZWA at column 9 follows "Klient: " as
  // stored, without a picture.
  form("", "wzor", {{"Klient:", ""}},
       fields({{"NAZWA", "", 1, 9}}, {{"DIRINST", Value("\\INNY\\")}, {"F_LW", Value(60)}}), 20);
  EXPECT_EQ(print_into_file("wzor"), "\r\nKlient: Nowak\r\n");
  EXPECT_EQ(vars::get("DIRINST").text(), "\\TQ\\INSTAL\\");
  Value lines = GETDEFHEADER(Value("wzor"));
  EXPECT_EQ(vars::get("DIRINST").text(), "\\TQ\\INSTAL\\");
  ASSERT_EQ(lines.arr().size(), 1u);
  // The form variables were private to the calls.
  EXPECT_FALSE(vars::exists("F_ZM"));
}

TEST_F(Forms, AMissingMemFileSaysSoAndPrintsNothing) {
  table_of(1);
  form("", "brak", {{"X", ""}}, fields({}));
  // With the .mem removed, the status line names it, the print file stays empty and GETDEFHEADER
  // below returns no lines.
  fs::remove(work / "{brak.mem");
  status.clear();
  EXPECT_EQ(print_into_file("brak"), "");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front(), "Brak zbioru {brak.mem!");
  // The filled lines show the box and answer nothing.
  Value lines = GETDEFHEADER(Value("brak"));
  EXPECT_TRUE(lines.arr().empty());
  EXPECT_EQ(last_alert(), "Brak zbioru {brak.mem.;" + std::string("Dalsze przetwarzanie niemożliwe."_cp));
}

TEST_F(Forms, ALineTableThatWillNotOpenIsAskedAgainOrAbandoned) {
  table_of(1);
  form("", "bezlinii", {{"X", ""}}, fields({}, {{"F_LW", Value(60)}}));
  fs::remove(work / "{bezlinii.DBF");
  // The first answer retries the table, which is still missing; the second gives up, so exactly
  // two boxes are shown and area 10 is left unused.
  answers = {1, 2};  // "Tak" once, then "Nie"
  EXPECT_EQ(print_into_file("bezlinii"), "");
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].text, "Brak dostępu do zbioru {bezlinii.DBF.;Próbować ponownie ?"_cp);
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Tak", "Nie"}));
  EXPECT_FALSE(table::area(10).used());
  // The data table is current again.
  EXPECT_EQ(table::current_area(), 1);
}

// Forms come from outside: counts, positions and field texts their files
// cannot hold end in the form's message (or the stop of the field's
// text), within the child's memory and time, with nothing printed and
// nothing outside the installation touched.
TEST_F(Forms, HostileFormsGiveTheirMessageAndPrintNothing) {
  // A code block that calls itself twice per level: with 40 levels it makes more than a trillion
  // calls, so only the evaluation's time limit ends it.
  const std::string twice = "{|b,n| IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),1)}";
  // Returns the variables with the first one of that name given the new value, or with the
  // variable added when none has that name.
  auto with = [](std::vector<mem::Variable> v, const char* name, Value value) {
    for (auto& x : v)
      if (x.name == name) {
        x.value = std::move(value);
        return v;
      }
    v.push_back({name, std::move(value)});
    return v;
  };
  const std::vector<mem::Variable> good = fields({{"NAZWA", "", 1, 9}}, {{"F_LW", Value(60)}});
  const std::string fault("Błędny formularz {zly.mem:;"_cp);
  const std::string stop("Dalsze przetwarzanie niemożliwe."_cp);
  // The expected message is compared as a prefix of the box's text; where a number's printed form
  // may vary (1e30, 1e9, -1), it stops at the equals sign.
  struct Case {
    const char* what;
    std::vector<mem::Variable> variables;
    std::string codes;      // ZNAKI of the first line
    std::string message;    // the box
  } cases[] = {
      {"ten million fields", with(good, "F_ZMMAX", Value("10000000")), "",
       fault + std::string("Liczba pól formularza nie zgadza się z jego polami (F_ZMMAX = 10000000);"_cp) + stop},
      {"1e30 fields", with(good, "F_ZMMAX", Value(1e30)), "",
       fault + std::string("Liczba pól formularza nie zgadza się z jego polami (F_ZMMAX = "_cp)},
      {"a count that is no number", with(good, "F_ZMMAX", Value("1e30")), "",
       fault + std::string("Liczba pól formularza nie zgadza się z jego polami (F_ZMMAX = 1e30);"_cp) + stop},
      {"a control code at column -5", good, "-05AB  ",
       fault + std::string("Kolumna znaku sterującego (-5) poza linią formularza;"_cp) + stop},
      {"a field beyond its line", fields({{"NAZWA", "", 1, 500}}, {{"F_LW", Value(60)}}), "",
       fault + std::string("Kolumna pola 1 (500) poza linią formularza o szerokości 20;"_cp) + stop},
      {"a field at a negative column", with(good, "F_KO", Value("-05")), "",
       fault + std::string("Kolumna pola 1 (-5) poza linią formularza o szerokości 20;"_cp) + stop},
      {"a margin of a billion", with(good, "F_MAR", Value(1e9)), "",
       fault + std::string("Położenie poza formularzem (F_MAR = "_cp)},
      {"a billion lines left free", with(good, "F_WYS", Value(1e9)), "",
       fault + std::string("Położenie poza formularzem (F_WYS = "_cp)},
      {"a page length of -1", with(good, "F_LW", Value(-1)), "",
       fault + std::string("Długość strony poza formularzem (F_LW = "_cp)},
      {"a field that never ends", fields({{"EVAL(" + twice + ", " + twice + ", 40)", "", 1, 9}}, {{"F_LW", Value(60)}}), "",
       std::string("Obliczanie wyrażenia trwa zbyt długo:;EVAL("_cp)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kpr::testing::OutsideWitness outside;
    // The form is built, printed and read back inside the child, so a case that runs away hits the
    // child's limits; an empty result means every check passed.
    const std::string failure = kpr::testing::in_bounded_child([&] {
      table_of(1, {"Nowak"});
      form("", "zly", {{"Klient:", c.codes}}, c.variables, 20);
      alerts.clear();
      const std::string printed = print_into_file("zly");
      // Success needs both an empty print file and a box that begins with the expected message.
      bool ok = printed.empty() && last_alert().rfind(c.message, 0) == 0;
      if (!ok) std::fprintf(stderr, "printed [%s] said [%s]\n", printed.c_str(), kpr::cp::to_utf8(last_alert()).c_str());
      // The filled lines say the same and answer none (a stopped field
      // ends the run that asked for them).
      alerts.clear();
      try {
        Value lines = GETDEFHEADER(Value("zly"));
        ok = ok && lines.arr().empty() && last_alert().rfind(c.message, 0) == 0;
      } catch (const expr::Stopped&) {
        ok = ok && c.message.rfind("Obliczanie", 0) == 0;
      }
      if (!ok) std::fprintf(stderr, "%s\n", kpr::cp::to_utf8(last_alert()).c_str());
      return ok;
    });
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
  }
}

TEST_F(Forms, FilledLinesKeepTheControlCodesAsTheyStand) {
  table_of(1, {"Nowak"});
  form("", "naglowek", {{"Nazwa:", "001AB  "}, {"Koniec", std::string("002  \x06 ")}},
       fields({{"NAZWA", "@!", 1, 8}}), 20);
  // Filled lines keep entries untranslated: AB goes at column 1 before "Nazwa:", and the page
  // entry stays as four bytes after the K; NAZWA at column 8 is put in capitals by @!.
  Value lines = GETDEFHEADER(Value("naglowek"));
  ASSERT_EQ(lines.arr().size(), 2u);
  EXPECT_EQ(at(lines, 1).text(), "ABNazwa: NOWAK");
  EXPECT_EQ(at(lines, 2).text(), std::string("K  \x06oniec"));
}

// READFORM answers a form name without "{" and ".DBF". It returns nothing for no match and the
// only match without asking. With several matches it shows a box of the sorted file names, where
// answer 2 picks the second; answer 0 gives nothing.
TEST_F(Forms, TheChooserAsksOnlyWhenSeveralFormsMatch) {
  fs::create_directories(install / "FORMY");
  const std::string dir = "\\TQ\\INSTAL\\FORMY\\";
  EXPECT_EQ(READFORM(Value(dir), Value("{PP*.DBF")), "");
  std::ofstream(install / "FORMY" / "{PPJEDEN.DBF") << "x";
  alerts.clear();
  EXPECT_EQ(READFORM(Value(dir), Value("{PP*.DBF")), "PPJEDEN");
  EXPECT_TRUE(alerts.empty());
  std::ofstream(install / "FORMY" / "{PPDWA.DBF") << "x";
  std::ofstream(install / "FORMY" / "{PPTRZY.DBF") << "x";
  answers = {2};
  EXPECT_EQ(READFORM(Value(dir), Value("{PP*.DBF")), "PPJEDEN");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, "Wybierz:");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"{PPDWA.DBF", "{PPJEDEN.DBF", "{PPTRZY.DBF"}));
  answers = {0};
  EXPECT_EQ(READFORM(Value(dir), Value("{PP*.DBF")), "");
}

TEST_F(Forms, BitmapsOfAPageAreDrawnUnderAndOverItsText) {
  table_of(1);
  form("", "logo", {{"TEKST", ""}}, fields({}, {{"F_LW", Value(60)}}), 10);
  {
    table::AreaScope in(200);
    table::create("[logo.DBF", {{"FLAGS", 'C', 1, 0}, {"PATHF", 'C', 80, 0}, {"LEFT", 'N', 5, 0},
                                {"TOP", 'N', 5, 0}, {"WIDTH_CH", 'N', 5, 0}, {"HEIGHT_CH", 'N', 5, 0},
                                {"WIDTH", 'N', 5, 0}, {"HEIGHT", 'N', 5, 0}, {"UNDER_TXT", 'L', 1, 0}});
    ASSERT_TRUE(table::use("[logo.DBF", "OBRAZY", true));
    table::Area& a = table::current();
    struct Bitmap {
      const char* file;
      int top;
      bool under;
    } bitmaps[] = {{"POD.BMP", 1, true}, {"NAD.BMP", 2, false}, {"DALEKO.BMP", 100, true}};
    for (const Bitmap& b : bitmaps) {
      std::ofstream(work / b.file) << "BM";
      a.append_blank();
      a.put("PATHF", Value(b.file));
      a.put("LEFT", Value(3));
      a.put("TOP", Value(b.top));
      a.put("WIDTH_CH", Value(10));
      a.put("HEIGHT_CH", Value(2));
      a.put("UNDER_TXT", Value(b.under));
    }
    a.commit();
    a.close();
  }
  PRNCONFGET(prn::Device, Value("Biuro"));
  PRNCONFGET(prn::Name, Value("Biuro"));
  select_printer_name("Biuro");
  drawn().clear();
  W_FORM(Value("logo"));
  std::vector<std::string> seen;
  for (const std::string& d : drawn())
    if (d.rfind("image", 0) == 0 || d.rfind("text", 0) == 0 || d.rfind("doc", 0) == 0) seen.push_back(d.substr(0, d.find(' ', 6)));
  EXPECT_EQ(seen, (std::vector<std::string>{"doc Formularze", "image POD.BMP", "text 0,50", "image NAD.BMP"}));
  // The form's bitmap table is closed with the print.
  EXPECT_FALSE(table::area(248).used());
}

TEST_F(Forms, AFormWithItsOwnTablesStartsAtTheKey) {
  table_of(1);
  {
    table::AreaScope in(200);
    table::create("KLI.DBF", {{"SYMBOL", 'C', 4, 0}, {"NAZWA", 'C', 20, 0}});
    ASSERT_TRUE(table::use("KLI.DBF", "KLI", true));
    table::Area& a = table::current();
    for (auto [symbol, name] : {std::pair{"A1", "Alfa"}, std::pair{"B2", "Beta"}}) {
      a.append_blank();
      a.put("SYMBOL", Value(symbol));
      a.put("NAZWA", Value(name));
    }
    a.commit();
    a.close();
  }
  // P_USE with F_ZB1 and F_IND1 makes the form open KLI.DBF with the index KLI.NTX itself; the key
  // given to W_FORM picks the record it starts at.
  std::vector<mem::Variable> own = {{"P_USE", Value("T")}, {"F_ZB1", Value("KLI")}, {"F_IND1", Value("KLI")},
                                    {"F_LW", Value(60)}};
  form("", "wlasne", {{"Klient:", ""}}, fields({{"NAZWA", "", 1, 9}}, own), 20);
  // Without its index the form says which files it misses and prints nothing.
  status.clear();
  EXPECT_EQ(print_into_file("wlasne"), "");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), "Brak zbioru KLI.DBF lub KLI.NTX.");
  {
    table::AreaScope in(200);
    ASSERT_TRUE(table::use("KLI.DBF", "KLI", true));
    ASSERT_TRUE(CRTINDEX("KLI.NTX", "SYMBOL"));
    table::current().close();
  }
  // This print passes a key, so it calls W_FORM directly rather than print_into_file; with the
  // index built on SYMBOL, the key B2 starts at Beta.
  EXPECT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
  WINCHNG2FILE();
  W_FORM(Value("wlasne"), Value("B2"));
  close_print_channel();
  restore_print_destination({});
  EXPECT_EQ(file_bytes(work / "OUT.PRN"), "\r\nKlient: Beta\r\n");
}

TEST_F(Forms, TheTestFormPrintsIntoAPdfOnAPagePrinter) {
  for (const char* tool : {"pdftotext"})
    if (!program_exists(tool)) GTEST_SKIP() << tool << " is not installed (poppler-utils)";
  set_graphics_device_factory(nullptr);
  // The customer name is stored in the program's code page and must come out of the PDF as
  // readable Polish text.
  table_of(1, {std::string("Zakład Usługowy"_cp)});
  PRNCONFGET(prn::Device, Value("Biuro"));
  PRNCONFGET(prn::Name, Value("Biuro"));
  // Without the form's line table the printer settings say so.
  WINTSTFRM();
  EXPECT_EQ(last_alert(), "Brak testowego formularza \\TQ\\INSTAL\\{frmtest.DBF");
  EXPECT_TRUE(spool->jobs.empty());
  form("\\TQ\\INSTAL\\", "frmtest",
       {{"FORMULARZ TESTOWY", ""}, {"Odbiorca:", ""}, {std::string("Zażółć gęślą jaźń"_cp), ""}},
       fields({{"NAZWA", "", 2, 11}}, {{"F_LW", Value(60)}}), 40);
  // Area 1 is made current again so the test form's NAZWA is read from the data table.
  table::select(1);
  WINTSTFRM();
  ASSERT_FALSE(spool->jobs.empty());
  std::ofstream(work / "form.pdf", std::ios::binary) << spool->jobs.back().bytes;
  std::string text = run_program({"pdftotext", "-layout", (work / "form.pdf").string(), "-"});
  EXPECT_NE(text.find("FORMULARZ TESTOWY"), std::string::npos) << text;
  EXPECT_NE(text.find("Odbiorca: Zakład Usługowy"), std::string::npos) << text;
  EXPECT_NE(text.find("Zażółć gęślą jaźń"), std::string::npos) << text;
  EXPECT_EQ(spool->jobs.back().request.title, "Formularze");
}

}  // namespace
}  // namespace kpr::print_testing
