#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/settings/workstation_settings.h"
#include "tests/framework/login/login_fixture.h"

namespace kpr::testing {
namespace {

Value record_with_rights(std::string rights) {
  Value r = default_user_record();
  at_ref(r, ur::Number) = Value(" 7");
  at_ref(r, ur::Ident) = Value("JAN");
  at_ref(r, ur::Rights) = Value(std::move(rights));
  return r;
}

TEST_F(LoginTest, RightsStringGivesTheLevelOfTheCurrentModule) {
  struct Case {
    const char* rights;
    int module;
    int level;
  } cases[] = {{"55556", 5, 6}, {"55556", 15, 6}, {"55556", 4, 5}, {"12345", 3, 3},
               {"55 55", 3, 6}, {"55x55", 3, 6},  {"", 1, 6},      {"55556", 0, 6}};
  for (const Case& c : cases) {
    H_SETGET(record_with_rights(c.rights));
    USER_SYSTEM(c.module);
    EXPECT_EQ(USER_LEVEL(), c.level) << c.rights << " module " << c.module;
  }
  USER_SYSTEM(15);
  H_SETGET(record_with_rights(std::string(14, '6') + "5"));
  EXPECT_TRUE(USER_RIGHT(5));
  EXPECT_FALSE(USER_RIGHT(4));
  H_SETGET(record_with_rights(std::string(14, '6') + "3"));
  EXPECT_FALSE(USER_RIGHT(1));
  EXPECT_TRUE(USER_RIGHT(3));
  H_SETGET(record_with_rights(std::string(14, '6') + "6"));
  EXPECT_FALSE(USER_RIGHT(6));
}

TEST_F(LoginTest, TheRecordGivenBecomesCurrentItself) {
  Value r = record_with_rights("5");
  H_SETGET(r);
  at_ref(r, ur::Name) = Value("Jan Zmieniony");
  EXPECT_EQ(USER_NAME(), "Jan Zmieniony");
  EXPECT_EQ(USER_STR(), " 7");
  reset_users();
  EXPECT_EQ(USER_STR(), " 0");
  EXPECT_EQ(at(H_SETGET(), ur::Rights).text(), std::string(25, '6'));
}

TEST_F(LoginTest, TypedIdentifierWithoutPasswordLogsInAndLocksTheRow) {
  make_users();
  con->script_text("adam");
  con->script_keys({key::Enter});
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15)));
  EXPECT_EQ(USER_IDENT(), "ADAM");
  EXPECT_EQ(USER_STR(), " 1");
  EXPECT_EQ(file_bytes(work / "LAST_ID.CFG"), "ADAM");
  table::Area& uz = table::area(table::area_of("UZ"));
  EXPECT_EQ(uz.locked_records(), std::vector<uint32_t>{1});
  EXPECT_EQ(uz.get("NRMOD").number(), 15);
  EXPECT_TRUE(ISUSERLOGGED("ADAM"));
  // The mark goes at the end of the session.
  end_user_session();
  EXPECT_FALSE(ISUSERLOGGED("ADAM"));
}

TEST_F(LoginTest, PasswordIsAskedMaskedAndChecked) {
  make_users();
  con->script_text("EWA");
  con->script_keys({key::Enter});
  con->script_text("tajne");
  con->script_keys({key::Enter});
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15)));
  EXPECT_EQ(USER_IDENT(), "EWA");
  EXPECT_EQ(USER_LEVEL(), 3);
}

TEST_F(LoginTest, EscInThePasswordBoxIsAFailedRoundAndTakEndsTheLogin) {
  make_users();
  con->script_text("EWA");
  con->script_keys({key::Enter, key::Esc, key::Right, key::Enter});
  EXPECT_FALSE(UZYTKOWNIK(false, Value(15)));
  EXPECT_TRUE(saw("Podałeś błędne dane !"));
  EXPECT_EQ(USER_STR(), " 0");
}

TEST_F(LoginTest, InactiveUserIsNotFoundAndGivenDataFailAtOnce) {
  make_users();
  EXPECT_FALSE(UZYTKOWNIK(false, Value(15), "", Value("ZENON"), Value("")));
  EXPECT_FALSE(UZYTKOWNIK(false, Value(15), "", Value("EWA"), Value("zle")));
  EXPECT_TRUE(UZYTKOWNIK(false, Value(15), "", Value("EWA"), Value("tajne")));
  EXPECT_TRUE(alerts.empty());
}

