// The payment-order dialog: both sides' names, addresses, banks and
// accounts, the date, the amount (with its words) and the title form.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "data/field_width.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "registers/amount_in_words.h"
#include "registers/customers_table.h"
#include "registers/payments/payment_orders.h"
#include "registers/settlements/settlement_tables.h"
#include "registers/table_use.h"
#include "ui/forms.h"
#include "ui/forms/field_checks.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

// Payer fields sit at column 0 behind a prompt padded to 7 characters, so their text starts at
// kPayerColumn under the heading. Payee fields sit at kPayeeColumn - 1 behind a one-character
// prompt, so their text starts at 38.
constexpr int kPayerColumn = 7, kPayeeColumn = 38;

// A field over one line of a caller's array.
Value line_block(const Value& lines, size_t n) {
  // Called with an argument, the block stores it in line n and returns it; called with none, it
  // returns line n. This is the get/set form the dialog's fields expect.
  return Value::block([lines, n](std::span<Value> a) -> Value {
    Value& cell = at_ref(const_cast<Value&>(lines), n);
    if (!a.empty()) cell = a[0];
    return cell;
  });
}

// A block answering false, given to the read-only amount-in-words lines.
Value read_only() {
  return Value::block([](std::span<Value>) -> Value { return Value(false); });
}

// The words of the amount as two lines of 50.
void words_into(const Value& amount, std::shared_ptr<Value> first, std::shared_ptr<Value> second) {
  // A zero or negative amount gives empty words; the words are split into two lines of at most 50
  // characters.
  const std::string words = amount.number() > 0 ? SLOWNIE(amount) : std::string();
  auto lines = LONG2SHORT(words, 50, 2);
  *first = Value(lines[0]);
  *second = Value(lines[1]);
}

// Lines `from`..`from + count - 1` of a caller's array get the text
// word-wrapped at 30.
void wrap_into(const Value& lines, size_t from, size_t count, std::string_view text) {
  const auto wrapped = LONG2SHORT(alltrim(text), 30, int(count));
  for (size_t k = 0; k < count; ++k) at_ref(const_cast<Value&>(lines), from + k) = Value(wrapped[k]);
}

// The customer pick-list: the chosen customer's name and bank account go
// into the other side's name and bank lines. The name lines hold a name,
// not a symbol, so the list always starts at the first customer.
bool pick_customer(const Value& name_lines, const Value& bank_lines) {
  TableUse kl(customer_table::Customers, false);
  if (!kl.ok()) return false;
  table::Area& a = kl.area();
  // KL must be the selected area, because the display block reads whichever table is current.
  table::select(a.number());
  LookupArgs l;
  l.display = Value::block([](std::span<Value>) {
    table::Area& c = table::current();
    return Value(c.get("KLIENT").text() + " " + c.get("NAZWA1").text() + " " + c.get("NUMER_K").text());
  });
  // Each heading column is as wide as its field (at least as wide as its label), so it lines up
  // with the display's fields joined by single spaces.
  l.heading = Value(padr("Symbol", std::max(6, field_width(a, "KLIENT", 0))) +
                    padr(" Nazwa", std::max(6, field_width(a, "NAZWA1", 0))) +
                    padr("  Konto", std::max(7, field_width(a, "NUMER_K", 0))));
  l.order = Value(1);
  l.prefix = Value(std::string());
  l.title = Value("Wykaz kontrahentów"_cp);
  // A result of 0 means nothing was chosen, and the form's lines stay as they were.
  if (MYDBCHOOSE(l) == 0) return false;
  std::string name;
  // Non-empty name lines are trimmed and joined by single spaces; for example "ABC", "" and "SP Z
  // O O" give "ABC SP Z O O".
  for (const char* line : {"NAZWA1", "NAZWA2", "NAZWA3"}) {
    const std::string part(alltrim(a.get(line).text()));
    if (part.empty()) continue;
    if (!name.empty()) name += ' ';
    name += part;
  }
  wrap_into(name_lines, 1, 4, name);
  // The customer's KONTO goes into all four bank lines of the other side, wrapped at 30.
  wrap_into(bank_lines, 1, 4, a.get("KONTO").text());
  return true;
}

