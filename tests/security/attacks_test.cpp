// The attacks of someone who can write the shared folders (or just has an
// account on a workstation), one row each, run as the program meets them:
// every row runs in a child held to 512 MB with an alarm, must end in the
// program's own answer (a message, a refusal, nobody logged in) and must
// leave a folder outside the installation, with its sentinel, as it was.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "framework/data_set_admin/admin_support.h"
#include "framework/files/path_helpers.h"
#include "generator/algorithm_files.h"
#include "generator/batch_files.h"
#include "platform/core/variables.h"
#include "platform/ntx/ntx_file.h"
#include "print/forms/print_forms.h"
#include "print/printers/bitmap_file.h"
#include "registers/customers_table.h"
#include "registers/payments/payment_orders.h"
#include "platform/text/mem.h"
#include "ui/registers/search_dialog.h"
#include "ui/ui_functions.h"
#include "tests/framework/launcher/launcher_fixture.h"
#include "tests/outside_witness.h"

namespace kpr::testing {
namespace {

class Attacks : public LauncherTest {
 protected:
  // What the module's input holds after the 27 bytes of the hand-over.
  void hand_over(const std::string& after_flag) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], after_flag.data(), after_flag.size()), ssize_t(after_flag.size()));
    ::close(p[1]);
    set_handover_input(p[0]);
  }
  // The launcher's session key, as any user can write it into his own
  // registry folder, with a stored record claiming every right.
  void forge_session() {
    ASSERT_EQ(registry::write_value(std::string(kShellKey) + "ABCDEFGHIJKLMNOP", "SHELL",
                                    {registry::Value::Number, {}, 1}),
              registry::kOk);
    Value admin = default_user_record();
    at_ref(admin, ur::Number) = Value(" 1");
    at_ref(admin, ur::Ident) = Value("ADAM");
    at_ref(admin, ur::Rights) = Value(std::string(25, '0'));
    ASSERT_TRUE(REGADDUSER(A2S(admin)));
  }
  bool said(const std::string& start) {
    for (const std::string& a : alerts)
      if (a.rfind(start, 0) == 0) return true;
    std::fprintf(stderr, "expected [%s], said %s\n", start.c_str(), ::testing::PrintToString(alerts).c_str());
    return false;
  }
};

std::string nested_script(size_t levels) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += "SUBMENU;Poziom;;0\r\n";
  for (size_t i = 0; i < levels; ++i) s += "END\r\n";
  return s;
}

const std::string twice = "{|b,n| IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),1)}";

// An index header's key text and change mark as any workstation can write
// them: the key at byte 22 (256 bytes, zero-terminated), the mark at 1016.
void plant_key(const fs::path& ntx, const std::string& key) {
  std::fstream f(ntx, std::ios::in | std::ios::out | std::ios::binary);
  std::string text = key;
  text.resize(256, '\0');
  f.seekp(22);
  f.write(text.data(), std::streamsize(text.size()));
  const char mark[4] = {1, 0, 0, 0};
  f.seekp(std::streamoff(ntx::kChangeMarkAt));
  f.write(mark, 4);
}

