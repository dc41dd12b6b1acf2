// The payment-order dialog: both sides' names, addresses, banks and
// accounts, the date, the amount (with its words) and the title form.
#include <memory>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "registers/amount_in_words.h"
#include "registers/payments/payment_orders.h"
#include "ui/forms.h"
#include "ui/screen/alert.h"

namespace kpr {
namespace {

constexpr int kPayerColumn = 7, kPayeeColumn = 38;

// A field over one line of a caller's array.
Value line_block(const Value& lines, size_t n) {
  return Value::block([lines, n](std::span<Value> a) -> Value {
    Value& cell = at_ref(const_cast<Value&>(lines), n);
    if (!a.empty()) cell = a[0];
    return cell;
  });
}

Value read_only() {
  return Value::block([](std::span<Value>) -> Value { return Value(false); });
}

// The words of the amount as two lines of 50.
void words_into(const Value& amount, std::shared_ptr<Value> first, std::shared_ptr<Value> second) {
  const std::string words = amount.number() > 0 ? SLOWNIE(amount) : std::string();
  auto lines = LONG2SHORT(words, 50, 2);
  *first = Value(lines[0]);
  *second = Value(lines[1]);
}

// The title form; Cancel brings the previous lines back.
void title_form(const Value& title) {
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
  auto words1 = std::make_shared<Value>(), words2 = std::make_shared<Value>();
  words_into(amount, words1, words2);
  bool confirmed = true;
  if (ask && ui_bridge::alert("Czy chcesz zmienić zawartość przelewu?"_cp, {"Tak", "Nie"}) == 1) {
    for (const Value* lines : {&payer_name, &payee_name})
      for (size_t i = 1; i <= 6; ++i) at_ref(const_cast<Value&>(*lines), i) = Value(padr(text_of(at(*lines, i)), 30));
    for (const Value* lines : {&payer_bank, &payee_bank})
      for (size_t i = 1; i <= 4; ++i) at_ref(const_cast<Value&>(*lines), i) = Value(padr(text_of(at(*lines, i)), 30));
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
                          bool bank_lines, const char* second_prompt = nullptr) {
      for (size_t k = 0; k < count; ++k, ++row_no) {
        const size_t n = from + k;
        std::string p = k == 0 ? std::string(prompt) : k == 2 && second_prompt ? std::string(second_prompt) : "";
        Value help;
        if (bank_lines && payer_ours) {
          p = k == 0 ? "Bank: >" : k == 2 ? "Konto:>" : "      >";
          help = Value("PPNASZBANK");
        }
        add(ALERTGET(line_block(payer, n), "PLAT" + std::to_string(row_no), "", {}, {}, Value(padl(p, 7)), {}, help, {},
                     row_no, 0));
        Value payee_help = bank_lines && payee_ours ? Value("PPNASZBANK") : Value();
        add(ALERTGET(line_block(payee, n), "ODB" + std::to_string(row_no), "", {}, {},
                     Value(bank_lines && payee_ours ? ">" : " "), {}, payee_help, {}, row_no, kPayeeColumn - 1));
      }
    };
    side_lines(payer_name, payee_name, 1, 4, "Nazwa: ", false);
    if (addresses) side_lines(payer_name, payee_name, 5, 2, "Adres: ", false);
    side_lines(payer_bank, payee_bank, 1, 4, "Bank:  ", true, "Konto: ");
    row_no += 1;
    auto date_cell = std::make_shared<Value>(date.is_date() ? date : Value(today()));
    auto amount_cell = std::make_shared<Value>(amount.is_number() ? amount : Value(0.0));
    add(ALERTGET(cell_block(date_cell), "DATA", "@D", {}, {}, Value("Data: "), {}, {}, {}, row_no, 0));
    Value recompute;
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
    if (confirmed) {
      date = *date_cell;
      amount = *amount_cell;
    }
  }
  row = ARRTOPRZ(payer_name, payer_bank, payee_name, payee_bank, amount, title, date);
  return confirmed;
}

}  // namespace kpr
