// Storing the data group through MODULEARCHIVE and bringing it back
// through MODULERESTORE, each through its boxes on the in-memory console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/core/dates.h"
#include "platform/core/text_functions.h"

#include "archive/archive_dialogs.h"
#include "platform/core/functions.h"
#include "tests/archive/archive_fixture.h"
#include "tests/write_counter.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;

using RoundTrip = ArchiveTest;

TEST_F(RoundTrip, StoresAndRestoresEveryFileByteForByte) {
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed);
    const auto files = ledger_files();
    write_files(files);
    ASSERT_TRUE(store(packed));
    EXPECT_EQ(control.compression, packed ? 2 : 0);
    EXPECT_EQ(control.name, "ARC_KSIE"_cp);
    EXPECT_TRUE(fs::exists(drive_e / "ARC_KSIE.000"));
    EXPECT_TRUE(fs::exists(drive_e / "ARC_KSIE.001"));
    EXPECT_FALSE(box("Archiwacja zakończona poprawnie!").empty());
    EXPECT_FALSE(fs::exists(data / "PATHLOCK.$$$"));
    // Other contents in place of every file, and index files to erase.
    for (const auto& [name, bytes] : files) put_file(data / name, "old " + name);
    put_file(data / "KPRKSO.NTX", "index");
    ASSERT_TRUE(restore());
    EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
    expect_files(files);
    EXPECT_FALSE(fs::exists(data / "KPRKSO.NTX"));
    size_t left = 0;
    for (auto& e : fs::directory_iterator(data)) left += e.path().filename().string().starts_with("$");
    EXPECT_EQ(left, 0u);
    for (auto& e : fs::directory_iterator(root_ / "C" / "TQ" / "INSTAL"))
      EXPECT_FALSE(e.path().filename().string().starts_with("ARCJ")) << e.path();
    for (auto& e : fs::directory_iterator(drive_e)) fs::remove(e.path());
  }
}

// Chunks that begin with the two packing marks (and triples starting
// with 0) come back as they were, packed or not.
TEST_F(RoundTrip, ChunksBeginningWithThePackingMarksComeBack) {
  const std::string marks("\x9E\x9E\x00\x01\x41", 5);
  auto files = ledger_files();
  files["KPRSP.DBF"] = marks + varied(kChunkSize - marks.size(), 9) + marks;
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed);
    write_files(files);
    for (auto& e : fs::directory_iterator(drive_e)) fs::remove(e.path());
    con->shown.clear();
    ASSERT_TRUE(store(packed));
    EXPECT_FALSE(box("Archiwacja zakończona poprawnie!").empty());
    for (const auto& [name, bytes] : files) put_file(data / name, "old " + name);
    con->shown.clear();
    ASSERT_TRUE(restore());
    EXPECT_TRUE(box("Błąd sumy kontrolnej!").empty());
    EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
    expect_files(files);
  }
}

// An archive made before the ledger's group carried its parameter file
// restores the tables as before and says that the processing month was
// not in it; the parameter file stays as it was.
TEST_F(RoundTrip, AnArchiveWithoutTheParameterFileSaysSo) {
  const auto files = ledger_files();
  write_files(files);
  ASSERT_TRUE(store());
  Value cat = *read_catalogue_volume(file_bytes(drive_e / "ARC_KSIE.000"));
  Value& entries = at_ref(at_ref(at_ref(cat, arc::Groups), 1), agr::Files);
  ASSERT_EQ(at(entries.arr().back(), afe::Name).text(), "QevKPRme.mem");
  entries.arr().pop_back();
  put_file(drive_e / "ARC_KSIE.000", catalogue_volume(cat));
  for (const auto& [name, bytes] : files) put_file(data / name, "old " + name);
  ASSERT_TRUE(restore({Enter, Esc}));
  EXPECT_FALSE(box("Archiwum nie zawiera zbioru parametrów: C:\\DANE\\KPR\\QevKPRme.mem").empty());
  EXPECT_FALSE(box("Miesiąc przetwarzania nie był archiwowany").empty());
  EXPECT_TRUE(box("Archiwum niepełne!").empty());
  EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
  auto expected = files;
  expected["QevKPRme.mem"] = "old QevKPRme.mem";
  expect_files(expected);
}

