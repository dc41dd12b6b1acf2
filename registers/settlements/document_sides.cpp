/*
 * Decides the settlement side of documents by their two-letter kind codes. The kinds are looked up
 * in built-in dot-separated lists and in user lists of the form "XX." that INITDRDLIST loads from
 * the user kinds table. The user lists live in one process-wide static, shared by every caller
 * until INITDRDLIST replaces them or reset_user_kind_lists empties them.
 */
#include "registers/settlements/document_sides.h"

#include <initializer_list>

#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"
#include "registers/settlements/settlement_tables.h"
#include "registers/table_use.h"

namespace kpr {

namespace {

// all holds every user kind; debit and credit split the same kinds by their STRONA field.
struct UserKinds {
  std::string all, debit, credit;
};

UserKinds& user_kinds() {
  static UserKinds lists;
  return lists;
}

bool in_any(std::string_view kind, std::initializer_list<std::string_view> lists) {
  for (std::string_view l : lists)
    if (kind_listed(kind, l)) return true;
  return false;
}

constexpr std::string_view kDebitKinds = "FU.FO.DO.KD.KP.IP.PO.NO.AM.BM.FP.RF.PD.PW.BM";
constexpr std::string_view kCreditKinds = "FA.KF.KW.IW.PP.NW.AW.BW.FW.RD.PF.PM.BW";

}  // namespace

// For a value of 0 or more, a debit kind gives true and a credit kind false; a negative value
// reverses both. A kind listed on both sides counts as debit for non-negative values and as credit
// for negative ones. An unlisted kind gives nil.
Value DO_STRONA(std::string_view kind, double value) {
  const UserKinds& u = user_kinds();
  const bool debit = in_any(kind, {kDebitKinds, u.debit});
  const bool credit = in_any(kind, {kCreditKinds, u.credit});
  if (value >= 0) {
    if (debit) return Value(true);
    if (credit) return Value(false);
  } else {
    if (credit) return Value(true);
    if (debit) return Value(false);
  }
  return {};
}

// True marks a credit kind here and false a debit kind; nil when the kind is in neither list.
Value DO_RSTRONA(std::string_view kind) {
  const UserKinds& u = user_kinds();
  if (in_any(kind, {"FA.KF.KW.IW.PP.NW.AW.BW.FW.RD.PF.PM", u.credit, "BW"})) return Value(true);
  if (in_any(kind, {"FU.FO.DO.KD.KP.IP.PO.NO.AM.BM.FP.RF.PD.PW", u.debit, "BM"})) return Value(false);
  return {};
}

// Leaves out the transfer kinds such as AM, AW and PD. With with_bank the same bank list is added
// to both tests, and the credit test runs first, so a kind it lists gives true.
Value DO_AKTSTRONA(std::string_view kind, bool with_bank) {
  const UserKinds& u = user_kinds();
  const std::string_view bank = with_bank ? "BW;BM" : "";
  if (in_any(kind, {"FA.KF.KW.IW.PP.NW.FW.RD", u.credit, bank})) return Value(true);
  if (in_any(kind, {"FU.FO.DO.KD.KP.IP.PO.NO.FP.RF", u.debit, bank})) return Value(false);
  return {};
}

std::string UST_RODZ(std::string_view kind1, std::string_view kind2) {
  auto other = [](std::string_view k) {
    return in_any(k, {kInvoiceKinds, user_kinds().all, kNoteKinds});
  };
  // N only when one kind is a cash kind and the other an invoice, user or note kind; every other
  // pair, including two cash kinds, gives K.
  const bool mixed = (is_cash_kind(kind1) && other(kind2)) || (is_cash_kind(kind2) && other(kind1));
  return mixed ? "N" : "K";
}

// Returns 1 when exactly one of "same side" and "same sign" holds. For example, two credit kinds
// with 100 and -50 give 1, and with 100 and 50 they give -1.
int DZ_SIGN(std::string_view kind1, double value1, std::string_view kind2, double value2) {
  const bool same_side = DO_RSTRONA(kind1).logical() == DO_RSTRONA(kind2).logical();
  const bool same_sign = (value1 < 0) == (value2 < 0);
  return same_side != same_sign ? 1 : -1;
}

bool INITDRDLIST() {
  TableUse derod(settlement_table::UserKinds, true, "OHPA");
  if (!derod.ok()) return false;
  UserKinds lists;
  table::Area& a = derod.area();
  // The new lists are built apart and replace the shared ones only after the whole table was read.
  // If the table cannot be opened, the old lists stay.
  for (a.go_top(); !a.eof(); a.skip(1)) {
    const std::string kind = padr(a.get("RODZAJ").text(), 2) + ".";
    lists.all += kind;
    (a.get("STRONA").text() == "W" ? lists.credit : lists.debit) += kind;
  }
  user_kinds() = std::move(lists);
  return true;
}

std::string GETDRDLIST() { return user_kinds().all; }
std::string GETDRDWNLIST() { return user_kinds().debit; }
std::string GETDRDMALIST() { return user_kinds().credit; }
void reset_user_kind_lists() { user_kinds() = {}; }

void register_document_side_functions() {
  using Args = std::span<Value>;
  auto text = [](Args a, size_t i) { return text_of(arg(a, i)); };
  functions::add("DO_STRONA", [text](Args a) -> Value { return DO_STRONA(text(a, 1), arg(a, 2).number()); });
  functions::add("DO_RSTRONA", [text](Args a) -> Value { return DO_RSTRONA(text(a, 1)); });
  // The with_bank flag is the third argument; the second is not read.
  functions::add("DO_AKTSTRONA", [text](Args a) -> Value { return DO_AKTSTRONA(text(a, 1), arg(a, 3).logical()); });
  functions::add("UST_RODZ", [text](Args a) -> Value { return Value(UST_RODZ(text(a, 1), text(a, 2))); });
  functions::add("DZ_SIGN", [text](Args a) -> Value {
    return Value::num(DZ_SIGN(text(a, 1), arg(a, 2).number(), text(a, 3), arg(a, 4).number()), 0);
  });
  functions::add("INITDRDLIST", [](Args) -> Value { return Value(INITDRDLIST()); });
  functions::add("GETDRDLIST", [](Args) -> Value { return Value(GETDRDLIST()); });
  functions::add("GETDRDWNLIST", [](Args) -> Value { return Value(GETDRDWNLIST()); });
  functions::add("GETDRDMALIST", [](Args) -> Value { return Value(GETDRDMALIST()); });
}

}  // namespace kpr
