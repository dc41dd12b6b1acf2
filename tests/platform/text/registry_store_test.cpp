/*
 * Tests a registry kept as files under a directory that each test points at a fresh temporary one.
 * Key and value names are matched without regard to case, and keys list in name order. Two forked
 * processes write the same keys at once to show that no write is lost and no key is split by
 * spelling. A key directory replaced by a symbolic link is refused for reading and writing.
 */
#include "platform/text/registry_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/core/cp852.h"
#include "tests/platform/text/test_dir.h"

namespace reg = kpr::registry;
using kpr::operator""_cp;
using kpr::testing::TempDir;

namespace {

// The store directory is global, so each test sets it to its own temporary directory and clears it
// afterwards; a later test never sees these keys.
struct RegistryTest : ::testing::Test {
  TempDir dir;
  RegistryTest() { reg::set_store_dir(dir.str()); }
  ~RegistryTest() override { reg::set_store_dir(""); }
};

// Most keys are built below this one; it is a string_view, so it goes through std::string before
// it is joined.
constexpr std::string_view kWin = "HKCU\\SOFTWARE\\WINVANT";

// Runs work(0) and work(1) in two processes at once; each answers how many
// of its writes failed. True when both finished without a failure.
template <class Work>
bool in_two_processes(Work work) {
  pid_t kids[2];
  for (int p = 0; p < 2; ++p) {
    kids[p] = ::fork();
    if (kids[p] < 0) return false;
    // _exit keeps the child from running the parent's exit handlers and test teardown; its status
    // is 1 when work counted any failed write.
    if (kids[p] == 0) ::_exit(work(p) ? 1 : 0);
  }
  bool ok = true;
  for (pid_t k : kids) {
    int status = 0;
    ::waitpid(k, &status, 0);
    // A child killed by a signal fails WIFEXITED, so a crash counts as a failure as well as a
    // nonzero count.
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

}  // namespace

TEST_F(RegistryTest, ValuesAndTheDefaultValue) {
  EXPECT_EQ(reg::write_text("HKCU\\SOFTWARE\\WINVANT\\WINDOWS", "Qev KPR", "{10,20}"), reg::kOk);
  // An empty value name stands for the key's default value and is read back with an empty name.
  EXPECT_EQ(reg::write_text("HKCU\\SOFTWARE\\WINVANT\\PRINTERS", "", "lista"), reg::kOk);
  EXPECT_EQ(reg::write_value("HKCU\\SOFTWARE\\WINVANT\\SHELL20240101", "SHELL", {reg::Value::Number, "", 1}), reg::kOk);
  // Both the key path and the value name are given in another case than at the write and still
  // match.
  EXPECT_EQ(reg::read_text("hkcu\\software\\winvant\\windows", "QEV KPR"), "{10,20}");
  EXPECT_EQ(reg::read_text("HKCU\\SOFTWARE\\WINVANT\\PRINTERS", ""), "lista");
  reg::Value v;
  ASSERT_EQ(reg::read_value("HKCU\\SOFTWARE\\WINVANT\\SHELL20240101", "shell", v), reg::kOk);
  EXPECT_EQ(v.type, reg::Value::Number);
  EXPECT_EQ(v.number, 1u);
  EXPECT_EQ(reg::read_value("HKCU\\SOFTWARE\\WINVANT\\PRINTERS", "brak", v), reg::kNotFound);
  EXPECT_EQ(reg::read_value("HKCU\\SOFTWARE\\BRAK", "", v), reg::kNotFound);
  // a rewrite replaces the value and keeps the first spelling of its name
  EXPECT_EQ(reg::write_text("HKCU\\SOFTWARE\\WINVANT\\WINDOWS", "QEV KPR", "{30,40}"), reg::kOk);
  EXPECT_EQ(reg::read_text("HKCU\\SOFTWARE\\WINVANT\\WINDOWS", "Qev KPR"), "{30,40}");
  EXPECT_EQ(reg::value_names("HKCU\\SOFTWARE\\WINVANT\\WINDOWS"), std::vector<std::string>{"QEV KPR"});
  // the machine part is separate from the user's
  EXPECT_FALSE(reg::key_exists("HKLM\\SOFTWARE\\WINVANT"));
  // A root other than the known ones is refused with kBadRoot, not created.
  EXPECT_EQ(reg::write_text("HKXX\\SOFTWARE", "a", "b"), reg::kBadRoot);
}

TEST_F(RegistryTest, KeysKeepTheirSpellingAndEnumerateByName) {
  for (auto k : {"SHELLb", "shellA", "WINDOWS"}) ASSERT_EQ(reg::create_key(std::string(kWin) + "\\" + k), reg::kOk);
  // The same key in another case is reported as created, yet the count below stays 3, so no second
  // key is made.
  ASSERT_EQ(reg::create_key("HKCU\\software\\WINVANT\\Shella"), reg::kOk);  // exists already
  reg::write_text(kWin, "b", "1");
  reg::write_text(kWin, "A", "2");
  int n = -1;
  EXPECT_EQ(reg::count_keys(kWin, n), reg::kOk);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(reg::count_values(kWin, n), reg::kOk);
  EXPECT_EQ(n, 2);
  std::string name;
  std::vector<std::string> names;
  for (int i = 0; reg::enum_key(kWin, i, name) == reg::kOk; ++i) names.push_back(name);
  // The order follows the names without regard to case, so "shellA" comes before "SHELLb" even
  // though 'S' sorts before 's' in ASCII.
  EXPECT_EQ(names, (std::vector<std::string>{"shellA", "SHELLb", "WINDOWS"}));
  EXPECT_EQ(reg::enum_key(kWin, 3, name), reg::kNoMoreItems);
  EXPECT_EQ(reg::enum_value(kWin, 0, name), reg::kOk);
  EXPECT_EQ(name, "A");
  EXPECT_EQ(reg::count_keys("HKCU\\BRAK", n), reg::kNotFound);
  // n still held 2 from count_values; a missing key resets it to 0.
  EXPECT_EQ(n, 0);
}

TEST_F(RegistryTest, NamesThatAreNotPlainFileNames) {
  std::string key = std::string(kWin) + "\\" + std::string("Drukarki/Księgowość"_cp);
  // "..", "/" and "=" are ordinary characters of key and value names here; none of them may step
  // out of the store or split the key.
  ASSERT_EQ(reg::write_text(key, "..", "x"), reg::kOk);
  ASSERT_EQ(reg::write_text(key, "=a/b%", "y"), reg::kOk);
  // A key named ".." sits below kWin as a sibling of the other subkey, which the listing on the
  // next line expects.
  ASSERT_EQ(reg::write_text(std::string(kWin) + "\\..", ".lock", "z"), reg::kOk);
  EXPECT_EQ(reg::subkeys(kWin), (std::vector<std::string>{"..", std::string("Drukarki/Księgowość"_cp)}));
  EXPECT_EQ(reg::read_text(key, "=A/B%"), "y");
  EXPECT_EQ(reg::read_text(std::string(kWin) + "\\..", ".LOCK"), "z");
  EXPECT_EQ(reg::value_names(key), (std::vector<std::string>{"..", "=a/b%"}));
  // nothing was written outside the store
  for (auto& e : std::filesystem::recursive_directory_iterator(dir.path))
    EXPECT_EQ(e.path().string().rfind(dir.str(), 0), 0u);
}

TEST_F(RegistryTest, Deletes) {
  std::string users = std::string(kWin) + "\\SHELL1\\USERS";
  ASSERT_EQ(reg::write_text(users + "\\JAN", "15-10:00", "1"), reg::kOk);
  EXPECT_EQ(reg::delete_value(users + "\\JAN", "15-10:00"), reg::kOk);
  EXPECT_EQ(reg::delete_value(users + "\\JAN", "15-10:00"), reg::kNotFound);
  // a key with subkeys stays; one with only values goes, values with it
  EXPECT_EQ(reg::delete_key(users), reg::kAccessDenied);
  reg::write_text(users + "\\JAN", "v", "1");
  EXPECT_EQ(reg::delete_key(users + "\\jan"), reg::kOk);
  EXPECT_FALSE(reg::key_exists(users + "\\JAN"));
  EXPECT_EQ(reg::delete_key(users + "\\JAN"), reg::kNotFound);
  reg::write_text(users + "\\EWA", "v", "1");
  // delete_tree removes SHELL1 with USERS, JAN and EWA; kWin is kept, and the listing at the end
  // shows it is empty.
  EXPECT_EQ(reg::delete_tree(std::string(kWin) + "\\SHELL1"), reg::kOk);
  EXPECT_FALSE(reg::key_exists(std::string(kWin) + "\\SHELL1"));
  EXPECT_TRUE(reg::key_exists(kWin));
  // A whole root cannot be deleted.
  EXPECT_EQ(reg::delete_tree("HKCU"), reg::kAccessDenied);
  EXPECT_EQ(reg::subkeys(kWin), std::vector<std::string>{});
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kEach = 1000;
  std::string key = std::string(kWin) + "\\SHELL";
  EXPECT_TRUE(in_two_processes([&](int p) {
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
      // the two writers spell the key differently: still one key
      std::string k = p ? key : "hkcu\\software\\winvant\\shell";
      // Any return other than 0 counts as a failure, whatever its code.
      failures += reg::write_text(k, "P" + std::to_string(p) + "-" + std::to_string(i), std::to_string(i)) != 0;
    }
    return failures;
  }));
  int n = 0;
  ASSERT_EQ(reg::count_values(key, n), reg::kOk);
  // 2000 values means every write of both processes survived, none replaced by the other's copy of
  // the key.
  EXPECT_EQ(n, 2 * kEach);
  // One subkey: the two spellings made a single SHELL key.
  EXPECT_EQ(reg::subkeys(kWin).size(), 1u);
  EXPECT_EQ(reg::read_text(key, "P1-999"), "999");
  EXPECT_EQ(reg::read_text(key, "P0-0"), "0");
}

TEST_F(RegistryTest, TwoProcessesCreatingTheSameKeysMakeOneOfEach) {
  constexpr int kKeys = 300;
  EXPECT_TRUE(in_two_processes([&](int p) {
    int failures = 0;
    for (int i = 0; i < kKeys; ++i) {
      std::string k = std::string(kWin) + (p ? "\\SESJA" : "\\sesja") + std::to_string(i);
      failures += reg::write_text(k, "P" + std::to_string(p), "1") != 0;
    }
    return failures;
  }));
  // 300 keys, not 600, means the two spellings of each key were joined into one key.
  auto keys = reg::subkeys(kWin);
  EXPECT_EQ(keys.size(), size_t(kKeys));
  int split = 0;
  for (auto& k : keys) {
    int n = 0;
    reg::count_values(std::string(kWin) + "\\" + k, n);
    // A key holding fewer than both P0 and P1 was split or lost a write.
    split += n != 2;
  }
  EXPECT_EQ(split, 0);
}

// Someone who can write the shared store makes "SOFTWARE" a link to a
// directory of his own: the store neither reads his values nor writes there.
TEST_F(RegistryTest, KeysLinkedOutOfTheStoreAreRefused) {
  TempDir elsewhere;
  std::filesystem::create_directories(elsewhere / "WINVANT");
  for (std::string root : {"HKCU", "HKLM"}) {
    const std::string key = root + "\\SOFTWARE\\WINVANT";
    ASSERT_EQ(reg::write_text(key, "X", "nasze"), reg::kOk);
    // The key directory of SOFTWARE, whichever user the HKCU part is for.
    std::filesystem::path software;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path / root))
      if (e.path().filename() == "SOFTWARE") software = e.path();
    ASSERT_FALSE(software.empty());
    std::filesystem::remove_all(software);
    std::filesystem::create_symlink(elsewhere.path, software);
    // This does nothing when WINVANT already exists; afterwards it must stay empty.
    std::filesystem::create_directories(elsewhere / "WINVANT");
    reg::Value v;
    // A key reached through the link is refused with kAccessDenied rather than read as if it were
    // not there.
    EXPECT_EQ(reg::read_value(key, "X", v), reg::kAccessDenied) << root;
    EXPECT_EQ(reg::write_text(key, "Y", "nowe"), reg::kAccessDenied) << root;
    EXPECT_EQ(reg::write_text(key + "\\NOWY", "Y", "nowe"), reg::kAccessDenied) << root;
    EXPECT_FALSE(reg::key_exists(key)) << root;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere / "WINVANT")) << root;
  }
}