TEST_F(RoundTrip, ThePackedVolumeHoldsTheRunsPacked) {
  write_files({{"DEFPLK.DBF", std::string(4096, 'x')}});
  // The other members (five tables and the parameter file) are missing:
  // each asks once and is skipped.
  con->script_keys({Left, Enter, Enter, Enter, Enter, Enter, Enter, Enter});
  con->script_keys({Down, Down, Down, Space, Down, Enter, PgDn, Esc});
  ASSERT_TRUE(MODULEARCHIVE({}, "TINY", "", "E", &catalogue, &control));
  const std::string volume = file_bytes(drive_e / "TINY.001");
  // One block: 2 + 17 x 3 stored bytes of 4096.
  ASSERT_EQ(volume.size(), 17u + 53u);
  const BlockHeader h = read_block_header(volume);
  EXPECT_EQ(h.length, 53u);
  EXPECT_EQ(h.method, 2);
  EXPECT_EQ(h.raw_length, 4096u);
  EXPECT_EQ(h.id, uint32_t(at(catalogue, arc::Id).number()));
  EXPECT_EQ(volume.substr(17, 5), std::string("\x9E\x9E\x00\xFF\x78", 5));
  // The missing files are in the catalogue with status 2.
  const Value& files = at(at(at(catalogue, arc::Groups), 1), agr::Files);
  int missing = 0;
  for (const Value& f : files.arr()) missing += at(f, afe::Status).number() == 2;
  EXPECT_EQ(missing, 6);
  EXPECT_FALSE(box("Brak zbioru: C:\\DANE\\KPR\\KPRKSO.DBF").empty());
  EXPECT_FALSE(box("Brak zbioru: C:\\DANE\\KPR\\QevKPRme.mem").empty());
  EXPECT_FALSE(box("W czasie archiwowania wystąpiły błędy").empty());
}

TEST_F(RoundTrip, TheQuestionsOfTheStore) {
  write_files(ledger_files());
  con->script_keys({Enter});  // "Wybrane grupy danych"
  con->script_keys({Enter});  // nothing marked: the entry under the cursor
  con->script_keys({PgDn, Esc});
  ASSERT_TRUE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
  const std::string question = box("Archiwacja zestawu danych: CENTRALA, Firma");
  EXPECT_NE(question.find("Całość"), std::string::npos);
  EXPECT_NE(question.find("Wybrane grupy danych"), std::string::npos);
  const std::string list = box("Wybierz grupy danych do archiwowania");
  EXPECT_NE(list.find("Księga podatkowa - d Ksiega"), std::string::npos);
  const std::string dialog = box("Podaj parametry archiwacji");
  for (const char* t : {"ARCHIWACJA - faza 1", "Nazwa zbioru", "Opis archiwum", "Napęd docelowy", "Kompresja",
                        "Brak", "[OK]", "[Przerwij]"})
    EXPECT_NE(dialog.find(t), std::string::npos) << t;
  // A second run over the same volumes asks once before overwriting.
  con->script_keys({Left, Enter, PgDn, Enter, Esc});
  ASSERT_TRUE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
  EXPECT_FALSE(box("UWAGA - archiwum w zbiorze: E:ARC_KSIE już istnieje!").empty());
}

TEST_F(RoundTrip, EscBeforeAnythingIsWrittenLeavesNoVolume) {
  write_files(ledger_files());
  con->script_keys({Esc});
  EXPECT_FALSE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
  // Cancelling the parameter dialog and then stopping.
  con->script_keys({Left, Enter, Esc, Right, Enter});
  EXPECT_FALSE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
  EXPECT_FALSE(box("ARCHIWACJA NIE JEST ZAKOŃCZONA!").empty());
  EXPECT_TRUE(fs::is_empty(drive_e));
  EXPECT_FALSE(fs::exists(data / "PATHLOCK.$$$"));
}

