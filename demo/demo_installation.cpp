#include "demo/demo_installation.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>
#include <vector>

#include "data/definition_helpers.h"
#include "data/dictionary.h"
#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_helpers.h"
#include "data/table_opener.h"
#include "demo/demo_help_texts.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "generator/generator.h"
#include "ledger/ledger_tables.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "registers/registers.h"

namespace kpr::demo {

namespace fs = std::filesystem;

namespace {

constexpr int kModule = 15;
constexpr int kBranch = 1;
constexpr int kSet = 1;
constexpr int kUsers = 3, kHeads = 20, kItems = 21, kClasses = 22, kGroups = 23, kDepartments = 24;
constexpr int kHelpTexts = 1;
constexpr const char* kInstallDir = "\\TQ\\INSTAL\\";
constexpr const char* kParameterFile = "QevKPRme.mem";
constexpr const char* kDemoBranch = "DEMO";
constexpr std::string_view kDemoSetName = "Księga przychodów i rozchodów"_cp;

std::string current_year() { return dtos(today()).substr(0, 4); }

// The prepared definition of a table id in a directory (the installation
// directory when none is given).
Value definition(int id, const std::string& directory) {
  Value def = VANTFILE(id);
  return VANTPREPARE(def, {}, {}, directory.empty() ? Value() : Value(directory));
}

// The files a table is made of: its data file and its index files.
std::vector<std::string> table_files(int id, const std::string& directory) {
  Value def = definition(id, directory);
  std::string dir = at(def, td::DirVar).text();
  std::vector<std::string> files{dir + at(def, td::File).text()};
  const Value& indexes = at(def, td::Indexes);
  if (indexes.is_array())
    for (const Value& i : indexes.arr())
      if (at(i, idx::File).is_text()) files.push_back(dir + at(i, idx::File).text());
  return files;
}

void remove_table(int id, const std::string& directory) {
  for (const auto& f : table_files(id, directory)) {
    std::error_code ec;
    if (auto host = paths::find_existing(f)) fs::remove(*host, ec);
  }
}

// Creates the table (with its indexes) and leaves it open and selected.
bool create_table(int id, const std::string& directory, std::string& error, const char* mode = "APEX") {
  // One table at a time: the file-handle check counts what is open.
  static int previous = 0;
  if (previous) VANTCLOSE(Value(previous));
  previous = id;
  Value dir = directory.empty() ? Value() : Value(directory);
  const bool opened = VANTOPEN(id, {}, mode, {}, dir);
  if (!opened) {
    error = "cannot create table " + std::to_string(id);
    return false;
  }
  table::select(id);
  return true;
}

bool append(const std::vector<std::pair<const char*, Value>>& fields, std::string& error) {
  table::Area& a = table::current();
  if (!a.append_blank()) {
    error = "cannot append to " + a.alias();
    return false;
  }
  for (const auto& [name, value] : fields) a.put(name, value);
  a.commit();
  return true;
}

Value money(double v) { return Value::num(v, 2, 17); }
Value whole(double v, int width) { return Value::num(v, 0, width); }

// One data group of the data set: its type, class number, name and
// directory.
struct Group {
  std::string type;
  int class_number;
  std::string name;
  std::string path;
};

std::vector<Group> data_groups() {
  std::vector<Group> groups;
  Value types = VANTSETSYSTEMS(kModule);
  int class_number = 0;
  for (const Value& t : types.arr()) {
    Value g = VANTSETFILES(t.text());
    if (!g.is_array()) continue;
    const Value& sub = at(g, 3);
    groups.push_back(Group{t.text(), ++class_number, at(g, 2).text(),
                           std::string(kDataSetDirectory) + (sub.is_text() ? sub.text() : std::string())});
  }
  // Every data set has its currencies and rates, whatever its modules.
  const bool currencies_listed =
      std::any_of(groups.begin(), groups.end(), [](const Group& g) { return g.type == "05_WAL"; });
  if (!currencies_listed) {
    Value currencies = VANTSETFILES("05_WAL");
    groups.push_back(Group{"05_WAL", ++class_number, at(currencies, 2).text(),
                           std::string(kDataSetDirectory) + at(currencies, 3).text()});
  }
  return groups;
}

bool write_users(const DemoSettings& s, std::string& error) {
  if (!create_table(kUsers, "", error)) return false;
  UserRow admin;
  admin.number = s.number;
  admin.ident = padr(upper852(s.ident), 8);
  admin.name = s.name;
  admin.password = s.password;
  admin.rights = std::string(20, '0');
  admin.sets = std::to_string(kSet);
  admin.groups = std::to_string(kBranch);
  if (!append_user_row(admin)) {
    error = "cannot append the user";
    return false;
  }
  return true;
}

bool write_registry(const std::vector<Group>& groups, std::string& error) {
  if (!create_table(kGroups, "", error)) return false;
  if (!append({{"SETGROUP", Value(kDemoBranch)},
               {"NAME", Value("Firma demonstracyjna")},
               {"GROUP", whole(kBranch, 6)},
               {"PATH", Value(std::string(kDataSetDirectory))},
               {"NAZWA1", Value(std::string("Przykładowa Firma Handlowa"_cp))},
               {"NAZWA2", Value("Jan Kowalski")},
               {"KOD_POCZ", Value("00-950")},
               {"MIASTO", Value("Warszawa")},
               {"ULICA", Value(std::string("ul. Marszałkowska 1"_cp))},
               {"TELEFON", Value("22 000 00 00")},
               {"NIP", Value("000-000-00-00")},
               {"NAZWAF1", Value(std::string("Przykładowa Firma Handlowa"_cp))},
               {"WALUTA", Value("PLN")}},
              error))
    return false;

  if (!create_table(kHeads, "", error)) return false;
  if (!append({{"SET", whole(kSet, 6)},
               {"NAME", Value(std::string(kDemoSetName))},
               {"SYSTEMS", Value(std::to_string(kModule))},
               {"SYMBOL", Value("KPR")},
               {"SETGROUP", Value(kDemoBranch)}},
              error))
    return false;

  if (!create_table(kClasses, "", error)) return false;
  for (const Group& g : groups)
    if (!append({{"CLASS", whole(g.class_number, 6)},
                 {"NAME", Value(g.name)},
                 {"TYPE", Value(g.type)},
                 {"PATH", Value(g.path)}},
                error))
      return false;

  if (!create_table(kItems, "", error)) return false;
  for (const Group& g : groups)
    if (!append({{"SET", whole(kSet, 6)}, {"CLASS", whole(g.class_number, 6)}, {"TYPE", Value(g.type)}}, error))
      return false;

  return create_table(kDepartments, "", error);
}

// The ledger's parameters with their usual values, but with neither the
// accounting year nor the processing month: the first start asks for them.
// The book has the layout without the representation column (salaries in
// column 12), as every book kept today.
// Writes a whole file named as the program names it.
bool write_file(const std::string& name, const std::string& bytes, std::string& error) {
  const std::string host = paths::to_host(name);
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) {
    error = "cannot write " + host;
    return false;
  }
  return true;
}

bool write_parameters(const std::string& directory, std::string& error) {
  std::vector<mem::Variable> v = {
      {"MEMMM", Value(std::string())},   {"MEMMC", Value(std::string())},  {"MEMRENAM", Value(true)},
      {"MEMKSO", Value(true)},           {"MEMPOWT", Value(true)},         {"MEMDEKR0", Value(true)},
      {"MEMTYPE", Value(true)},          {"MEMWAR", Value("9,999,999.99")}, {"MEMROK", Value(today())},
      {"MEMDLK", whole(5, 2)},           {"MEMLWD", whole(2, 1)},          {"MEMDLFW", whole(14, 2)},
      {"MEMDLTW", whole(15, 2)},         {"MEMDLKW", whole(16, 3)},        {"MEMDLAW", whole(18, 2)},
      {"MEMDL16", whole(5, 2)},          {"MEMDLUW", whole(13, 2)},        {"MEMZERA", Value(true)},
      {"MEMLASTPAG", whole(0, 3)},       {"MEMCONT", Value(false)},        {"MEMCHNGBK", Value("200701")},
      {"MEMFILLCHR", Value(false)}};
  std::string image;
  if (!mem::serialize(v, image)) {
    error = "cannot build the parameter file";
    return false;
  }
  return write_file(directory + kParameterFile, image, error);
}

// The dot-matrix drivers: two generic ESC/P printers, written from the
// printer language's public command reference. Positions 5 to 26 carry the
// labels 1 to 22.
bool write_printer_drivers(std::string& error) {
  std::string text =
      std::string(
          "; Sterowniki drukarek igłowych: kod, opis, inicjalizacja, stop, nowa linia, nowa strona,\r\n"
          "; gęstości 10/12/17/20 CPI, pogrubienie, poszerzenie, podkreślenie, kursywa, indeksy,\r\n"
          "; czcionki Courier/Sanserif/Orator, jakość Draft; bajty dziesiętnie.\r\n"
          "0,0,0,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22\r\n"
          "Zmiana wiersza,Zmiana strony,Gęstość 10 CPI,Gęstość 12 CPI,Gęstość 17 CPI,Gęstość 20 CPI,"
          "Pogrubienie - początek,Pogrubienie - koniec,Poszerzenie - początek,Poszerzenie - koniec,"
          "Podkreślenie - początek,Podkreślenie - koniec,Kursywa - początek,Kursywa - koniec,"
          "Indeks górny - początek,Indeks górny - koniec,Indeks dolny - początek,Indeks dolny - koniec,"
          "Czcionka Courier,Czcionka Sanserif,Czcionka Orator,Jakość Draft\r\n"_cp) +
      "ESCP9,ESC/P 9 igiel,27 64,27 64,13 10,12,18 27 80,18 27 77,27 80 15,27 77 15,27 69,27 70,27 87 1,27 87 0,"
      "27 45 1,27 45 0,27 52,27 53,27 83 0,27 84,27 83 1,27 84,27 107 2,27 107 1,27 107 7,27 120 0\r\n"
      "ESCP24,ESC/P 24 igly,27 64,27 64,13 10,12,18 27 80,18 27 77,27 103,27 77 15,27 69,27 70,27 87 1,27 87 0,"
      "27 45 1,27 45 0,27 52,27 53,27 83 0,27 84,27 83 1,27 84,27 107 2,27 107 1,27 107 7,27 120 0\r\n";
  return write_file(std::string(kInstallDir) + "PRINTERS.CFG", text, error);
}

// The installation's own settings: the ledger runs here without the
// family's other modules, so it keeps its customer register itself.
bool write_installation_settings(std::string& error) {
  return write_file(std::string(kInstallDir) + std::string(kInstallationSettings),
                    "[" + std::string(kInstallationSection) + "]\r\n" + std::string(kStandaloneKey) + "=.t.\r\n", error);
}

// The launcher's menu script: the ledger, installed beside the launcher and
// started by its name in the installation root, and the launcher's own
// administration tools.
bool write_menu_script(std::string& error) {
  const std::string_view text =
      "# Menu programu uruchomieniowego instalacji demonstracyjnej\r\n"
      "ACTION;Księga podatkowa;K;15;Księga przychodów i rozchodów (Qev KPR)\r\n"
      ";kpr;Tak;Nie;Nie\r\n"
      "SUBMENU;Administracja;A;0;Firma, hasło, użytkownik, kolory, poczta, otwarte moduły, rejestr\r\n"
      "FUNCTION;Firma i zestawy danych;F;ODDZIALY;Firma: nazwa, adres, NIP do nagłówków wydruków, nowe zestawy danych\r\n"
      "FUNCTION;;H;PASSWORD;Zmiana hasła zalogowanego użytkownika\r\n"
      "FUNCTION;;U;USER;Zalogowanie innego użytkownika\r\n"
      "FUNCTION;;C;COLORS;Kolory ekranu\r\n"
      "FUNCTION;;P;POCZTA;Ustawienia wysyłania poczty (serwer, nadawca, hasło)\r\n"
      "FUNCTION;;O;MODULY;Moduły uruchomione z tego menu\r\n"
      "FUNCTION;;R;REJESTR;Usunięcie zapamiętanych drukarek, sesji i położeń okien\r\n"
      "FUNCTION;;M;DEFUSER;Własne menu użytkownika i jego definiowanie\r\n"
      "FUNCTION;;0;RETURN;Powrót do menu głównego\r\n"
      "END\r\n"
      "FUNCTION;;0;ENDMENU;Zakończenie pracy programu\r\n"_cp;
  return write_file(std::string(kInstallDir) + "wmenu.scr", std::string(text), error);
}

struct Column {
  const char* code;
  std::string_view name;
  std::string_view short_name;
};

// The columns of the book as a Polish firm keeps it today.
const std::vector<Column>& book_columns() {
  static const std::vector<Column> columns = {
      {"00", "Remanent"_cp, "Remanent"_cp},
      {"07", "Wartość sprzedanych towarów i usług"_cp, "Sprzedaż"_cp},
      {"08", "Pozostałe przychody"_cp, "Poz.prz."_cp},
      {"10", "Zakup towarów handlowych i materiałów"_cp, "Zakup"_cp},
      {"11", "Koszty uboczne zakupu"_cp, "Koszty ub"_cp},
      {"12", "Wynagrodzenia w gotówce i w naturze"_cp, "Wynagr."_cp},
      {"13", "Pozostałe wydatki"_cp, "Poz.wyd."_cp},
      {"15", "Inwestycje"_cp, "Inwest."_cp},
  };
  return columns;
}

bool write_ledger_tables(const std::string& directory, std::string& error) {
  using namespace kpr_table;
  if (!create_table(ColumnDefinitions, directory, error)) return false;
  for (const Column& c : book_columns())
    if (!append({{"KONTO", Value(c.code)},
                 {"NAZWA", Value(std::string(c.name))},
                 {"SKROT", Value(std::string(c.short_name))},
                 {"STRUKT", Value("##-###")}},
                error))
      return false;

  if (!create_table(ColumnRegister, directory, error)) return false;
  for (const Column& c : book_columns())
    if (!append({{"KONTO", Value(std::string(c.code) + "000")},
                 {"NAZWA", Value(std::string(c.name))}},
                error))
      return false;

  // The tax scale of the current year: the first 30,000 zł free of tax,
  // 12 % up to 120,000 zł, 32 % above it on top of the 10,800 zł due on
  // the part below.
  if (!create_table(TaxScale, directory, error)) return false;
  const std::string year = current_year();
  struct Bracket {
    double from, to, fixed;
    int rate;
  };
  for (const Bracket& b : {Bracket{0, 30000, 0, 0}, Bracket{30000, 120000, 0, 12},
                           Bracket{120000, 9999999999.99, 10800, 32}})
    if (!append({{"ROK", Value(year)},
                 {"KWOTA_OD", money(b.from)},
                 {"KWOTA_DO", money(b.to)},
                 {"KWOTA", money(b.fixed)},
                 {"PROCENT", whole(b.rate, 2)}},
                error))
      return false;

  // One batch kind: the current batches, in a directory of the ledger's
  // own, to be posted before the month is closed.
  const std::string batches = directory + "PACZKI\\";
  std::error_code ec;
  fs::create_directories(paths::to_host(batches), ec);
  if (ec) {
    error = "cannot create " + paths::to_host(batches) + ": " + ec.message();
    return false;
  }
  if (!create_table(BatchDirectories, directory, error)) return false;
  if (!append({{"TYPE", Value("PACZ ")},
               {"NAME", Value(std::string("Paczki bieżące"_cp))},
               {"PATH", Value(batches)},
               {"MUST", Value("*")}},
              error))
    return false;

  // The tax calculator's revenue and costs: the revenue columns 07 and 08
  // and the cost columns 10 to 13 of this data set, wholly.
  if (!create_table(RevenueCostRanges, directory, error)) return false;
  for (auto [kind, from, to] : {std::tuple{"D", "07000", "08999"}, std::tuple{"K", "10000", "13999"}})
    if (!append({{"DO_KO_OD", Value(kind)},
                 {"PRZY_PO", Value(" ")},
                 {"ODDZIAL", Value(kDemoBranch)},
                 {"ZESTAW", Value(std::string(kDemoSetName))},
                 {"KOLUMNA_OD", Value(from)},
                 {"KOLUMNA_DO", Value(to)},
                 {"PROCENT", Value::num(100, 2, 6)}},
                error))
      return false;

  // The book starts empty.
  return create_table(Book, directory, error);
}

// Creates a table whose file the data set brings with fields the
// dictionary does not list, then opens it by number (which adds the listed
// fields and builds the indexes) and leaves it selected.
bool create_with_fields(int id, const std::string& directory, const Value& fields, std::string& error) {
  Value def = definition(id, directory);
  const std::string file = at(def, td::DirVar).text() + at(def, td::File).text();
  try {
    table::create(file, table::fields_from_value(fields));
  } catch (const std::exception& e) {
    error = "cannot create " + file + ": " + e.what();
    return false;
  }
  return create_table(id, directory, error);
}

struct Customer {
  const char* symbol;
  std::string_view name1, name2;
  const char* postcode;
  std::string_view city, street;
  const char* tax_id;
};

// Counterparties every Polish firm deals with.
const std::vector<Customer>& demo_customers() {
  static const std::vector<Customer> customers = {
      {"ORANGE", "Orange Polska S.A.", "", "02-326", "Warszawa", "Al. Jerozolimskie 160", "526-02-50-995"},
      {"ORLEN", "ORLEN S.A.", "", "09-411", "Płock"_cp, "ul. Chemików 7"_cp, "774-00-01-454"},
      {"PGE", "PGE Obrót S.A."_cp, "Oddział Rzeszów"_cp, "35-959", "Rzeszów"_cp, "ul. 8-go Marca 6", "813-02-68-082"},
      {"POCZTA", "Poczta Polska S.A.", "", "00-940", "Warszawa", "ul. Rodziny Hiszpańskich 8"_cp,
       "525-000-73-13"},
      {"ZUS", "Zakład Ubezpieczeń Społecznych"_cp, "", "01-748", "Warszawa", "ul. Szamocka 3, 5",
       "521-301-72-28"},
  };
  return customers;
}

bool write_customer_tables(const std::vector<Group>& groups, std::string& error) {
  auto dir = [&](std::string_view type) {
    for (const Group& g : groups)
      if (g.type == type) return g.path;
    return std::string(kDataSetDirectory);
  };
  using namespace customer_table;
  // Laid out afresh: whatever an earlier installation left goes first.
  for (auto [id, type] : std::initializer_list<std::pair<int, const char*>>{
           {Customers, "04_BA0"}, {CustomerKinds, "04_BA0"}, {Countries, "04_BA0"}, {Postcodes, "04_BA0"},
           {Conversations, "04_BA1"}, {ContactHistory, "04_BA1"}, {Branches, "08_KBR"},
           {kCurrenciesTable, "05_WAL"}, {kRatesTable, "05_WAL"}, {17, "04_BA0"}, {19, "04_BA0"}, {214, "04_BA0"},
           {55, "04_BA1"}})
    remove_table(id, dir(type));
  std::error_code ec;
  if (auto memo = paths::find_existing(dir("04_BA0") + "KLIENCI.DBT")) fs::remove(*memo, ec);
  if (!create_with_fields(Customers, dir("04_BA0"), customer_side_structure(Customers), error)) return false;
  for (const Customer& c : demo_customers())
    if (!append({{"KLIENT", Value(c.symbol)},
                 {"NAZWA1", Value(std::string(c.name1))},
                 {"NAZWA2", Value(std::string(c.name2))},
                 {"KOD_POCZ", Value(c.postcode)},
                 {"MIASTO", Value(std::string(c.city))},
                 {"ULICA", Value(std::string(c.street))},
                 {"NIP", Value(c.tax_id)},
                 {"KRAJ", Value("POLSKA")},
                 {"WALUTA", Value("ZLN")},
                 {"DOROZRACH", Value(true)},
                 {"ODBIORCA", Value(true)},
                 {"DATAPOCZ", Value(today())}},
                error))
      return false;
  for (int id : {CustomerKinds, Countries, Postcodes})
    if (!create_table(id, dir("04_BA0"), error)) return false;
  for (int id : {Conversations, ContactHistory}) {
    if (auto memo = paths::find_existing(dir("04_BA1") + (id == Conversations ? "ROZMOW1.DBT" : "HISTOR1.DBT")))
      fs::remove(*memo, ec);
    if (!create_with_fields(id, dir("04_BA1"), customer_side_structure(id), error)) return false;
  }
  if (!create_with_fields(Branches, dir("08_KBR"), make_array({make_array({"BRANZA", "C", 2, 0}),
                                                                make_array({"OPIS", "C", 30, 0})}),
                          error))
    return false;

  if (!create_table(kCurrenciesTable, dir("05_WAL"), error)) return false;
  struct Currency {
    const char* code;
    std::string_view name, short_name, country;
  };
  for (const Currency& c : {Currency{"ZLN", "Nowy złoty"_cp, "zł"_cp, "POLSKA"},
                            Currency{"ZLS", "Stary złoty"_cp, "st. zł"_cp, "POLSKA"},
                            Currency{"EUR", "Euro", "euro", "UNIA EUROPEJSKA"},
                            Currency{"USD", "Dolar amerykański"_cp, "dolar", "USA"}})
    if (!append({{"WALUTA", Value(c.code)},
                 {"NAZWA", Value(std::string(c.name))},
                 {"SKROT", Value(std::string(c.short_name))},
                 {"KRAJ", Value(std::string(c.country))},
                 {"TYP_WAL", Value(std::string_view(c.code).starts_with("ZL") ? "S" : "P")},
                 {"JEDNOSTKA", whole(1, 5)}},
                error))
      return false;
  if (!create_table(kRatesTable, dir("05_WAL"), error)) return false;
  // The rest of the customer groups' tables, empty, so that the data set's
  // groups are complete when the registry is verified.
  for (auto [id, type] : std::initializer_list<std::pair<int, const char*>>{
           {17, "04_BA0"}, {19, "04_BA0"}, {214, "04_BA0"}, {55, "04_BA1"}})
    if (!create_table(id, dir(type), error)) return false;
  return true;
}

// The generator's algorithm register and line template, empty tables: the
// generator opens the register and copies the template's structure into
// each new algorithm, so a file without a table header would stop it. They
// are laid out without indexes ("N"): their index is named after the
// algorithm in use, and a fresh installation has none.
bool write_algorithm_templates(const std::vector<Group>& groups, std::string& error) {
  for (const Group& g : groups)
    if (g.type == "01_RA5")
      for (const int id : {143, 142})
        if (!create_table(id, g.path, error, "APEXN")) return false;
  return true;
}

// A small input for the generator beside its algorithms: three sales
// invoices of the current month, which an algorithm the README walks
// through turns into a batch ready for posting. KSIEG receives the booking
// month of the invoices a batch took.
bool write_generator_input(const std::vector<Group>& groups, std::string& error) {
  for (const Group& g : groups) {
    if (g.type != "01_RA5") continue;
    const std::string file = g.path + std::string(kGeneratorInput);
    try {
      table::create(file, {{"NR", 'C', 10, 0},
                           {"DATA", 'D', 8, 0},
                           {"KWOTA", 'N', 12, 2},
                           {"KLIENT", 'C', 15, 0},
                           {"OPIS", 'C', 30, 0},
                           {"KSIEG", 'C', 4, 0}});
    } catch (const std::exception& e) {
      error = "cannot create " + file + ": " + e.what();
      return false;
    }
    const int selected = table::current_area();
    table::select(250);
    if (!table::use(file, "SPRZEDAZ", true)) {
      table::select(selected);
      error = "cannot open " + file;
      return false;
    }
    const Ymd now = split_date(today());
    struct Invoice {
      const char* number;
      int day;
      double amount;
      const char* customer;
      std::string_view text;
    };
    bool ok = true;
    for (const Invoice& i : {Invoice{"FV/1", 1, 1230.00, "ORLEN", "Sprzedaż towarów"_cp},
                             Invoice{"FV/2", 2, 615.50, "ORANGE", "Sprzedaż towarów"_cp},
                             Invoice{"FV/3", 3, 2460.00, "POCZTA", "Sprzedaż usług"_cp}})
      ok = ok && append({{"NR", Value(i.number)},
                         {"DATA", Value(make_date(now.y, now.m, i.day))},
                         {"KWOTA", money(i.amount)},
                         {"KLIENT", Value(i.customer)},
                         {"OPIS", Value(std::string(i.text))}},
                        error);
    table::current().close();
    table::select(selected);
    return ok;
  }
  return true;
}

}  // namespace