TEST_F(LoginTest, RightsTestRefusesAUserWithoutAccessToTheModule) {
  make_users();
  // OLA's rights string ends before module 15.
  con->script_text("OLA");
  con->script_keys({key::Enter, key::Enter, key::Esc});
  EXPECT_FALSE(H_CHECK(false, Value(), Value(15)));
  EXPECT_TRUE(saw("Użytkownik nr:4, Ola Bez Praw (OLA);BRAK UPRAWNIEŃ"));
  EXPECT_EQ(USER_STR(), " 0");
}

TEST_F(LoginTest, FiveFailedRoundsEndTheProgramWithTheWarning) {
  make_users();
  for (int i = 0; i < 5; ++i) {
    con->script_text("NIKT");
    con->script_keys({key::Enter, key::Enter});  // "Nie"
  }
  try {
    UZYTKOWNIK(false, Value(15));
    FAIL() << "the login went on";
  } catch (const ModuleExit& e) {
    EXPECT_NE(e.code(), 0);
  }
  int questions = 0;
  for (const auto& a : alerts) questions += a.find("Podałeś błędne dane") != std::string::npos;
  EXPECT_EQ(questions, 5);
  bool warned = false;
  for (const auto& s : con->at_sleep)
    warned |= s.find("U W A G A !!! - Próba uruchomienia programu przez osobę nieupoważnioną") != std::string::npos;
  EXPECT_TRUE(warned);
  EXPECT_EQ(table::area_of("UZ"), 0);  // every table closed
}

TEST_F(LoginTest, SecondProcessAsTheSameUserIsToldTheUserWorks) {
  make_users();
  con->script_text("ADAM");
  con->script_keys({key::Enter});
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15)));
  // The first session's registry mark stays; only the row lock tells.
  ASSERT_TRUE(ISUSERLOGGED("ADAM"));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    table::close_all();
    reset_users();
    alerts.clear();
    con->script_text("ADAM");
    con->script_keys({key::Enter});
    con->script_pause(5);
    con->script_keys({key::Enter, key::Esc});  // the message, then the next round's form
    int code = 10;
    try {
      bool ok = UZYTKOWNIK(false, Value(15));
      code = ok ? 2 : saw("Błąd podczas logowania. Prawdopodobnie użytkownik już pracuje.") ? 0 : 3;
    } catch (...) {
      code = 4;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LoginTest, AnotherWorkstationSeesTheWorkingUserByTheRowLock) {
  make_users();
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15), "", Value("EWA"), Value("tajne")));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    table::close_all();
    reset_users();
    Value working = AKTUZ(true);
    bool ok = working.is_array() && working.arr().size() == 1 && at(at(working, 1), 1).text() == " 2";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LoginTest, ScreenLockOpensWithThePasswordAndAnotherUserEndsTheModule) {
  make_users();
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15), "", Value("EWA"), Value("tajne")));
  con->write(5, 5, "praca");
  con->script_text("zle");
  con->script_keys({key::Enter, key::Enter});  // wrong, "Nie"
  con->script_text("tajne");
  con->script_keys({key::Enter});
  EXPECT_TRUE(HASLO0());
  EXPECT_NE(con->screen_text(5).find("praca"), std::string::npos);

  con->script_text("zle");
  con->script_keys({key::Enter, key::Right, key::Enter});  // wrong, "Tak"
  try {
    HASLO0();
    FAIL() << "the lock let the work go on";
  } catch (const ModuleExit& e) {
    EXPECT_NE(e.code(), 0);
  }
  EXPECT_EQ(con->screen_text(5).find("praca"), std::string::npos);
  EXPECT_FALSE(ISUSERLOGGED("EWA"));
}

TEST_F(LoginTest, ScreenLockWithoutPasswordIsRefused) {
  make_users();
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15), "", Value("ADAM"), Value("")));
  con->script_keys({key::Enter});
  EXPECT_TRUE(HASLO0());
  EXPECT_TRUE(saw("Nie możesz zablokować programu;ponieważ nie masz ustawionego hasła"));
}

