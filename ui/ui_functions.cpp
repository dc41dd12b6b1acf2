#include "ui/ui_functions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/functions.h"
#include "platform/expr/expr.h"
#include "ui/screen/alert.h"
#include "ui/lists/check_list.h"
#include "ui/lists/chooser_string.h"
#include "ui/screen/colors.h"
#include "ui/screen/menu.h"
#include "ui/screen/screen.h"
#include "ui/screen/text_wrap.h"
#include "ui/forms/value_stores.h"

namespace kpr {
namespace {

using Args = std::span<Value>;

int num(Args a, size_t i, int fallback) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : fallback; }
double dnum(Args a, size_t i, double fallback = 0) { return arg(a, i).is_number() ? arg(a, i).number() : fallback; }
std::optional<int> opt_num(Args a, size_t i) {
  return arg(a, i).is_number() ? std::optional<int>(to_int(arg(a, i).number())) : std::nullopt;
}
std::optional<double> opt_dnum(Args a, size_t i) {
  return arg(a, i).is_number() ? std::optional<double>(arg(a, i).number()) : std::nullopt;
}
std::string text(Args a, size_t i) { return arg(a, i).is_text() ? arg(a, i).text() : std::string(); }
bool logical(Args a, size_t i, bool fallback) { return arg(a, i).is_logical() ? arg(a, i).logical() : fallback; }
// Writes into the caller's variable when it was passed.
void give_back(Args a, size_t i, Value v) {
  if (a.size() >= i) a[i - 1] = std::move(v);
}

Value lines_value(const std::vector<std::string>& lines) {
  Array out;
  for (const auto& l : lines) out.push_back(Value(l));
  return Value::array(std::move(out));
}

void add(std::string_view name, NativeFn fn, Reach reach = Reach::Program) { functions::add(name, std::move(fn), reach); }

void register_screen() {
  add("SSCREEN", [](Args a) { return SSCREEN(num(a, 1, -1), num(a, 2, -1), num(a, 3, -1), num(a, 4, -1)); });
  add("RSCREEN", [](Args a) { return Value(RSCREEN(arg(a, 1))); });
  add("SHADOW", [](Args) { return Value(); });
  add("CMT", [](Args a) { CMT(arg(a, 1)); return Value(); });
  add("RAMA", [](Args a) { RAMA(arg(a, 1), arg(a, 2)); return Value(); });
  add("RAMA1", [](Args a) { RAMA1(arg(a, 1)); return Value(); });
  add("DISPMEMO", [](Args) { DISPMEMO(); return Value(); });
  add("SUKS", [](Args) { SUKS(); return Value(); });
  add("WINDOW", [](Args a) {
    return Value(WINDOW(num(a, 1, 0), num(a, 2, 0), num(a, 3, 0), num(a, 4, 0), arg(a, 5), arg(a, 6)));
  });
  add("ODOMETER0", [](Args a) { ODOMETER0(text(a, 1)); return Value(); });
  add("ODOMETER1", [](Args a) {
    ODOMETER1(text(a, 1), text(a, 2), dnum(a, 3), dnum(a, 4), !arg(a, 5).empty());
    return Value();
  });
  add("ODOMETER2", [](Args a) {
    ODOMETER2(text(a, 1), text(a, 2), dnum(a, 3), dnum(a, 4), text(a, 5), dnum(a, 6), dnum(a, 7), !arg(a, 8).empty());
    return Value();
  });
  add("ODOMETERYY", [](Args a) {
    std::optional<std::string> t;
    if (arg(a, 4).is_text()) t = arg(a, 4).text();
    ODOMETERYY(num(a, 1, console().max_row()), dnum(a, 2), dnum(a, 3),
               t ? std::optional<std::string_view>(*t) : std::nullopt);
    return Value();
  });
  add("SMIGLO", [](Args a) { SMIGLO(num(a, 1, 0), num(a, 2, 0)); return Value(); });
  add("KOMENT", [](Args a) {
    return Value(KOMENT(text(a, 1), opt_dnum(a, 2), logical(a, 3, false), opt_num(a, 4), opt_num(a, 5)));
  });
  add("CZEKAJ", [](Args a) { return Value(CZEKAJ(text(a, 1), logical(a, 2, false))); });
  add("UWAGA", [](Args a) {
    std::string answer = text(a, 3);
    bool pause = logical(a, 2, true);
    UWAGA(text(a, 1), pause, &answer);
    if (!pause) give_back(a, 3, Value(answer));
    return Value();
  });
  add("KOMUWAGA", [](Args a) {
    if (!arg(a, 1).is_number() && !arg(a, 1).is_nil())
      KOMUWAGA(std::nullopt, arg(a, 1), opt_dnum(a, 2));
    else
      KOMUWAGA(opt_num(a, 1), arg(a, 2), opt_dnum(a, 3));
    return Value();
  });
  add("PRZERWA", [](Args) { PRZERWA(); return Value(); });
  add("SAVESETKEY", [](Args a) {
    std::vector<int> keys;
    if (arg(a, 1).is_array())
      for (const Value& k : arg(a, 1).arr())
        if (k.is_number()) keys.push_back(to_int(k.number()));
    return SAVESETKEY(keys, arg(a, 2));
  });
  add("RESTSETKEY", [](Args a) { RESTSETKEY(arg(a, 1)); return Value(); });
  add("TXTDIV", [](Args a) { return lines_value(TXTDIV(arg(a, 1), arg(a, 2), num(a, 3, 0))); });
  add("TXTEXTRLINE", [](Args a) {
    std::string t = text(a, 1);
    std::string line = TXTEXTRLINE(t, num(a, 2, 0));
    give_back(a, 1, Value(t));
    return Value(line);
  });
  add("VSCROLLBAR", [](Args a) {
    VSCROLLBAR(num(a, 1, 0), num(a, 2, 0), num(a, 3, 0), num(a, 4, 0), num(a, 5, 0), num(a, 6, 0));
    return Value();
  });
}

void register_stores() {
  add("TRACEINIT", [](Args) { TRACEINIT(); return Value(); });
  add("TRACESET", [](Args a) {
    return Value(double(arg(a, 1).is_number() ? TRACESET(size_t(std::max(0.0, arg(a, 1).number())), arg(a, 2))
                                              : TRACESET(arg(a, 2))));
  });
  add("TRACEGET", [](Args a) { return TRACEGET(size_t(std::max(0.0, dnum(a, 1)))); });
  add("TRACEEXIST", [](Args a) { return Value(TRACEEXIST(size_t(std::max(0.0, dnum(a, 1))))); });
  add("TR35INIT", [](Args) { TR35INIT(); return Value(); });
  add("TR35SET", [](Args a) { TR35SET(arg(a, 1), arg(a, 2)); return Value(); });
  add("TR35GET", [](Args a) { return TR35GET(arg(a, 1)); });
  add("TR35EXIST", [](Args a) { return Value(TR35EXIST(arg(a, 1))); });
  add("TR35CLEAR", [](Args a) { TR35CLEAR(arg(a, 1)); return Value(); });
}

void register_colours() {
  add("UST_KOLORC", [](Args) { UST_KOLORC(); return Value(); });
  add("COLORGET", [](Args) { return Value(COLORGET()); });
  struct Setter {
    const char* names[2];
    std::string (*fn)();
  };
  static const Setter setters[] = {
      {{"KOLORS", "COLSTANDARD"}, KOLORS},      {{"KOLOR1", "COLENHANCED"}, KOLOR1},
      {{"KOLORI", "COLGETINACTIVE"}, KOLORI},   {{"COLGETACTIVE", nullptr}, COLGETACTIVE},
      {{"KOLORR", "COLMENUINACTIVE"}, KOLORR},  {{"KOLORR1", "COLMENUACTIVE"}, KOLORR1},
      {{"KOLORUW", "COLCOMMENT"}, KOLORUW},     {{"KOLORPODP", "COLHELP"}, KOLORPODP},
  };
  for (const auto& s : setters)
    for (const char* name : s.names)
      if (name) add(name, [fn = s.fn](Args) { return Value(fn()); });
}

void register_boxes() {
  add("MYALERT", MYALERT_fn);
  add("QEVMCHOICE", [](Args a) {
    return Value(QEVMCHOICE(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6), logical(a, 7, true),
                            num(a, 8, 0)));
  });
  add("MYALERTBOX", [](Args a) {
    BoxKind kind = logical(a, 13, false) ? BoxKind::Form : !arg(a, 2).empty() ? BoxKind::List : BoxKind::Timed;
    AlertBox box = MYALERTBOX(text(a, 1), kind, num(a, 3, 0), num(a, 4, 0), arg(a, 9), logical(a, 10, true),
                              num(a, 11, 0), opt_num(a, 5), opt_num(a, 6), logical(a, 14, true));
    give_back(a, 5, Value(box.choice_top));
    give_back(a, 6, Value(box.choice_left));
    give_back(a, 7, Value(box.choice_bottom));
    give_back(a, 8, Value(box.choice_right));
    return Value();
  });
  add("DLGALERTPROLOG", [](Args a) {
    std::string title = arg(a, 7).is_text() ? arg(a, 7).text() : std::string("Win VANT");
    return Value(DLGALERTPROLOG(num(a, 1, -1), num(a, 2, -1), num(a, 3, 1), num(a, 4, 1), arg(a, 5),
                                logical(a, 6, true), title, logical(a, 8, false), logical(a, 9, true)));
  });
  add("DLGALERTEPILOG", [](Args) { DLGALERTEPILOG(); return Value(); });
  add("CHOOSER", [](Args a) { return Value(CHOOSER(text(a, 1), arg(a, 5), arg(a, 6), arg(a, 7))); });
  add("CHOOSED", [](Args a) { return Value(CHOOSED(arg(a, 1), arg(a, 2))); }, Reach::Expressions);
  add("MYALCHSED", [](Args a) { return Value(CHOOSED(arg(a, 1), arg(a, 2))); }, Reach::Expressions);
  add("MYALCHADD", [](Args a) {
    Value entries = arg(a, 1);
    Value entry = MYALCHADD(entries, arg(a, 2), arg(a, 3), arg(a, 4));
    give_back(a, 1, entries);
    return entry;
  });
  add("PREPLABELS", [](Args a) { return PREPLABELS(arg(a, 1)); });
}

void register_menus() {
  add("VACHOICE", [](Args a) {
    return Value(VACHOICE(num(a, 1, 0), num(a, 2, 0), arg(a, 3), num(a, 4, 0), arg(a, 5), arg(a, 6)));
  });
  add("HACHOICE", [](Args a) {
    return Value(HACHOICE(num(a, 1, 0), num(a, 2, 0), num(a, 3, 1), arg(a, 4), num(a, 6, 0), arg(a, 7), arg(a, 8)));
  });
  add("SETKBUFFER", [](Args a) { SETKBUFFER(text(a, 1)); return Value(); });
  add("MENUPION", [](Args a) {
    std::string letter = text(a, 3);
    int chosen = MENUPION(num(a, 1, 0), num(a, 2, 0), letter, text(a, 4));
    give_back(a, 3, Value(letter));
    return Value(chosen);
  });
}

// Esc typed during a long evaluation of a text from a shared file stops it,
// however many keys were typed before it; those stay, in order, for what
// comes after.
bool esc_typed() { return console().take_typed(key::Esc); }

}  // namespace

void register_ui_functions() {
  expr::set_stop_check(esc_typed);
  register_screen();
  register_stores();
  register_colours();
  register_boxes();
  register_menus();
}

}  // namespace kpr
