// The first backup of a new installation (the demo one), made as a user
// makes it: the whole data set of the ledger, its year archive still
// empty. It must end without a question and restore whole into empty
// folders, the processing month with the tables.
#include <gtest/gtest.h>

#include "data/table_catalogue.h"
#include "demo/demo_installation.h"
#include "platform/text/mem.h"
#include "tests/archive/archive_fixture.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;

class NewInstallation : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    demo::DemoSettings s;
    s.root = root_.string();
    std::string error;
    ASSERT_EQ(demo::lay_out(s, error), demo::Outcome::Created) << error;
    register_program_functions();
    use_demo_set_in(demo::kDataSetDirectory);
    // The year 2024 closed through November.
    const fs::path parameters = host("C:\\TQ\\DEMO\\KPR\\QevKPRme.mem");
    std::vector<mem::Variable> vars;
    ASSERT_TRUE(bool(mem::parse(file_bytes(parameters), vars)));
    for (auto& v : vars) {
      if (v.name == "MEMMC") v.value = Value("202401");
      if (v.name == "MEMMM") v.value = Value("12");
    }
    std::string image;
    ASSERT_TRUE(bool(mem::serialize(vars, image)));
    put_file(parameters, image);
  }

  fs::path host(const std::string& family) const { return paths::to_host(family); }

  // Every file the archive holds, as it was stored: its family name and
  // its bytes.
  std::map<std::string, std::string> stored_files() const {
    std::map<std::string, std::string> out;
    for (const Value& g : at(catalogue, arc::Groups).arr())
      for (const Value& f : at(g, agr::Files).arr())
        if (at(f, afe::Status).is_number() && at(f, afe::Status).number() == 0) {
          const std::string name = text_of(at(g, agr::Dir)) + text_of(at(f, afe::Name));
          out[name] = file_bytes(host(name));
        }
    return out;
  }
};

TEST_F(NewInstallation, TheFirstBackupEndsWellAndRestoresWholeIntoEmptyFolders) {
  // "Całość", the parameter dialog as it stands, the closing box.
  con->script_keys({Left, Enter, PgDn, Esc});
  ASSERT_TRUE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
  EXPECT_TRUE(box("Brak zbioru").empty());
  EXPECT_TRUE(box("W czasie archiwowania wystąpiły błędy").empty());
  EXPECT_FALSE(box("Archiwacja zakończona poprawnie!").empty());
  // The year archive is reported as empty.
  const auto lines = archive_report_lines(control, catalogue);
  const auto empty = std::find(lines.begin(), lines.end(),
                               std::string("Grupa danych jest pusta - brak zbiorów do archiwowania."_cp));
  ASSERT_NE(empty, lines.end());
  EXPECT_EQ(*(empty - 1), "Katalog grupy: C:\\TQ\\DEMO\\KPR\\ARCH\\");
  const auto files = stored_files();
  ASSERT_TRUE(files.count("C:\\TQ\\DEMO\\KPR\\QevKPRme.mem"));
  ASSERT_TRUE(files.count("C:\\TQ\\DEMO\\KPR\\KPRROCZ.DBF"));

  // The same data set with every directory new and empty: the current
  // set, all its groups.
  use_demo_set_in("C:\\TQ\\NOWY\\");
  con->shown.clear();
  con->script_keys({Enter, Enter, Enter, Enter, Esc});
  ASSERT_TRUE(MODULERESTORE({}, &restored));
  EXPECT_TRUE(box("Archiwum niepełne!").empty());
  EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
  for (const auto& [name, bytes] : files) {
    const std::string moved = "C:\\TQ\\NOWY\\" + name.substr(std::string("C:\\TQ\\DEMO\\").size());
    EXPECT_EQ(file_bytes(host(moved)), bytes) << moved;
  }
  // The restored data set carries its processing month.
  std::vector<mem::Variable> vars;
  ASSERT_TRUE(bool(mem::parse(file_bytes(host("C:\\TQ\\NOWY\\KPR\\QevKPRme.mem")), vars)));
  std::map<std::string, std::string> month;
  for (const auto& v : vars)
    if (v.value.is_text()) month[v.name] = v.value.text();
  EXPECT_EQ(month["MEMMC"], "202401");
  EXPECT_EQ(month["MEMMM"], "12");
}

}  // namespace
}  // namespace kpr::testing_support
