// The writer of each export standard, with the options that standard needs.
#include "platform/core/functions.h"
#include "registers/bank_export/bank_standards.h"
#include "registers/bank_export/export_writers.h"

namespace kpr {

namespace {

using Plain = bool (*)(const Value&, int&);

// Adapts a writer that takes only rows and count to the BankWriter shape; the two trailing
// arguments are ignored.
BankWriter plain(Plain fn) {
  return [fn](const Value& rows, int& count, const Value&, const Value&) { return fn(rows, count); };
}
// Every multicash standard goes through PRZELMTC; standards differ only in the options captured
// here by value.
BankWriter multicash(MulticashOptions options) {
  return [options](const Value& rows, int& count, const Value&, const Value&) {
    return PRZELMTC(rows, count, options);
  };
}
// Like plain, but for any callable, so a lambda can fix an extra argument of the writer.
template <class Fn>
BankWriter bound(Fn fn) {
  return [fn](const Value& rows, int& count, const Value&, const Value&) { return fn(rows, count); };
}

}  // namespace

// Each standard number from 1 to 28 gets exactly one writer; pairs such as 7/8, 13/14 and 23/24
// share one writer and differ only in the bool passed to it.
void register_bank_export_writers() {
  register_bank_writer(1, plain(PRZELZORBA));
  register_bank_writer(2, multicash({}));
  register_bank_writer(3, multicash({.pl_prefix = true}));
  register_bank_writer(4, plain(SOLOCORP));
  register_bank_writer(5, plain(PRZELNOVUM));
  register_bank_writer(6, plain(PRZELBGZ));
  register_bank_writer(7, bound([](const Value& r, int& c) { return PVIDEOTEL(r, c, false); }));
  register_bank_writer(8, bound([](const Value& r, int& c) { return PVIDEOTEL(r, c, true); }));
  register_bank_writer(9, plain(PHEUTHES));
  register_bank_writer(10, plain(PHEUTHPOB));
  register_bank_writer(11, plain(PMTMSCITI));
  register_bank_writer(12, plain(PMINIBANK));
  register_bank_writer(13, bound([](const Value& r, int& c) { return PMINI_IBAN(r, c, false); }));
  register_bank_writer(14, bound([](const Value& r, int& c) { return PMINI_IBAN(r, c, true); }));
  register_bank_writer(15, plain(PNETBANK));
  register_bank_writer(16, plain(PGONIEC));
  register_bank_writer(17, plain(DEFCOM2));
  register_bank_writer(18, plain(PPKOBPLI));
  register_bank_writer(19, multicash({.drop_payer_check_digits = true}));
  register_bank_writer(20, multicash({.bre_extension = true}));
  register_bank_writer(21, plain(PRZELBREMC));
  register_bank_writer(22, plain(TERMIT));
  register_bank_writer(23, bound([](const Value& r, int& c) { return INTEGRUM(r, c, false); }));
  register_bank_writer(24, bound([](const Value& r, int& c) { return INTEGRUM(r, c, true); }));
  register_bank_writer(25, plain(KREDYTBANK));
  register_bank_writer(26, multicash({.plain_letters = true}));
  register_bank_writer(27, bound([](const Value& r, int& c) { return PKOBPPLACE(r, c); }));
  register_bank_writer(28, plain(DEUTSCHEB));
  // CKONTMI is also callable by name, given the first argument of the call.
  functions::add("CKONTMI", [](std::span<Value> a) -> Value { return Value(CKONTMI(arg(a, 1))); });
}

}  // namespace kpr
