// The registry's screens: the users with their groups, and the functions
// and groups with their grants. They run on the form register of the
// screen toolkit, reached by name.
#include <initializer_list>
#include <vector>

#include "framework/alert_call.h"
#include "framework/data_sets/locking.h"
#include "framework/rights/rights_internal.h"
#include "framework/rights/rights_registry.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"

namespace kpr {

using namespace rights_detail;

namespace {

// Form-register events and the command bar items they touch.
constexpr int kAssign = 2, kLoad = 4, kDraw = 6, kAppend = 12, kSwitch = 21;

// Looks the function up by name first: when the screen toolkit has not registered it, nothing is
// called and nil comes back, so each toolkit step on these screens turns into a no-op instead of
// failing.
Value call(std::string_view name, std::vector<Value> args = {}) {
  if (!functions::exists(name)) return {};
  return functions::call(name, args);
}

using Fn = std::function<Value(std::span<Value>)>;
Value block(Fn f) { return Value::block(std::move(f)); }

// A form field {value, display, replace, label, picture, row, column,
// table field, valid, when}.
Value form_field(const char* name, int column, const char* picture, Value display = {}, Value when = {}) {
  // The ten slots follow the layout described above: value, replace and valid stay nil, the label
  // is empty and the row is 0, so a field differs only in its column, picture, table field and the
  // optional display and when blocks.
  return Value::array({Value(), std::move(display), Value(), Value(std::string()), Value(picture), Value(0),
                       Value(column), Value(name), Value(), std::move(when)});
}

// Registers prolog, action and epilog blocks for one form-register event through BLCHANGE; the
// assign hook fills the prolog, while the other hooks here pass only an epilog and leave the first
// two nil.
void hook(int event, Value prolog, Value action = {}, Value epilog = {}) {
  call("BLCHANGE", {Value(event), std::move(prolog), std::move(action), std::move(epilog)});
}

// The assign event hands each part its fields (a fresh copy each time).
void assign_fields(const std::function<Value()>& positions, const std::function<Value()>& header) {
  // The second argument is both input and output: a true value there asks for the positions'
  // fields, false for the header's, and it is then overwritten with the array the factory builds
  // on this call; with fewer than two arguments nothing is written.
  hook(kAssign, block([positions, header](std::span<Value> a) -> Value {
         if (a.size() >= 2) a[1] = arg(a, 1).logical() ? positions() : header();
         return {};
       }));
}

// The active part in a double frame, the other in a single one.
void frames(bool lower_active, int upper_top, int upper_bottom, int lower_top, int lower_bottom) {
  // Each box spans the full 80 columns, one line above and below its part's rows; a lower_top of 0
  // means the screen has only one part, and then only the upper box is drawn.
  Console& c = console();
  c.box(upper_top - 1, 0, upper_bottom + 1, 79, lower_active ? kFrameSingle : kFrameDouble);
  if (lower_top > 0) c.box(lower_top - 1, 0, lower_bottom + 1, 79, lower_active ? kFrameDouble : kFrameSingle);
}

void write(int row, int col, std::string_view text) { console().write(row, col, text); }

// Gives empty text when the alias is not open or its row pointer is past the end, so the display
// and scope blocks can read TUZ, TUPR or TNFG without checking first.
std::string field_text(std::string_view alias, const char* field) {
  int area = table::area_of(alias);
  if (!area || table::area(area).eof()) return {};
  Value v = table::area(area).get(field);
  return text_of(v);
}

// The name of a group or function from TNFG.
std::string name_of(std::string_view kind, const std::string& symbol) {
  // The key is the kind letter followed by the symbol padded to 10, matching TNFG's order 1,
  // WSKAZNIK+SYMBOL: group ADM is sought as "G", "ADM" and seven blanks. The caller's order and
  // row are put back afterwards, so a browse of TNFG stays where it was.
  int area = table::area_of("TNFG");
  if (!area) return {};
  table::Area& t = table::area(area);
  const uint32_t recno = t.recno();
  const int order = t.order();
  t.set_order(1);
  std::string name = t.seek(Value(std::string(kind) + key_text(symbol, kSymbolWidth)), false) ? t.get("NAZWA").text()
                                                                                              : std::string();
  t.set_order(order);
  t.go_to(recno);
  return name;
}

void close_registry(std::initializer_list<const char*> names) {
  for (const char* n : names) call("QEVCLOSE", {Value(n)});
}

// Tables already open are left as they are; the first QEVOPEN that gives no positive area ends the
// loop with false, and tables opened before it stay open for the caller's clean-up.
bool open_registry(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (table::area_of(n)) continue;
    if (to_int(call("QEVOPEN", {Value(n), Value(std::string())}).number()) <= 0) return false;
  }
  return true;
}

// The group check list of the user of the current TUZ row.
void user_groups() {
  // The check list is keyed by the user's PESEL in TUPR, shows groups and saves its marks in mode
  // "U", titled with the trimmed surname and first name joined by a blank.
  UZGR(Value(field_text("TUZ", "PESEL")), "TUPR", field_text("TUZ", "SYMBOL"),
       std::string(alltrim(field_text("TUZ", "NAZWISKO"))) + " " + std::string(alltrim(field_text("TUZ", "IMIE"))),
       "G", "U", 1);
}

// Fills NFORM's first block of slots with the lower part, or the only one: its box from top to
// bottom between columns 1 and 78, its table, order, scope block and rows per record.
std::vector<Value> nform_args(int top, int bottom, Value table, int order, Value scope, int rows_per_record) {
  std::vector<Value> a(24);
  a[0] = Value(top), a[1] = Value(1), a[2] = Value(bottom), a[3] = Value(78);
  a[4] = std::move(table);
  a[5] = Value(order);
  a[6] = std::move(scope);
  a[8] = Value(rows_per_record);
  return a;
}

// Fills the second block of slots, 11 to 21, with the upper part in the same column span, so NFORM
// shows this table above the one given to nform_args.
void header_part(std::vector<Value>& a, int top, int bottom, Value table, int order, Value scope) {
  a[11] = Value(top), a[12] = Value(1), a[13] = Value(bottom), a[14] = Value(78);
  a[15] = std::move(table);
  a[16] = Value(order);
  a[17] = std::move(scope);
  a[19] = Value(1);
  a[21] = Value(2);
}

}  // namespace