TEST_F(LoginTest, PasswordChangeStoresOnlyMatchingEntries) {
  make_users();
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15), "", Value("EWA"), Value("tajne")));
  con->script_text("tajne");
  con->script_keys({key::Enter});
  con->script_text("nowe1");
  con->script_keys({key::Enter});
  con->script_text("nowe2");
  con->script_keys({key::Enter, key::Enter});
  USTHASLO();
  EXPECT_TRUE(saw("EWA podałeś różne hasła,;nowe hasło nie zostało zapisane."));
  EXPECT_TRUE(CHKPASSWD("tajne"));

  con->script_text("tajne");
  con->script_keys({key::Enter});
  con->script_text("nowe1");
  con->script_keys({key::Enter});
  con->script_text("nowe1");
  con->script_keys({key::Enter, key::Enter});
  USTHASLO();
  EXPECT_TRUE(saw("EWA masz nowe hasło;;NIE ZAPOMNIJ !"));
  EXPECT_TRUE(CHKPASSWD("nowe1"));
  table::Area& uz = table::area(table::area_of("UZ"));
  uz.go_to(2);
  EXPECT_EQ(int64_t(uz.get("HASLO").number()), H_CHKSUM("nowe1", " 2"));
}

TEST_F(LoginTest, UseridFindsTheNumberInAnyAlignment) {
  make_users();
  EXPECT_EQ(USERID("2"), "EWA     ");
  EXPECT_EQ(USERID(" 1"), "ADAM    ");
  EXPECT_EQ(USERID("9"), "????????");
  EXPECT_EQ(WEZ_UZYTN(" 2"), "Ewa Kowalska");
}

// What follows the 27 bytes on the module's input, as the launcher writes
// it: tag, number, identifier, length of the secret, the secret.
std::string proof(std::string_view number, std::string_view ident, std::string_view secret) {
  std::string length = std::to_string(secret.size());
  return "KPRUZ1" + std::string(number) + padr(ident, 8) + std::string(3 - length.size(), '0') + length +
         std::string(secret);
}

std::string secret_hash(std::string_view secret) {
  unsigned char h[crypto_generichash_BYTES];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr, 0);
  char out[sizeof h * 2 + 1];
  sodium_bin2hex(out, sizeof out, h, sizeof h);
  return out;
}

// The launcher's file for a secret, laid out by hand: tag, module, number,
// identifier, expiry, the secret's hash.
fs::path proof_file(const fs::path& install, std::string_view secret) {
  return install / ("LOGIN" + upper852(secret_hash(secret).substr(0, 32)) + ".PRF");
}
void lay_out_proof(const fs::path& install, std::string_view secret, int module, std::string_view number,
                   std::string_view ident, int64_t expires_in, mode_t mode = 0600) {
  const fs::path f = proof_file(install, secret);
  std::ofstream(f, std::ios::binary) << "KPRPROOF1\n"
                                     << module << "\n"
                                     << number << "\n"
                                     << ident << "\n"
                                     << int64_t(::time(nullptr)) + expires_in << "\n"
                                     << secret_hash(secret) << "\n";
  ::chmod(f.c_str(), mode);
}

const std::string kSecret(64, 'a'), kOtherSecret(64, 'b');

