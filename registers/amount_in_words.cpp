/*
 * Spells amounts out in Polish words and declines the currency nouns, gives rounding steps as
 * powers of ten, and offers the voivodeship list for a field, registering each as a callable
 * function. SLOWNIE cuts the formatted whole part into three-digit groups from the right. It words
 * each group through group_words and adds the thousand, million or billion word that the group's
 * declension class selects. DEKLIZLGR runs SLOWNIE separately on zloty and grosze and declines
 * each noun by its last word. The fixed words are code-page bytes made with the _cp suffix, so
 * byte edits such as dropping a last letter act on whole characters.
 */
#include "registers/amount_in_words.h"

#include <array>
#include <cmath>

#include "data/money.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "registers/currency_rates.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

// Indexed by digit. Index 0 is empty so that a zero digit adds no word, and the same entries serve
// as stems for tens, teens and hundreds.
const std::array<std::string_view, 10> kUnits = {
    "", "jeden", "dwa", "trzy", "cztery", "pięć"_cp, "sześć"_cp, "siedem", "osiem", "dziewięć"_cp};

// Three forms per power, in order of declension class 0, 1, 2: thousands at 1-3, millions at 4-6,
// billions at 7-9. SLOWNIE picks (group-1)*3 + class + 1 only for group 1 or higher, so the empty
// entry at 0 is never read.
const std::array<std::string_view, 10> kGroupWords = {
    "", "tysiąc"_cp, "tysiące"_cp, "tysięcy"_cp, "milion", "miliony", "milionów"_cp, "miliard", "miliardy",
    "miliardów"_cp};

// The words of one group of three digits and its declension class: 0 for a
// lone "jeden", 1 for a last digit of 2 to 4, 2 otherwise.
std::string group_words(std::string_view digits, int& declension) {
  // Only a group of exactly 001 takes the singular group word; 101 or 201 fall through and end in
  // class 2, as in "sto jeden tysięcy".
  if (digits == "001") {
    declension = 0;
    return "jeden ";
  }
  // Hundreds, tens and units as numbers; SLOWNIE always passes the last three characters of a
  // string padded to a multiple of three.
  const int h = digits[0] - '0', t = digits[1] - '0', u = digits[2] - '0';
  std::string words;
  // Tens of 2 to 4 have their own forms, while 5 to 9 join the unit word with the tens ending, so
  // 7 gives siedemdziesiąt. A tens digit of 1 is handled below, after the units, because the teen
  // word replaces both.
  if (t > 1) {
    if (t == 2)
      words = std::string("dwadzieścia "_cp);
    else if (t == 3)
      words = std::string("trzydzieści "_cp);
    else if (t == 4)
      words = std::string("czterdzieści "_cp);
    else
      words = std::string(kUnits[size_t(t)]) + std::string("dziesiąt "_cp);
  }
  // The units decide the class: 2 to 4 give class 1, and any other digit, zero included, gives
  // class 2. So 023 ends in trzy with class 1.
  if (u > 0) {
    words += std::string(kUnits[size_t(u)]) + " ";
    declension = u >= 2 && u <= 4 ? 1 : 2;
  } else {
    declension = 2;
  }
  // Teens overwrite what the tens and units wrote and always take class 2, so 013 gives
  // trzynaście.
  if (t == 1) {
    declension = 2;
    if (u == 0) {
      words = std::string("dziesięć "_cp);
    } else if (u == 2 || u == 3 || u == 7 || u == 8) {
      words = std::string(kUnits[size_t(u)]) + std::string("naście "_cp);
    } else if (u == 6) {
      words = std::string("szesnaście "_cp);
    } else {
      // Texts are code-page bytes: the last letter is the last byte.
      std::string stem(kUnits[size_t(u)]);
      // Dropping one byte turns cztery into czter (czternaście) and jeden into jede (jedenaście);
      // pięć and dziewięć lose their last letter and gain t (piętnaście, dziewiętnaście).
      stem.pop_back();
      if (u == 5 || u == 9) stem += "t";
      words = stem + std::string("naście "_cp);
    }
  }
  // Hundreds are put in front last, before the tens already built, so 125 gives sto dwadzieścia
  // pięć. A group of 000 leaves the text empty with class 2.
  if (h == 1)
    words = "sto " + words;
  else if (h == 2)
    words = std::string("dwieście "_cp) + words;
  else if (h == 3 || h == 4)
    words = std::string(kUnits[size_t(h)]) + "sta " + words;
  else if (h >= 5)
    words = std::string(kUnits[size_t(h)]) + "set " + words;
  return words;
}

// The words of an amount up to the "/" of SLOWNIE, trimmed.
std::string words_only(double amount) {
  // SLOWNIE ends with two blanks, the two decimal digits and /100, so cutting four characters
  // before the slash drops the blanks and the decimals. 12.50 yields the words for 12 alone, and 0
  // yields zero.
  std::string s = SLOWNIE(Value(amount));
  size_t slash = s.find('/');
  if (slash == std::string::npos) return s;
  return std::string(alltrim(std::string_view(s).substr(0, slash >= 4 ? slash - 4 : 0)));
}