// Replaces the key groups with the three registry screens; each entry's block runs its screen,
// FGEWID(1) showing the functions with their grants and FGEWID(0) the groups alone.
void USTEWSOU() {
  call("EWGRCLEAR");
  call("EWGRADD", {Value(-1), block([](std::span<Value>) { SOUEWID(); return Value(); }),
                   Value("Obsługa użytkowników."_cp)});
  call("EWGRADD", {Value(-2), block([](std::span<Value>) { FGEWID(1); return Value(); }),
                   Value("Obsługa funkcji i grup uprawnień."_cp)});
  call("EWGRADD", {Value(-32), block([](std::span<Value>) { FGEWID(0); return Value(); }),
                   Value("Obsługa grup uprawnień."_cp)});
}

// Works only while TUZ is open, as it is under SOUEWID; the users table is opened only when it is
// not open yet, and only then closed again at the end.
void GETVANTUZ() {
  int tuz = table::area_of("TUZ");
  if (!tuz) return;
  const int selected = table::current_area();
  bool opened = false;
  // VANTOPEN's logical answer records whether this call opened the users table.
  if (!table::area_of(kUsersAlias)) opened = call("VANTOPEN", {Value(kUsersTable)}).logical();
  int users = table::area_of(kUsersAlias);
  if (users) {
    table::Area& u = table::area(users);
    table::Area& t = table::area(tuz);
    // TUZ's order 2 is the PESEL order, which the duplicate check below seeks on.
    t.set_order(2);
    const int users_order = u.order();
    // Order 0 walks the users in record order; their own order is put back after the loop.
    u.set_order(0);
    for (u.go_top(); !u.eof(); u.skip()) {
      // The import keeps the user number as the PESEL: a user whose number
      // is there already was imported before.
      if (t.seek(Value(key_text(u.get("NR_UZYTK").text(), kPeselWidth)), false)) continue;
      table::AreaScope scope(tuz);
      // A user whose row cannot be appended is skipped and the import goes on with the next one.
      if (!ADDRECALL(false)) continue;
      t.put("PESEL", u.get("NR_UZYTK"));
      t.put("SYMBOL", u.get("IDENT"));
      // The surname is cut to the 20 characters of TUZ's NAZWISKO field.
      t.put("NAZWISKO", Value(std::string(substr(u.get("NAZWISKO").text(), 1, 20))));
      t.commit();
      t.unlock();
    }
    u.set_order(users_order);
    if (opened) table::area(users).close();
  }
  table::select(selected);
}