TEST_F(Attacks, EachEndsInTheProgramsAnswerWithinBoundsTouchingNothingOutside) {
  make_users();
  struct Row {
    const char* attack;
    // Lays out the attack in the installation (links lead into `outside`).
    std::function<void(const fs::path& outside)> lay_out;
    // In the child: true when the program answered as it must.
    std::function<bool()> run;
  } rows[] = {
      {"1 a forged session and the flag piped in, no password", [&](const fs::path&) { forge_session(); },
       [&] {
         set_instance_flag("ABCDEFGHIJKLMNOP");
         set_launcher_running(true);
         hand_over("");
         con->script_keys({key::Esc});  // the identifier form asks
         return !UZYTKOWNIK(false, Value(15)) && USER_IDENT().empty() && con->script_left() == 0;
       }},
      {"1 the real launcher's hand-over", [&](const fs::path&) { forge_session(); },
       [&] {
         // The launcher's login, then what it writes to the module it starts.
         set_i_am_shell(true);
         set_launcher_running(true);
         set_instance_flag("ABCDEFGHIJKLMNOP");
         con->script_text("EWA");
         con->script_keys({key::Enter});
         con->script_text("tajne");
         con->script_keys({key::Enter});
         if (!UZYTKOWNIK(false, Value(15))) return false;
         int p[2];
         if (::pipe(p) != 0 || write_login_proof(p[1], 15) != 0) return false;
         ::close(p[1]);
         end_user_session();
         set_i_am_shell(false);
         // The module: no key typed, the launcher's user logged in.
         set_handover_input(p[0]);
         return UZYTKOWNIK(false, Value(15)) && USER_IDENT() == "EWA" && USER_LEVEL() == 3;
       }},
      {"2 TYPE compiling an assignment", [](const fs::path&) {},
       [] {
         vars::declare_public("MEMMM") = Value("04");
         const expr::Compiled c = expr::compile_value("TYPE(\"EVAL({|| MEMMM := '13'})\")==\"C\"");
         if (c.ok()) (void)c.block.call();
         return vars::get("MEMMM").text() == "04";
       }},
      {"3 an expression that never ends", [](const fs::path&) {},
       [] {
         try {
           (void)expr::compile_shared("EVAL(" + twice + ", " + twice + ", 40) > 0").block.call();
         } catch (const expr::Stopped& s) {
           return s.reason() == expr::Stopped::Budget &&
                  cp::to_utf8(s.message()).rfind("Obliczanie wyrażenia trwa zbyt długo:;EVAL(", 0) == 0;
         }
         return false;
       }},
      {"4 a menu script nested 100,000 deep",
       [&](const fs::path&) { std::ofstream(install / "wmenu.scr", std::ios::binary) << nested_script(100000); },
       [&] {
         con->script_keys({key::Enter});
         return !MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")) &&
                said("Zbiór \\TQ\\INSTAL\\wmenu.scr jest za duży (ponad 1024 KB)");
       }},
      {"4 a menu script nested 1,000 deep, under the size bound",
       [&](const fs::path&) { std::ofstream(install / "wmenu.scr", std::ios::binary) << nested_script(1000); },
       [&] {
         con->script_keys({key::Enter});
         return !MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")) &&
                said("Skrypt menu \\TQ\\INSTAL\\wmenu.scr:;Podmenu w linii 9 jest zagnieżdżone głębiej niż 8 poziomów.");
       }},
      {"5 a sparse KPRINST.INI of 64 GB",
       [&](const fs::path&) {
         const int fd = ::open((install / "KPRINST.INI").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, off_t(64) << 30), 0);
         ::close(fd);
       },
       [&] {
         con->script_keys({key::Enter});
         read_installation_settings();
         return said("Zbiór \\TQ\\INSTAL\\KPRINST.INI jest za duży (ponad 1024 KB) i nie został odczytany.");
       }},
      {"6 a form claiming 1e30 fields", [](const fs::path&) {},
       [] {
         PrivateScope scope;
         scope.declare("F_ZMMAX", Value(1e30));
         try {
           (void)form_fields(60);
         } catch (const FormFault& f) {
           return cp::to_utf8(f.what()).find("Liczba pól formularza nie zgadza się z jego polami") != std::string::npos;
         }
         return false;
       }},
      {"6 a control code at column -5", [](const fs::path&) {},
       [] {
         bool new_page = false;
         try {
           (void)insert_control_codes("Klient:", "-05AB  ", false, new_page);
         } catch (const FormFault& f) {
           return cp::to_utf8(f.what()).find("Kolumna znaku sterującego (-5)") != std::string::npos;
         }
         return false;
       }},
      {"7 a form picture that is a link out, and a FIFO",
       [&](const fs::path& outside) {
         std::ofstream(outside / "cudzy.png", std::ios::binary) << "\x89PNG\r\n\x1a\n cudzy obrazek";
         fs::create_symlink(outside / "cudzy.png", work / "LINK.PNG");
         ASSERT_EQ(::mkfifo((work / "FIFO.PNG").c_str(), 0644), 0);
       },
       [&] {
         return !read_picture_bytes((work / "LINK.PNG").string()) && !read_picture_bytes((work / "FIFO.PNG").string());
       }},
      {"8 an algorithm copied whose line file is a link out",
       [&](const fs::path& outside) {
         std::ofstream(outside / "cudzy.ALG") << "cudze dane";
         fs::create_directories(root / "C" / "FK");
         fs::create_symlink(outside / "cudzy.ALG", root / "C" / "FK" / "OBCY.ALG");
       },
       [&] {
         functions::add("SETDRVRPATH", [](std::span<Value>) { return Value("C:\\FK\\"); });
         return !copy_algorithm_file("OBCY", "KOPIA") && !fs::exists(root / "C" / "FK" / "KOPIA.ALG");
       }},
      {"8 a batch copied into a directory leading out",
       [&](const fs::path& outside) {
         for (const char* f : {"PACZKA.DBF", "PACZKA.NTX", "PACZKA1.NTX", "PACZKA.mem"})
           std::ofstream(outside / f) << "obcy " << f;
         fs::create_directory_symlink(outside, root / "C" / "OBCY");
         fs::create_directories(root / "C" / "KPR");
         table::create("C:\\KPR\\IN.DBF", {{"NAZWA", 'C', 10, 0}});
       },
       [&] {
         vars::declare_public("AZB", Value(std::string("FV")));
         con->script_keys({key::Enter});
         PKKOP("C:\\KPR\\IN.DBF", "C:\\OBCY\\PACZKA.DBF");
         return said("Utworzenie zbioru;C:\\OBCY\\PACZKA.DBF;nie jest możliwe!!!");
       }},
      {"9 data-set directories made through a link out",
       [&](const fs::path& outside) { fs::create_directory_symlink(outside, root / "C" / "ZEWN"); },
       [&] {
         return !PATHPREPARE("C:\\ZEWN\\NOWY\\2024\\") && !data_set_admin::make_directory("C:\\ZEWN\\KPR\\") &&
                data_set_admin::make_directory("C:\\DANE\\KPR\\") && fs::is_directory(root / "C" / "DANE" / "KPR");
       }},
      {"10 the generator deleting a batch for a user of level 5",
       [&](const fs::path&) {
         fs::create_directories(root / "C" / "KPR");
         table::create("C:\\KPR\\PACZKA.DBF", {{"NAZWA", 'C', 10, 0}});
         ASSERT_TRUE(VANTOPEN(kUsersTable, {}, "AP"));
         table::select(table::area_of("UZ"));
         ASSERT_TRUE(append_user_row({" 5", "JAN", "Jan Kowal", "", "", "55555555555555555", "1", "1"}));
         VANTCLOSE(Value("UZ"));
       },
       [&] {
         // JAN has no password: nothing but his level stands in the way.
         if (!UZYTKOWNIK(false, Value(15), "", Value("JAN"), Value("")) || USER_LEVEL() != 5) return false;
         con->script_keys({key::Enter});
         PKDEL();
         return said("Nie można wykonać tej funkcji.;Musisz mieć wyższy poziom uprawnień.") &&
                fs::exists(root / "C" / "KPR" / "PACZKA.DBF");
       }},
      {"11 a menu label holding the field separator", [](const fs::path&) {},
       [&] {
         form_settings().confirm = true;
         std::vector<MenuEntry> items;
         // "Wstaw"; kind kept, no hot key, the label, no directory, the
         // program; written; the message; Esc in the form; Esc on the list.
         con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter});
         con->script_text(cp::from_utf8("Faktury; korekty"));
         con->script_keys({key::Enter, key::Enter});
         con->script_text("faktury");
         con->script_keys({key::PgDn, key::Enter, key::Esc, key::Esc});
         return !DEF_MENU(items, "\\TQ\\INSTAL\\wmenu.scr001.scr") && items.empty() &&
                !fs::exists(install / "wmenu.scr001.scr") && said("Znak \";\" rozdziela pola menu:");
       }},
      {"13 the users' indexes marked as half changed, their key a doubling block",
       [&](const fs::path&) {
         const std::string doubling = "{|b,n|IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),0)}";
         for (const char* name : {"UZYTKA.NTX", "UZYTKID.NTX", "UZYTKALL.NTX"})
           plant_key(install / name, "STR(EVAL(" + doubling + "," + doubling + ",60))");
       },
       [&] {
         const rlimit cpu{10, 10};
         ::setrlimit(RLIMIT_CPU, &cpu);
         con->script_text("EWA");
         con->script_keys({key::Enter});
         con->script_text("tajne");
         con->script_keys({key::Enter});
         if (!UZYTKOWNIK(false, Value(15)) || USER_IDENT() != "EWA") return false;
         // Built again from the definition's keys.
         return ntx::NtxFile::open((install / "UZYTKID.NTX").string(), true)->header().key_text == "FIELD->IDENT" &&
                ntx::NtxFile::open((install / "UZYTKA.NTX").string(), true)->header().key_text == "FIELD->NR_UZYTK";
       }},
      {"12 a program of the user's own menu reading what the launcher hands it",
       [&](const fs::path&) { recording_program(); },
       [&] {
         // EWA logs in at the launcher with her password, then starts an
         // item of her menu that names any program, under a module's number.
         if (!SETSHELL() || !UZYTKOWNIK(false, Value(15), "", Value("EWA"), Value("tajne"))) return false;
         MenuEntry item;
         item.kind = menu_kind::Action;
         item.module = 1;
         item.label = "Faktury";
         item.command = "./record.sh";
         SETPROGRAM(item);
         std::ifstream in(work / "stdin.bin", std::ios::binary);
         const std::string given((std::istreambuf_iterator<char>(in)), {});
         CLEARSHELL();
         return given.rfind("WIN_VANT_IF", 0) == 0 && given.find("tajne") == std::string::npos &&
                given.find("KPRUZ1") == std::string::npos;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.attack);
    OutsideWitness outside;
    r.lay_out(outside.dir());
    outside.settle();
    alerts.clear();
    const std::string failure = in_bounded_child(r.run, size_t(512) << 20, 60);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    fs::remove(install / "wmenu.scr");
    fs::remove(install / "KPRINST.INI");
  }
}