// 0 "jeden" alone, 1 a last word among "dwa trzy cztery", 2 otherwise.
int declension_of(const std::string& words) {
  // Only the last word decides, so 21 (dwadzieścia jeden) is class 2 and 22 (dwadzieścia dwa) is
  // class 1. Only a lone jeden, as for 1, is class 0.
  size_t blank = words.rfind(' ');
  std::string last = blank == std::string::npos ? words : words.substr(blank + 1);
  if (blank == std::string::npos && last == "jeden") return 0;
  // The last word is searched for inside this string of three words, so dwa, trzy and cztery match
  // while dwanaście does not.
  if (!last.empty() && std::string_view("dwa trzy cztery").find(last) != std::string_view::npos) return 1;
  return 2;
}

// GETWOJ pads these to 20 and offers them in this order; PODAJWOJEW compares them trimmed against
// the field.
const std::array<std::string_view, 16> kVoivodeships = {
    "DOLNOŚLĄSKIE"_cp,  "KUJAWSKO-POMORSKIE", "LUBELSKIE",           "LUBUSKIE",
    "ŁÓDZKIE"_cp,        "MAŁOPOLSKIE"_cp,    "MAZOWIECKIE",         "OPOLSKIE",
    "PODKARPACKIE",      "PODLASKIE",         "POMORSKIE",           "ŚLĄSKIE"_cp,
    "ŚWIĘTOKRZYSKIE"_cp, "WARMIŃSKO-MAZURSKIE"_cp, "WIELKOPOLSKIE", "ZACHODNIOPOMORSKIE"};

}  // namespace

std::string SLOWNIE(const Value& amount) {
  if (!amount.is_number()) return "0";
  const double v = amount.number();
  // The limit is checked on the amount rounded to cents, because the 13-character format with 2
  // decimals below holds no more.
  if (v < 0 || XROUND(v, 2) > 9999999999.99) return {};
  // str right-aligns in 13 columns with 2 decimals. After the left trim, 1234.5 becomes 1234.50,
  // which splits at the point into whole 1234 and decimals 50.
  const std::string formatted(ltrim(str(v, 13, 2)));
  const size_t point = formatted.find('.');
  std::string whole = formatted.substr(0, point);
  const std::string decimals = formatted.substr(point + 1, 2);
  // Padding to three digits makes 0.75 read as 000, which takes the zero branch, and makes 5 read
  // as 005.
  if (whole.size() < 3) whole = padl(whole, 3, '0');
  if (whole == "000") return "zero  " + decimals + "/100";
  std::string text;
  // Groups are taken from the right: group 0 holds the units, 1 the thousands, 2 the millions and
  // 3 the billions. The first pass pads the left to a multiple of three, so 1234 becomes 001234
  // and each pass then removes a whole group. Each group's text goes in front of what is already
  // built.
  for (int group = 0; !whole.empty(); ++group) {
    if (whole.size() % 3) whole = padl(whole, long(whole.size() + 3 - whole.size() % 3), '0');
    int declension = 2;
    std::string words = group_words(std::string_view(whole).substr(whole.size() - 3), declension);
    whole.resize(whole.size() - 3);
    std::string group_word;
    // A group of 000 gets no group word, so 1000000 reads jeden milion with no tysięcy. In the
    // thousands, 001 gives class 0 and so tysiąc.
    if (group > 0 && !words.empty()) group_word = std::string(kGroupWords[size_t((group - 1) * 3 + declension + 1)]);
    text = words + group_word + " " + text;
  }
  return text + "  " + decimals + "/100";
}

std::string DEKLIZLGR(double amount) {
  // A computed amount a hair below a whole value must not read "sto groszy".
  const double rounded = XROUND(amount, 2);
  const double zloty = std::floor(rounded + 0.000001);
  // Grosze come from the rounded remainder: 2.05 splits into 2 and 5 and reads dwa złote pięć
  // groszy, while 0 grosze reads zero groszy.
  const double grosze = XROUND((rounded - zloty) * 100, 0);
  static const std::array<std::string_view, 3> kZloty = {"złoty"_cp, "złote"_cp, "złotych"_cp};
  static const std::array<std::string_view, 3> kGrosz = {"grosz", "grosze", "groszy"};
  const std::string zl = words_only(zloty), gr = words_only(grosze);
  return zl + " " + std::string(kZloty[size_t(declension_of(zl))]) + " " + gr + " " +
         std::string(kGrosz[size_t(declension_of(gr))]);
}