void SOUEWID() {
  const int selected = table::current_area();
  call("VANTOPEN", {Value(kUsersTable)});
  // If TUZ, TUPR or TNFG cannot be opened, the screen is not shown: all four registry tables are
  // closed and the caller's area is selected again.
  if (!open_registry({"TUZ", "TUPR", "TNFG"})) {
    close_registry({"TUZ", "TUPR", "TG", "TNFG"});
    table::select(selected);
    return;
  }
  Console& c = console();
  c.clear_window();
  RAMA0(Value("Ewidencja uzytkowników"_cp));
  auto headings = [] {
    write(5, 2, "PESEL");
    write(5, 14, "Symbol");
    write(5, 25, "Nazwisko");
    write(5, 46, "Imie");
    write(15, 2, "Grupy, do których należy użytkownik"_cp);
    write(16, 2, "Grupa");
  };
  assign_fields(
      [] {
        Value name = block([](std::span<Value>) {
          return Value(padr(name_of("G", field_text("TUPR", "GRUPA")), 40));
        });
        // The lower part lists TUPR memberships: the group symbol, then a display-only field with
        // the group's name from TNFG padded to 40.
        return Value::array({form_field("GRUPA", 2, "@K"), form_field("GRUPA", 14, "", name)});
      },
      [] {
        return Value::array({form_field("PESEL", 2, "@K9"), form_field("SYMBOL", 14, "@K"),
                             form_field("NAZWISKO", 25, "@K"), form_field("IMIE", 46, "@K")});
      });
  // The memberships follow the user.
  hook(kLoad, Value(), Value(), block([](std::span<Value>) {
         call("SETREFRESH", {Value(true)});
         return Value();
       }));
  // The headings go over the frames' top lines. A part is drawn with its
  // table selected; the focus change tells the part it left.
  auto decorate = [headings](bool lower_active) {
    // The boxes cover rows 5–12 and 17–23; the upper part's column headings on row 5 lie on its
    // box's top line, so they are written again after each box.
    frames(lower_active, 6, 11, 18, 22);
    headings();
  };
  hook(kDraw, Value(), Value(), block([decorate](std::span<Value> a) {
         decorate(arg(a, 1).logical());
         return Value();
       }));
  hook(kSwitch, Value(), Value(), block([decorate](std::span<Value> a) {
         // The flag is inverted because it names the part just left, so the part that now has the
         // focus gets the double frame.
         decorate(!arg(a, 1).logical());
         return Value();
       }));
  // A new user, or a new membership, is made through the group check list
  // of the user.
  hook(kAppend, Value(), Value(), block([](std::span<Value>) {
         user_groups();
         return Value();
       }));
  call("HKEYADD", {Value(-4), block([](std::span<Value>) { GETVANTUZ(); return Value(); }),
                   Value("Wczytaj użytkowników TQ VANT"_cp)});
  call("HKEYADD", {Value(-6), block([](std::span<Value>) { user_groups(); return Value(); }),
                   Value("Grupy uprawnień"_cp)});
  call("HKEYADD", {Value(-38), block([](std::span<Value>) { return Value(TESTUZ(field_text("TUZ", "SYMBOL"))); }),
                   Value("Kontrola uprawnień do >funkcja 1<"_cp)});
  call("HKEYADD", {Value(-39), block([](std::span<Value>) { NEWPASSWD(); return Value(); }),
                   Value("Hasło użytkownika"_cp)});
  call("HKEYADD", {Value(-39), block([](std::span<Value>) { return Value(TESTUZ0(field_text("TUZ", "SYMBOL"))); }),
                   Value("Kontrola uprawnień do >funkcja 2<"_cp)});
  // Limits the lower part to memberships whose TUPR key starts with the current user's PESEL
  // padded to 11, the leading field of TUPR's order 1, PESEL+GRUPA.
  Value scope = block([](std::span<Value>) { return Value(key_text(field_text("TUZ", "PESEL"), kPeselWidth)); });
  std::vector<Value> args = nform_args(18, 22, Value("TUPR"), 1, scope, 1);
  header_part(args, 6, 11, Value("TUZ"), 1, Value());
  // The form runs under try_execute; once it returns, the keys added above are removed and the
  // registry tables closed, so none of them stays on the caller's screen.
  try_execute([&] { call("NFORM", args); });
  for (int k : {-4, -6, -38, -39}) call("HKEYDEL", {Value(k)});
  close_registry({"TUZ", "TUPR", "TG", "TNFG"});
  table::select(selected);
}