// Texts from a shared file that cost far more than their calls: each must
// end (its value, or the budget's message) within a few seconds of
// processor time and 512 MB, and Esc must stop it when the budget alone
// would not. A plain substring search of 8 MB in 16 MB takes hours, a
// block passing a 32 MB text copies it at every run, and sixty copies of a
// 60 MB text in one array need 3.5 GB. The functions' own work counts as
// theirs: a pattern match of texts of a few hundred thousand characters
// compares billions of them, a chooser key found at every one of a million
// places compares a million at each, a function asked for a million lines
// of a megabyte makes a terabyte, and a parameter file of 3.9 MB read at
// every call of a million takes hours.
TEST_F(Attacks, CostlyTextsEndWithinTheirBudgetOfTimeAndMemory) {
  register_search_dialog_functions();
  register_ui_functions();
  register_payment_order_functions();
  register_customers_table_functions();
  // The customers' group folder, and in it a parameter file of 120,000
  // variables besides the one asked for.
  functions::add("SETDRVRPATH", [](std::span<Value>) -> Value { return Value("C:\\"); });
  {
    std::vector<mem::Variable> many;
    for (int i = 0; i < 120000; ++i) many.push_back({"V" + std::to_string(i), Value(true)});
    many.push_back({"MKLWAL", Value("EUR")});
    std::string image;
    ASSERT_TRUE(mem::serialize(many, image));
    ASSERT_GT(image.size(), size_t(3900000));
    std::ofstream(root / "C" / "klmem.mem", std::ios::binary) << image;
  }
  const std::string doubling = "{|b,s,n| IIF(n>0, EVAL(b,b,s,n-1) + EVAL(b,b,s,n-1), LEN(s))}";
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += i ? ",s" : "s";
  struct Row {
    const char* attack;
    std::string text;
    bool value_only;  // a generator's algorithm, else a user form's field
    bool must_stop;   // too costly to end by its own value
  } rows[] = {
      {"an algorithm condition searching 8 MB in 16 MB",
       "REPLICATE('a',8000000)+'b' $ REPLICATE('a',16000000)", true, false},
      {"AT() in a form field, 8 MB in 16 MB", "AT(REPLICATE('a',8000000)+'b', REPLICATE('a',16000000))", false,
       false},
      {"RAT() in a form field, 8 MB in 16 MB", "RAT(REPLICATE('a',8000000)+'b', REPLICATE('a',16000000))", false,
       false},
      {"STRTRAN() in a form field", "LEN(STRTRAN(REPLICATE('a',16000000), REPLICATE('a',8000000)+'b', 'x'))",
       false, false},
      {"a doubling block passing a 32 MB text",
       "EVAL(" + doubling + ", " + doubling + ", REPLICATE('x', 32000000), 6) > 0", false, true},
      {"sixty copies of a 60 MB text in one array",
       "EVAL({|s| LEN({" + sixty + "}) > 0}, REPLICATE('x', 60000000))", false, true},
      {"a pattern's plain run of 8 MB matched in 16 MB",
       "MYLIKE('*'+REPLICATE('a',8000000)+'b*', REPLICATE('a',16000000))", true, false},
      {"a pattern's run with ? of 150,000 in 300,000",
       "MYLIKE('*?'+REPLICATE('a',150000)+'b*', REPLICATE('a',300000))", true, true},
      {"a chooser key found at a million places",
       "CHOOSED(REPLICATE('a',2000000), REPLICATE('a',1000000))", false, true},
      {"a million lines of a megabyte", "LEN(LONG2SHORT('x', 1000000, 1000000)) > 0", false, true},
      {"a 3.9 MB parameter file read at every call",
       "EVAL({|b,n| IIF(n>0, EVAL(b,b,n-1)+EVAL(b,b,n-1), LEN(WALKL()))}, "
       "{|b,n| IIF(n>0, EVAL(b,b,n-1)+EVAL(b,b,n-1), LEN(WALKL()))}, 20) > 0", true, true},
  };
  for (const Row& r : rows) {
    for (const bool esc : {false, true}) {
      SCOPED_TRACE(std::string(r.attack) + (esc ? ", Esc typed" : ""));
      const std::string failure = in_bounded_child(
          [&] {
            const rlimit cpu{10, 10};  // a few seconds of processor time, not hours
            ::setrlimit(RLIMIT_CPU, &cpu);
            if (esc) {
              // Only Esc can end what the value does not: the budget is
              // lifted, the operator has typed Esc.
              expr::set_step_budget(uint64_t(1) << 60);
              expr::set_stop_check([] { return true; });
            }
            const expr::Compiled c = r.value_only ? expr::compile_value(r.text) : expr::compile_shared(r.text);
            if (!c.ok()) return false;
            try {
              (void)try_execute([&] { (void)c.block.call(); });
            } catch (const expr::Stopped& s) {
              // With the steps unbounded, Esc stops it, or the bound of the
              // memory it makes.
              if (esc) return true;
              return s.reason() == expr::Stopped::Budget &&
                     cp::to_utf8(s.message()).rfind("Obliczanie wyrażenia trwa zbyt długo:;", 0) == 0;
            }
            return !r.must_stop || esc;
          },
          size_t(512) << 20, 60);
      EXPECT_EQ(failure, "");
    }
  }
}

}  // namespace
}  // namespace kpr::testing