// Our bank accounts the user may use: two bank lines get the bank's name,
// two account lines its number.
bool pick_our_bank(const Value& bank_lines) {
  struct Bank {
    std::string code, name, account;
  };
  std::vector<Bank> banks;
  int name_width = 0;
  {
    TableUse ka(settlement_table::Registers, true, "OHPE");
    if (!ka.ok()) return false;
    table::Area& a = ka.area();
    name_width = field_width(a, "NAZWA", 40);
    // Only records with CZYBANK true are offered.
    for (a.go_top(); !a.eof(); a.skip(1))
      if (a.get("CZYBANK").logical())
        banks.push_back({a.get("KASA").text(), a.get("NAZWA").text(), a.get("NRRACHB").text()});
  }
  std::vector<const Bank*> usable;
  Array labels;
  for (const Bank& b : banks) {
    std::string refusal;
    // Banks that ALLOWKAMOD refuses for this user are left out of the choice.
    if (!ALLOWKAMOD(Value(b.code), refusal)) continue;
    // The pointers stay valid because `banks` is not changed after its loop.
    usable.push_back(&b);
    labels.push_back(Value(std::string(alltrim(b.name + " " + b.account))));
  }
  // With no usable bank, the bell rings and the form is left unchanged.
  if (usable.empty()) {
    ring_bell();
    return false;
  }
  AlertArgs box;
  box.text = Value("Wybierz rachunek bankowy: ");
  box.heading = Value(padr("Nazwa banku", name_width) + " Nr rachunku bankowego");
  box.choices = Value::array(std::move(labels));
  box.trim = false;
  Value selector(1);
  box.selector = &selector;
  const int chosen = MYALERT(std::move(box));
  // MYALERT answers 1-based, and anything outside 1 to the usable count leaves the lines
  // unchanged.
  if (chosen < 1 || size_t(chosen) > usable.size()) return false;
  wrap_into(bank_lines, 1, 2, usable[size_t(chosen - 1)]->name);
  wrap_into(bank_lines, 3, 2, usable[size_t(chosen - 1)]->account);
  return true;
}

// A value hook (Tab, Alt+F1, Ctrl+F1) that fills lines of the form: every
// field is shown again afterwards, the hook's own field by the engine.
Value filling_hook(std::function<bool()> pick) {
  // After a successful pick every field is displayed again, because the pick wrote lines belonging
  // to other fields. The hook answers nil either way.
  return Value::block([pick = std::move(pick)](std::span<Value>) -> Value {
    if (!pick()) return {};
    const Value fields = form_engine::fields();
    if (fields.is_array())
      for (const Value& f : fields.arr())
        if (BGet* g = as_get(f)) g->display();
    return {};
  });
}

Value with_hook(Value field, const Value& hook) {
  // The hook is stored only on a get field and only when it is a block, so an empty hook leaves
  // the field as it was.
  if (BGet* g = as_get(field); g && hook.is_block()) g->cargo_item(kCargoValueCb) = hook;
  return field;
}