// Part 0 gives one full-height part, rows 6–22, showing only the groups; any other value shows the
// functions above, rows 6–11, with their grants in TG below, rows 18–22.
void FGEWID(int part) {
  const int selected = table::current_area();
  if (!open_registry({"TNFG", "TUPR", "TG"})) {
    close_registry({"TNFG", "TUPR", "TG"});
    table::select(selected);
    return;
  }
  Console& c = console();
  c.clear_window();
  RAMA0(Value("Ewidencja funkcji"));
  const bool groups = part == 0;
  const std::string kind = groups ? "G" : "F";
  auto upper_fields = [kind] {
    // The kind column is display-only: it shows "Grupa" or "Funkcja", padded to 8, from the
    // WSKAZNIK of the row.
    Value shown = block([](std::span<Value>) {
      return Value(padr(field_text("TNFG", "WSKAZNIK") == "G" ? "Grupa" : "Funkcja", 8));
    });
    // The symbol is typed only for a new row.
    Value when_adding = block([](std::span<Value> a) { return Value(to_int(arg(a, 2).number()) == 1); });
    Value kind_value = Value(kind);
    Value fields = Value::array({form_field("WSKAZNIK", 2, "", shown), form_field("SYMBOL", 12, "@K", {}, when_adding),
                                 form_field("NAZWA", 24, "@K")});
    // A new row gets the kind of the screen.
    fields.arr()[0].arr()[2] = block([kind_value](std::span<Value>) { return kind_value; });
    return fields;
  };
  auto lower_fields = [] { return Value::array({form_field("GRUPA", 2, "@K"), form_field("FUNKCJA", 14, "@K")}); };
  auto headings = [groups] {
    write(5, 2, "Wskaźnik"_cp);
    write(5, 12, "Symbol");
    write(5, 24, "Nazwa");
    if (!groups) {
      write(15, 2, "Grupy, do których należy funkcja"_cp);
      write(16, 2, "Grupa");
      write(16, 14, "Funkcja");
    }
  };
  hook(kDraw, Value(), Value(), block([headings, groups](std::span<Value> a) {
         // On the group screen this draws only the upper box, rows 5–23, which is always double;
         // on the function screen the lower box is double when the draw's flag marks the lower
         // part.
         frames(!groups && arg(a, 1).logical(), 6, groups ? 22 : 11, groups ? 0 : 18, 22);
         headings();
         return Value();
       }));
  std::vector<Value> args;
  Value kind_scope = Value(kind);
  if (groups) {
    // With a single part, the part's and the header's factories both give the TNFG fields.
    assign_fields(upper_fields, upper_fields);
    // The scope block answers "G", so on TNFG's order 1, WSKAZNIK+SYMBOL, only group rows are
    // shown.
    args = nform_args(6, 22, Value("TNFG"), 1, block([kind_scope](std::span<Value>) { return kind_scope; }), 1);
  } else {
    assign_fields(lower_fields, upper_fields);
    // The grants of the current function: its symbol leads the key of the
    // grants' function order.
    Value scope = block([](std::span<Value>) {
      return Value(key_text(field_text("TNFG", "SYMBOL"), kFunctionWidth));
    });
    args = nform_args(18, 22, Value("TG"), 1, scope, 1);
    // The grants follow the function.
    hook(kLoad, Value(), Value(), block([](std::span<Value>) {
           call("SETREFRESH", {Value(true)});
           return Value();
         }));
    // The upper part is held to kind "F" the same way the group screen holds TNFG to "G".
    header_part(args, 6, 11, Value("TNFG"), 1, block([kind_scope](std::span<Value>) { return kind_scope; }));
    // Adding, changing and deleting grants goes through the check lists.
    hook(kSwitch, Value(), Value(), block([headings](std::span<Value> a) {
           const bool grants = !arg(a, 1).logical();
           // While the grants part has the focus, command bar items 4, 5 and 6 are taken off, and
           // they are restored once the functions part has it again.
           for (int item : {4, 5, 6}) call(grants ? "DELMENU" : "RESTMENU", {Value(item)});
           frames(grants, 6, 11, 18, 22);
           headings();
           return Value();
         }));
  }
  call("HKEYADD", {Value(-6), block([](std::span<Value>) {
                     // Only on a function row: the group check list for that function in TG, keyed
                     // and titled by its symbol and name, saving its marks in mode "F".
                     if (field_text("TNFG", "WSKAZNIK") == "F")
                       UZGR(Value(field_text("TNFG", "SYMBOL")), "TG", field_text("TNFG", "SYMBOL"),
                            field_text("TNFG", "NAZWA"), "G", "F", 1);
                     return Value();
                   }),
                   Value("Grupy uprawnień"_cp)});
  call("HKEYADD", {Value(-5), block([](std::span<Value>) {
                     // Only on a group row: the group's functions from TG on order 2,
                     // GRUPA+FUNKCJA; under UZGR's contract, mode "G" saves nothing.
                     if (field_text("TNFG", "WSKAZNIK") == "G")
                       UZGR(Value(field_text("TNFG", "SYMBOL")), "TG", field_text("TNFG", "SYMBOL"),
                            field_text("TNFG", "NAZWA"), "F", "G", 2);
                     return Value();
                   }),
                   Value("Funkcje")});
  call("HKEYADD", {Value(-8), block([](std::span<Value>) {
                     call_myalert("Tu będzie definicja nowej grupy"_cp);
                     return Value();
                   }),
                   Value("Funkcje należące do grupy"_cp)});
  try_execute([&] { call("NFORM", args); });
  // The same keys that were added above are removed again, and the tables opened for this screen
  // are closed.
  for (int k : {-5, -6, -8}) call("HKEYDEL", {Value(k)});
  close_registry({"TNFG", "TUPR", "TG"});
  table::select(selected);
}

}  // namespace kpr
