// The archive tests' installation with its year archive: the ledger's
// current year in C:\DANE\KPR\ and the year archive in C:\DANE\KPR\ARCH\,
// one subdirectory a closed year holding the year close's six tables and
// its parameter file. Every file is small and says what it is.
#pragma once

#include "framework/module_identity.h"
#include "ledger/closes/period_close.h"
#include "tests/archive/archive_fixture.h"

namespace kpr::testing_support {

class ClosedYearsTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    GCFGNS("QevKPR");
    years_dir = data / "ARCH";
    fs::create_directories(years_dir);
    use_set_in("C:\\DANE\\");
  }

  // The current data set with its two groups below `base`.
  static void use_set_in(const std::string& base) {
    Value d = SETDRVRTAKE();
    at_ref(d, dsd::Groups) = make_array(
        {make_array({Value("15_KPR"), make_array({Value(base + "KPR\\"), Value(900), Value("Ksiega"), Value("15_KPR")})}),
         make_array({Value("AR_KPR"),
                     make_array({Value(base + "KPR\\ARCH\\"), Value(901), Value("Archiwum"), Value("AR_KPR")})})});
    SETDRVRNEW(d);
  }

  // The seven files of a year directory (or of the current year), each
  // its own bytes.
  static std::map<std::string, std::string> year_files(const std::string& tag) {
    std::map<std::string, std::string> out;
    unsigned seed = 11;
    for (const char* name : {"KPRROCZ.DBF", "KPRKSO.DBF", "DEFPLK.DBF", "PATHDEF.DBF", "KPRSP.DBF", "KPRPKO.DBF",
                             "QevKPRme.mem"})
      out[name] = tag + " " + name + " " + varied(60, seed++);
    return out;
  }
  void write_year(const std::string& year) {
    fs::create_directories(years_dir / year);
    for (const auto& [name, bytes] : year_files(year)) put_file(years_dir / year / name, bytes);
  }

  // Stores the whole data set onto drive E ("Całość", the parameter dialog
  // as it stands, the closing box left).
  bool store_all() {
    con->script_keys({key::Left, key::Enter, key::PgDn, key::Esc});
    return MODULEARCHIVE({}, "", "", "E", &catalogue, &control);
  }
  // Restores both groups from drive E into the current data set.
  bool restore_all(std::initializer_list<int> more = {key::Esc}) {
    con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter});
    con->script_keys(more);
    return MODULERESTORE(types(), &restored, &restored_control);
  }
  static Value types() { return make_array({Value("15_KPR"), Value("AR_KPR")}); }

  fs::path years_dir;
};

}  // namespace kpr::testing_support