// Anything an operating-system user can write (the session's registry key,
// a stored user record claiming every right, a flag piped into the module,
// a password) proves no login: only the launcher's one-time secret does,
// for the module and the user it was made for, once, before it expires. A
// hand-over that proves nothing leaves the module to ask (Esc here, so
// nobody is logged in).
TEST_F(LoginTest, HandOverLogsInOnlyWithTheLaunchersOneTimeSecret) {
  make_users();
  struct Case {
    const char* what;
    std::function<void()> lay_out;  // the launcher's file, when any
    std::string after_flag;         // what the launcher's pipe holds after the 27 bytes
    const char* logged;             // "" nobody
  } cases[] = {
      {"no proof: the forged registry record alone", [] {}, "", ""},
      {"EWA with the secret made for her and this module",
       [&] { lay_out_proof(install, kSecret, 15, "2", "EWA", 100); }, proof(" 2", "EWA", kSecret), "EWA"},
      {"the same secret again: it was taken", [] {}, proof(" 2", "EWA", kSecret), ""},
      {"EWA with her password, as the launcher once handed it", [] {}, proof(" 2", "EWA", "tajne"), ""},
      {"a secret without the launcher's file", [] {}, proof(" 2", "EWA", kOtherSecret), ""},
      {"a secret made for another module", [&] { lay_out_proof(install, kSecret, 1, "2", "EWA", 100); },
       proof(" 2", "EWA", kSecret), ""},
      {"a secret made for another user", [&] { lay_out_proof(install, kSecret, 15, "1", "ADAM", 100); },
       proof(" 2", "EWA", kSecret), ""},
      {"a secret that expired", [&] { lay_out_proof(install, kSecret, 15, "2", "EWA", -1); },
       proof(" 2", "EWA", kSecret), ""},
      {"an expiry too far ahead", [&] { lay_out_proof(install, kSecret, 15, "2", "EWA", 100000); },
       proof(" 2", "EWA", kSecret), ""},
      {"a file others of the group may read", [&] { lay_out_proof(install, kSecret, 15, "2", "EWA", 100, 0640); },
       proof(" 2", "EWA", kSecret), ""},
      {"a file that is a link", [&] {
         lay_out_proof(install, kOtherSecret, 15, "2", "EWA", 100);
         fs::rename(proof_file(install, kOtherSecret), install / "elsewhere");
         fs::create_symlink(install / "elsewhere", proof_file(install, kOtherSecret));
       }, proof(" 2", "EWA", kOtherSecret), ""},
      {"ZENON is not active", [&] { lay_out_proof(install, kSecret, 15, "3", "ZENON", 100); },
       proof(" 3", "ZENON", kSecret), ""},
      {"ADAM's number with EWA's identifier", [&] { lay_out_proof(install, kSecret, 15, "1", "EWA", 100); },
       proof(" 1", "EWA", kSecret), ""},
      {"a proof cut short", [&] { lay_out_proof(install, kSecret, 15, "2", "EWA", 100); },
       proof(" 2", "EWA", kSecret).substr(0, 40), ""},
      {"a length that is no number", [] {}, "KPRUZ1 2EWA     0x5tajne", ""},
      {"a foreign tag", [] {}, "KPRUZ9 2EWA     064" + kSecret, ""},
  };
  // A stored record that claims more rights than the table gives, and the
  // session key: what an attacker writes in his own registry folder.
  Value forged = default_user_record();
  at_ref(forged, ur::Number) = Value(" 2");
  at_ref(forged, ur::Ident) = Value("EWA");
  at_ref(forged, ur::Rights) = Value(std::string(20, '0'));
  for (const Case& c : cases) {
    reset_users();
    for (const auto& e : fs::directory_iterator(install))
      if (e.path().extension() == ".PRF" || e.path().filename() == "elsewhere") fs::remove(e.path());
    c.lay_out();
    set_instance_flag("ABCDEFGHIJKLMNOP");
    set_launcher_running(true);
    ASSERT_EQ(registry::write_value(std::string(kShellKey) + "ABCDEFGHIJKLMNOP", "SHELL",
                                    {registry::Value::Number, {}, 1}),
              registry::kOk);
    ASSERT_TRUE(REGADDUSER(A2S(forged)));
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], c.after_flag.data(), c.after_flag.size()), ssize_t(c.after_flag.size()));
    close(p[1]);
    set_handover_input(p[0]);
    const bool expect_login = *c.logged != 0;
    if (!expect_login) con->script_keys({key::Esc});  // the identifier form asks
    const bool logged = UZYTKOWNIK(false, Value(15));
    set_handover_input(0);
    close(p[0]);
    EXPECT_EQ(logged, expect_login) << c.what;
    EXPECT_EQ(con->script_left(), 0u) << c.what;
    if (expect_login) {
      EXPECT_EQ(USER_IDENT(), c.logged) << c.what;
      // The row gives the rights, not the stored copy.
      EXPECT_EQ(USER_LEVEL(), 3) << c.what;
    } else {
      EXPECT_EQ(USER_IDENT(), "") << c.what;
    }
    end_user_session();
  }
  set_launcher_running(false);
}