// The title form; Cancel brings the previous lines back.
void title_form(const Value& title) {
  // The deep copy is the snapshot that Cancel restores line by line.
  const Value before = deep_copy(title);
  static constexpr std::string_view stamp[] = {"   ┌────────────┐"_cp, "   │ miejsce na │"_cp,
                                               "   │ stempel    │"_cp, "   └────────────┘"_cp};
  Value fields = Value::array();
  for (size_t i = 1; i <= 8; ++i) {
    at_ref(const_cast<Value&>(title), i) = Value(padr(text_of(at(title, i)), 62));
    Value descript = i >= 4 && i <= 7 ? Value(std::string(stamp[i - 4])) : Value();
    fields.arr().push_back(ALERTGET(line_block(title, i), "TYTUL" + std::to_string(i), "", {}, {}, {}, descript));
  }
  fields.arr().push_back(BUTTONOK());
  fields.arr().push_back(BUTTONCANCEL());
  AlertArgs a;
  a.text = Value("Treść przelewu"_cp);
  a.choices = fields;
  if (MYALERT(a) != 1)
    for (size_t i = 1; i <= 8; ++i) at_ref(const_cast<Value&>(title), i) = at(before, i);
}

}  // namespace

bool PPMODIFY(const Value& our_side, const Value& payer_name, const Value& payer_bank, const Value& payee_name,
              const Value& payee_bank, Value& amount, const Value& title, Value& date, bool look_ups, bool ask,
              bool addresses, bool in_words, const std::string& picture, Value& row) {
  // The words live in shared cells, so the amount's recompute block and the read-only words fields
  // see the same values.
  auto words1 = std::make_shared<Value>(), words2 = std::make_shared<Value>();
  words_into(amount, words1, words2);
  bool confirmed = true;
  // With ask false, or with the answer "Nie", no dialog opens: confirmed stays true and the row is
  // built from the values as given.
  if (ask && ui_bridge::alert("Czy chcesz zmienić zawartość przelewu?"_cp, {"Tak", "Nie"}) == 1) {
    for (const Value* lines : {&payer_name, &payee_name})
      for (size_t i = 1; i <= 6; ++i) at_ref(const_cast<Value&>(*lines), i) = Value(padr(text_of(at(*lines, i)), 30));
    for (const Value* lines : {&payer_bank, &payee_bank})
      for (size_t i = 1; i <= 4; ++i) at_ref(const_cast<Value&>(*lines), i) = Value(padr(text_of(at(*lines, i)), 30));
    // our_side true means we pay and false means we receive; a non-logical value marks neither
    // side and switches off the look-ups.
    const bool payer_ours = our_side.is_logical() && our_side.logical();
    const bool payee_ours = our_side.is_logical() && !our_side.logical();
    Value fields = Value::array();
    auto add = [&](Value field) { fields.arr().push_back(std::move(field)); };
    auto heading = [](std::string text) {
      return Value::block([text](std::span<Value>) -> Value { return Value(text); });
    };
    add(BUTTONNEW(heading(padc("W ciężar rachunku"_cp, 30)), {}, {}, 0, kPayerColumn, button::Static));
    add(BUTTONNEW(heading(padc("Na dobro rachunku", 30)), {}, {}, 0, kPayeeColumn, button::Static));
    int row_no = 1;
    auto side_lines = [&](const Value& payer, const Value& payee, size_t from, size_t count, const char* prompt,
                          bool bank_lines, const char* second_prompt, const Value& payer_hook,
                          const Value& payee_hook) {
      for (size_t k = 0; k < count; ++k, ++row_no) {
        const size_t n = from + k;
        // The prompt goes on the first line, and second_prompt, when given, on the third.
        std::string p = k == 0 ? std::string(prompt) : k == 2 && second_prompt ? std::string(second_prompt) : "";
        Value help;
        // Our own bank lines get arrow prompts and the PPNASZBANK help in place of the plain
        // prompts.
        if (bank_lines && payer_ours) {
          p = k == 0 ? "Bank: >" : k == 2 ? "Konto:>" : "      >";
          help = Value("PPNASZBANK");
        }
        add(with_hook(ALERTGET(line_block(payer, n), "PLAT" + std::to_string(row_no), "", {}, {},
                               Value(padl(p, 7)), {}, help, {}, row_no, 0),
                      payer_hook));
        Value payee_help = bank_lines && payee_ours ? Value("PPNASZBANK") : Value();
        add(with_hook(ALERTGET(line_block(payee, n), "ODB" + std::to_string(row_no), "", {}, {},
                               Value(bank_lines && payee_ours ? ">" : " "), {}, payee_help, {}, row_no,
                               kPayeeColumn - 1),
                      payee_hook));
      }
    };
    // Look-ups: the customer list on the other side's name, our accounts
    // on our side's bank lines.
    Value payer_name_hook, payee_name_hook, payer_bank_hook, payee_bank_hook;
    if (look_ups && our_side.is_logical()) {
      const Value& their_name = payer_ours ? payee_name : payer_name;
      const Value& their_bank = payer_ours ? payee_bank : payer_bank;
      const Value& our_bank = payer_ours ? payer_bank : payee_bank;
      // The hook goes on the other side's name fields, and the bank hook on our side's bank
      // fields.
      Value customer = filling_hook([their_name, their_bank] { return pick_customer(their_name, their_bank); });
      Value bank = filling_hook([our_bank] { return pick_our_bank(our_bank); });
      (payer_ours ? payee_name_hook : payer_name_hook) = customer;
      (payer_ours ? payer_bank_hook : payee_bank_hook) = bank;
    }
    // With addresses, the names take rows 1–4, the addresses 5–6 and the banks 7–10; the extra
    // increment then puts date and amount on row 12.
    side_lines(payer_name, payee_name, 1, 4, "Nazwa: ", false, nullptr, payer_name_hook, payee_name_hook);
    if (addresses) side_lines(payer_name, payee_name, 5, 2, "Adres: ", false, nullptr, {}, {});
    side_lines(payer_bank, payee_bank, 1, 4, "Bank:  ", true, "Konto: ", payer_bank_hook, payee_bank_hook);
    row_no += 1;
    // A date that is not a date starts as today, and an amount that is not a number starts at 0.
    auto date_cell = std::make_shared<Value>(date.is_date() ? date : Value(today()));
    auto amount_cell = std::make_shared<Value>(amount.is_number() ? amount : Value(0.0));
    add(ALERTGET(cell_block(date_cell), "DATA", "@D", {}, {}, Value("Data: "), {}, {}, {}, row_no, 0));
    Value recompute;
    // The words are refreshed after an amount change only when look_ups is set; otherwise they
    // stay as computed on entry.
    if (look_ups)
      recompute = Value::block([amount_cell, words1, words2](std::span<Value>) -> Value {
        words_into(*amount_cell, words1, words2);
        return Value(true);
      });
    add(ALERTGET(cell_block(amount_cell), "KWOTA", picture, {}, recompute, Value("Kwota złotych: "_cp), {}, {}, {},
                 row_no, kPayeeColumn - 1));
    ++row_no;
    if (in_words) {
      add(ALERTGET(cell_block(words1), "SLOWNIE1", "", read_only(), {}, Value("Słownie: "_cp), {}, {}, {}, row_no++, 0));
      add(ALERTGET(cell_block(words2), "SLOWNIE2", "", read_only(), {}, Value("         "), {}, {}, {}, row_no++, 0));
    }
    ++row_no;
    add(BUTTONNEW(Value("Treść przelewu"_cp), Value::block([title](std::span<Value>) -> Value {
                    title_form(title);
                    return {};
                  }),
                  {}, row_no, 0));
    add(BUTTONOK({}, {}, row_no, 30));
    add(BUTTONCANCEL({}, {}, row_no, 40));
    AlertArgs a;
    a.text = Value("Przelew");
    a.choices = fields;
    confirmed = MYALERT(a) == 1;
    // Only OK copies the edited date and amount back; the line arrays were edited in place.
    if (confirmed) {
      date = *date_cell;
      amount = *amount_cell;
    }
  }
  // The row is built even after Cancel, from whatever values are current at that point.
  row = ARRTOPRZ(payer_name, payer_bank, payee_name, payee_bank, amount, title, date);
  return confirmed;
}

}  // namespace kpr