std::string FORM_SLOWNIE(const Value& amount, const Value& currency, const Value& label) {
  const std::string name = label.is_text() ? label.text() : std::string("Słownie"_cp);
  const std::string code = currency.is_text() ? std::string(alltrim(currency.text())) : std::string();
  // Only the code ZLN gets declined zloty and grosze words. Any other code, or none, gets the
  // currency's short name and the SLOWNIE text with its fraction of 100.
  if (code == "ZLN") return name + ": " + DEKLIZLGR(amount.number());
  return name + " " + std::string(alltrim(NAZWAWALUTY(code))) + ": " + SLOWNIE(amount);
}

// ZAOK2GET(2) is 100 and ZAOK2GET(-2) is 0.01.
double ZAOK2GET(const Value& n) { return n.is_number() ? std::pow(10.0, n.number()) : 0.0; }

// The power is passed to XROUND as negative decimals, so n = 2 rounds to a multiple of 100.
double ZAOKVAL(double value, int n) { return XROUND(value, -n); }

// Inverts ZAOK2GET by rounding the logarithm: 100 gives 2, 0.01 gives -2, and 50 gives 2 because
// log10 of 50 is 1.7. Zero or a negative value gives 0.
int GET2ZAOK(double x) { return x > 0 ? int(std::lround(std::log10(x))) : 0; }

bool ZAOKVALID(FieldAccess& field) {
  const Value v = field.get ? field.get() : Value();
  // A field with no getter reads as nil and fails like a non-number. The bell sounds and the field
  // keeps its value.
  if (!v.is_number() || v.number() <= 0) {
    ring_bell();
    return false;
  }
  // Starts from the power of ten nearest by rounded logarithm, moves up once if that lies below
  // the value, and moves down once if a tenth of it still covers the value. The 1e-12 margin stops
  // float error from pushing an exact power up a step. 30 gives 10 and then 100, 0.03 gives 0.01
  // and then 0.1, and 100 stays 100.
  double step = std::pow(10.0, std::round(std::log10(v.number())));
  if (step < v.number() * (1 - 1e-12)) step *= 10;
  if (step / 10 >= v.number() * (1 - 1e-12)) step /= 10;
  if (field.set) field.set(Value(step));
  return true;
}

Value GETWOJ() {
  Value list = Value::array();
  for (std::string_view name : kVoivodeships) list.arr().push_back(Value(padr(name, 20)));
  return list;
}

int PODAJWOJEW(FieldAccess& field) {
  const Value list = GETWOJ();
  // Trailing blanks are ignored on both sides because list entries are padded to 20. With no
  // match, or with no getter, the prompt opens on the first entry.
  const std::string current = field.get ? std::string(rtrim(field.get().text())) : std::string();
  Value selector = Value(1);
  for (size_t i = 0; i < list.arr().size(); ++i)
    if (std::string(rtrim(list.arr()[i].text())) == current) selector = Value(int(i + 1));
  AlertArgs a;
  a.text = Value(std::string("Podpowiedź dla pola Województwo:"_cp));
  a.choices = list;
  a.selector = &selector;
  // MYALERT starts its highlight at selector. A positive answer is a 1-based position, and the
  // padded entry is stored back into the field.
  const int chosen = MYALERT(a);
  if (chosen > 0 && field.set) field.set(list.arr()[size_t(chosen - 1)]);
  return chosen;
}

// Arguments are read 1-based through arg. Only SLOWNIE and FORM_SLOWNIE are registered with
// Reach::Expressions; the others take the default reach.
void register_amount_in_words_functions() {
  functions::add("SLOWNIE", [](std::span<Value> a) -> Value { return Value(SLOWNIE(arg(a, 1))); },
                 Reach::Expressions);
  functions::add("FORM_SLOWNIE", [](std::span<Value> a) -> Value {
    return Value(FORM_SLOWNIE(arg(a, 1), arg(a, 2), arg(a, 3)));
  }, Reach::Expressions);
  functions::add("DEKLIZLGR", [](std::span<Value> a) -> Value { return Value(DEKLIZLGR(arg(a, 1).number())); });
  functions::add("ZAOK2GET", [](std::span<Value> a) -> Value { return Value(ZAOK2GET(arg(a, 1))); });
  functions::add("ZAOKVAL", [](std::span<Value> a) -> Value {
    return Value(ZAOKVAL(arg(a, 1).number(), to_int(arg(a, 2).number())));
  });
  functions::add("GET2ZAOK", [](std::span<Value> a) -> Value { return Value(GET2ZAOK(arg(a, 1).number())); });
  functions::add("ZAOKVALID", [](std::span<Value> a) -> Value {
    Value none;
    // The first argument becomes the field accessor; with no arguments a nil value is passed
    // instead.
    FieldAccess f = field_access(a.empty() ? none : a[0]);
    return Value(ZAOKVALID(f));
  });
  functions::add("GETWOJ", [](std::span<Value>) -> Value { return GETWOJ(); });
  functions::add("PODAJWOJEW", [](std::span<Value> a) -> Value {
    Value none;
    FieldAccess f = field_access(a.empty() ? none : a[0]);
    return Value(PODAJWOJEW(f));
  });
}

}  // namespace kpr