// The launcher hands over a fresh secret for the module it starts, never
// the password typed at its login: the module takes the launcher's user
// once with it, and nothing of the password is anywhere.
TEST_F(LoginTest, TheLaunchersHandOverIsASecretForOneLoginNeverThePassword) {
  make_users();
  set_i_am_shell(true);
  set_launcher_running(true);
  set_instance_flag("ABCDEFGHIJKLMNOP");
  con->script_text("EWA");
  con->script_keys({key::Enter});
  con->script_text("tajne");
  con->script_keys({key::Enter});
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15)));
  auto handed_over = [](int module) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    EXPECT_EQ(write_login_proof(p[1], module), 0);
    close(p[1]);
    char buf[512];
    const ssize_t n = read(p[0], buf, sizeof buf);
    close(p[0]);
    return std::string(buf, size_t(std::max<ssize_t>(n, 0)));
  };
  const std::string first = handed_over(15), second = handed_over(15);
  ASSERT_EQ(first.size(), 19u + 64u);
  EXPECT_EQ(first.substr(0, 19), "KPRUZ1 2EWA     064");
  EXPECT_NE(first, second);  // a new secret each time
  EXPECT_EQ(first.find("tajne"), std::string::npos);
  // Its file is this operating-system user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(proof_file(install, first.substr(19)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing of the password in the installation or the registry.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      EXPECT_EQ(file_bytes(e.path()).find("tajne"), std::string::npos) << e.path();
    }
  }
  end_user_session();
  set_i_am_shell(false);
  // The module: the launcher's user, once.
  ASSERT_EQ(registry::write_value(std::string(kShellKey) + "ABCDEFGHIJKLMNOP", "SHELL",
                                  {registry::Value::Number, {}, 1}),
            registry::kOk);
  for (const bool again : {false, true}) {
    reset_users();
    set_instance_flag("ABCDEFGHIJKLMNOP");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], first.data(), first.size()), ssize_t(first.size()));
    close(p[1]);
    set_handover_input(p[0]);
    if (again) con->script_keys({key::Esc});
    EXPECT_EQ(UZYTKOWNIK(false, Value(15)), !again);
    EXPECT_EQ(USER_IDENT(), again ? "" : "EWA");
    set_handover_input(0);
    close(p[0]);
    end_user_session();
  }
  EXPECT_FALSE(fs::exists(proof_file(install, first.substr(19))));
  // The launcher without a login of its own hands over nothing.
  EXPECT_EQ(handed_over(15), "");
  set_launcher_running(false);
}

// Someone who can write the workstation file puts a DIRINST in it that
// points at a users table of his own, where EWA has no password. The file
// gives its settings and nothing else: the login still asks EWA for her
// password and checks it against the installation's own table.
TEST_F(LoginTest, ForgedWorkstationFileCannotMoveTheUsersTable) {
  ASSERT_TRUE(VANTOPEN(kUsersTable, {}, "AP"));
  table::select(table::area_of("UZ"));
  ASSERT_TRUE(append_user_row({" 2", "EWA", "Ewa Kowalska", "", "", "66666666666666366", "1 2 3", "1 2"}));
  VANTCLOSE(Value("UZ"));
  fs::rename(install, root / "C" / "OBCY");
  fs::create_directories(install);
  make_users();

  std::string image;
  ASSERT_TRUE(mem::serialize({{"DODBELL", Value(2)}, {"DIRINST", Value("C:\\OBCY\\")}, {"OBCA", Value(1)}}, image));
  { std::ofstream(work / "DODPAR.MEM", std::ios::binary) << image; }
  CZYT_DOD_PAR();
  EXPECT_EQ(vars::get("PRNBELL").number(), 2);
  EXPECT_FALSE(vars::exists("DIRINST"));
  EXPECT_FALSE(vars::exists("OBCA"));

  con->script_text("EWA");
  con->script_keys({key::Enter, key::Enter, key::Right, key::Enter});  // empty password, then "Tak"
  EXPECT_FALSE(UZYTKOWNIK(false, Value(15)));
  EXPECT_TRUE(saw("Podałeś błędne dane !"));
  con->script_text("EWA");
  con->script_keys({key::Enter});
  con->script_text("tajne");
  con->script_keys({key::Enter});
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15)));
  EXPECT_EQ(USER_IDENT(), "EWA");
}

}  // namespace
}  // namespace kpr::testing