void register_demo_functions() {
  register_core_functions();
  expr::register_functions();
  register_dictionary_functions();
  register_definition_helpers();
  register_table_catalogue_functions();
  register_table_opener_functions();
  register_table_access_functions();
  register_table_helper_functions();
  register_ledger_tables();
  register_registers_functions();
  register_generator_functions();
}

Outcome lay_out(const DemoSettings& s, std::string& error) {
  register_demo_functions();
  if (!s.root.empty()) paths::set_root(s.root);
  const std::string ledger_dir = std::string(kDataSetDirectory) + "KPR\\";

  if (paths::find_existing(std::string(kInstallDir) + "UZYTK.DBF") && !s.force) return Outcome::AlreadyThere;

  std::vector<Group> groups = data_groups();
  std::error_code ec;
  fs::create_directories(paths::to_host(kInstallDir), ec);
  for (const Group& g : groups) {
    fs::create_directories(paths::to_host(g.path), ec);
    if (ec) {
      error = "cannot create " + paths::to_host(g.path) + ": " + ec.message();
      return Outcome::Failed;
    }
  }
  if (s.force) {
    for (int id : {kUsers, kHeads, kItems, kClasses, kGroups, kDepartments, kHelpTexts}) remove_table(id, "");
    if (auto memo = paths::find_existing(std::string(kInstallDir) + "VANTHELP.DBT")) fs::remove(*memo, ec);
    for (int id : {114, 115, 168, 169, 31, 32}) remove_table(id, ledger_dir);
  }
  // A new users table, a new secret (one left by an unfinished lay-out
  // salts nothing yet).
  if (auto host = paths::find_existing(std::string(kInstallDir) + std::string(kInstallationSecretFile)))
    fs::remove(*host, ec);

  const bool ok = create_installation_secret(error) && write_users(s, error) && write_registry(groups, error) &&
                  write_parameters(ledger_dir, error) && write_ledger_tables(ledger_dir, error) &&
                  write_customer_tables(groups, error) && write_algorithm_templates(groups, error) &&
                  write_generator_input(groups, error) &&
                  write_printer_drivers(error) && write_installation_settings(error) && write_menu_script(error) &&
                  write_help_texts([&error](int id) { return create_table(id, "", error); }, error);
  table::close_all();
  return ok ? Outcome::Created : Outcome::Failed;
}

}  // namespace kpr::demo