TEST_F(RoundTrip, AFullDiskMovesTheStreamToTheNextVolume) {
  const auto files = ledger_files();
  // The write that finds the disk full: the first block of the run (the
  // volume took nothing: it is erased and asked for again under its own
  // number), a block inside KPRKSO.DBF, the first block of DEFPLK.DBF (its
  // entry keeps the position in volume 001 where it was to go).
  const struct {
    long write;
    size_t first_volume;  // 0: the whole stream
    int volumes;
    const char* told;  // UTF-8
  } cases[] = {
      {0, 0, 1, "ARCHIWACJA - faza 1;;Brak miejsca na dysku E:!;Zbiór archiwum E:\\ARC_KSIE.001 nie został zapisany."},
      {1, 17 + 4096, 2, "ARCHIWACJA - faza 1;;Brak miejsca na dysku E:!;Zbiór archiwum E:\\ARC_KSIE.001 jest pełny.;;Następną część (ARC_KSIE.002)"},
      {3, 9051, 2, "ARCHIWACJA - faza 1;;Brak miejsca na dysku E:!;Zbiór archiwum E:\\ARC_KSIE.001 jest pełny."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.write);
    write_files(files);
    for (auto& e : fs::directory_iterator(drive_e)) fs::remove(e.path());
    con->shown.clear();
    testing_support::failing_write = c.write;
    // "Całość", the dialog, the full disk's message, the dialog again.
    con->script_keys({Left, Enter, PgDn, Enter, PgDn, Esc});
    const bool stored = MODULEARCHIVE({}, "", "", "E", &catalogue, &control);
    testing_support::failing_write = -1;
    ASSERT_TRUE(stored);
    EXPECT_EQ(at(catalogue, arc::Volumes).number(), c.volumes);
    // The message says why the next volume is asked for, line by line.
    const std::string message = box("Brak miejsca na dysku E:!");
    for (std::string_view rest = c.told; !rest.empty();) {
      const size_t cut = rest.find(';');
      const std::string line(rest.substr(0, cut));
      if (!line.empty()) {
        EXPECT_NE(message.find(line), std::string::npos) << line << "\n" << message;
      }
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    EXPECT_EQ(box("ARCHIWACJA - faza 2").empty(), c.volumes == 1);
    EXPECT_TRUE(box("ARCHIWACJA - faza 3").empty());
    if (c.first_volume) {
      EXPECT_EQ(file_bytes(drive_e / "ARC_KSIE.001").size(), c.first_volume);
    }
    // No volume is empty, and none is there beyond those the catalogue counts.
    for (int part = 1; part <= 3; ++part) {
      char name[16];
      std::snprintf(name, sizeof name, "ARC_KSIE.%03d", part);
      EXPECT_EQ(fs::exists(drive_e / name), part <= c.volumes) << name;
      if (part <= c.volumes) {
        EXPECT_GT(fs::file_size(drive_e / name), 0u) << name;
      }
    }
    for (const auto& [name, bytes] : files) put_file(data / name, "old");
    ASSERT_TRUE(restore());
    expect_files(files);
  }
}

// As the administration menu calls them: by name, without arguments.
TEST_F(RoundTrip, ByNameTheDriveIsChosenInTheDialog) {
  const auto files = ledger_files();
  write_files(files);
  ASSERT_TRUE(functions::exists("MODULEARCHIVE"));
  ASSERT_TRUE(functions::exists("MODULERESTORE"));
  // "Całość"; in the dialog the drive list (A, B, C, E) from C, the first
  // ready drive, down to E.
  con->script_keys({Left, Enter, Down, Down, Space, Down, Enter, PgDn, Esc});
  EXPECT_TRUE(functions::call("MODULEARCHIVE").logical());
  const std::string dialog = box("Podaj parametry archiwacji");
  EXPECT_NE(dialog.find("Nazwa zbioru   ARC_KSIE"), std::string::npos);
  EXPECT_NE(dialog.find("Opis archiwum  Archiwacja danych modułu Księg"), std::string::npos);
  EXPECT_NE(dialog.find("Napęd docelowy [C: "), std::string::npos);
  EXPECT_TRUE(fs::exists(drive_e / "ARC_KSIE.000"));
  for (const auto& [name, bytes] : files) put_file(data / name, "old");
  // The drive E, the archive; the current set holds only the ledger's
  // group of the module's types: the set and its group are chosen.
  con->script_keys({Down, Down, Down, Enter, Enter, Enter, Space, Enter, Esc});
  EXPECT_TRUE(functions::call("MODULERESTORE").logical());
  EXPECT_NE(box("Wybierz zestaw danych").find("zostanie zastąpione danymi z archiwum."), std::string::npos)
      << box("Wybierz zestaw danych");
  EXPECT_FALSE(box("Wybierz grupy danych do odtwarzania").empty());
  expect_files(files);
}

// Every question whose "Tak" writes the archive over the current data set
// says that what was entered since the archive was made goes.
TEST_F(RoundTrip, EveryQuestionThatRestoresOverTheCurrentSetSaysWhatIsReplaced) {
  const auto files = ledger_files();
  write_files(files);
  ASSERT_TRUE(store());
  for (const auto& [name, bytes] : files) put_file(data / name, "entered later");
  const std::string replaced = "Wszystko, co wprowadzono po wykonaniu archiwum (" + dtoc(today()) + ")";
  // "Nie" to the current set, then "Przerwij" to the same set by its name.
  con->shown.clear();
  con->script_keys({Enter, Enter, Right, Enter, Esc});
  EXPECT_FALSE(MODULERESTORE(make_array({Value("15_KPR")}), &restored, &restored_control));
  const std::string current = box("Odtworzyć bieżący zestaw danych?");
  const std::string by_name = box("Odtworzyć zestaw danych: ");
  EXPECT_NE(current.find(replaced), std::string::npos) << current;
  EXPECT_NE(by_name.find(replaced), std::string::npos) << by_name;
  EXPECT_NE(by_name.find("zostanie zastąpione danymi z archiwum."), std::string::npos) << by_name;
  // Nothing was agreed to: nothing was replaced.
  for (const auto& [name, bytes] : files) EXPECT_EQ(file_bytes(data / name), "entered later") << name;
}

TEST_F(RoundTrip, TheReportsLines) {
  write_files({{"KPRKSO.DBF", std::string(5000, 'a')}, {"DEFPLK.DBF", "xyz"}});
  // Local time is what the file entries record: the test's zone is UTC.
  const char* zone = std::getenv("TZ");
  const std::string saved_zone = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  std::tm tm{};
  tm.tm_year = 124, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 9, tm.tm_min = 7;
  const struct timespec when[2] = {{::timegm(&tm), 0}, {::timegm(&tm), 0}};
  for (const char* f : {"KPRKSO.DBF", "DEFPLK.DBF"})
    ASSERT_EQ(::utimensat(AT_FDCWD, (data / f).c_str(), when, 0), 0);
  // Five files missing: skipped, each with its question.
  con->script_keys({Left, Enter, Enter, Enter, Enter, Enter, Enter, PgDn, Esc});
  const bool stored = MODULEARCHIVE({}, "TINY", "Opis", "E", &catalogue, &control);
  if (zone) setenv("TZ", saved_zone.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  ASSERT_TRUE(stored);
  const auto lines = archive_report_lines(control, catalogue);
  std::vector<std::string> expected = {
      "Z dnia: " + dtoc(today()),
      std::string("Z modułu: Księga podatkowa"_cp),
      std::string("Użytkownik: "_cp) + std::string(alltrim(text_of(at(catalogue, arc::User)))),
      std::string("Ilość części: 1"_cp),
      "Archiwum zapisano na dysku E: w plikach",
      "E:\\TINY.000 (katalog) - E:\\TINY.001.",
      std::string(80, '='),
      std::string("Oddział: CENTRALA"_cp),
      std::string("└─ Zestaw danych: Firma"_cp),
      std::string("   └─ 1. Grupa danych: Ksiega, typu: Księga podatkowa - dane"_cp),
      std::string(80, '='),
      std::string("1. Grupa danych: Ksiega, typu: Księga podatkowa - dane"_cp),
      "Katalog grupy: C:\\DANE\\KPR\\",
      std::string("Zbiór        Data     Czas     Rozmiar  Zachowane       Dysk     Offset"_cp),
      std::string(80, '-'),
      "KPRKSO.DBF   05.03.24 09:07       5000       5000          1          0",
      "DEFPLK.DBF   05.03.24 09:07          3          3          1       5034",
      "PATHDEF.DBF    .  .                  0          0          1          0",
      std::string(" UWAGA! - Błąd archiwacji: Nie znaleziono zbioru."_cp),
  };
  ASSERT_GE(lines.size(), expected.size());
  for (size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  // The error line as the temporary report prints and shows it: a line
  // opening with a blank gives its second character to the page check.
  const std::string& error = lines[expected.size() - 1];
  EXPECT_EQ(error.starts_with(' ') ? error.substr(2) : error, expected.back());
  EXPECT_EQ(lines.back(), "");
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("UWAGA - błędy w czasie archiwacji!"_cp)), lines.end());
}

}  // namespace
}  // namespace kpr::testing_support
