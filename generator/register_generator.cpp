/*
 * Binds the generator's C++ entries to names in the functions registry so menus and scripts can
 * call them. Each binding turns the script arguments (1-based, read through arg) into C++ values
 * and wraps the result back into a Value. After its own entries it adds the line editor's, the
 * batch-file tools', the batch journal's and the generation run's functions.
 */
#include "generator/batch_files.h"
#include "generator/generation_run.h"
#include "generator/batch_journal.h"
#include "generator/generator.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"

namespace kpr {

void register_line_editor_functions();

namespace {

using Args = std::span<Value>;

// A missing or non-numeric argument gives 0; the number is truncated toward zero, so 3.9 becomes
// 3.
int number_arg(Args a, size_t i) { return arg(a, i).is_number() ? int(arg(a, i).number()) : 0; }
// Only a logical true counts; a missing argument or any other type gives false.
bool flag_arg(Args a, size_t i) { return arg(a, i).is_logical() && arg(a, i).logical(); }

}  // namespace

void register_generator_functions() {
  functions::add("VANT_FINANSE", [](Args a) { return VANT_FINANSE(number_arg(a, 1)); });
  functions::add("PK", [](Args a) {
    PK(flag_arg(a, 1), number_arg(a, 2), number_arg(a, 3), number_arg(a, 4));
    return Value();
  });
  functions::add("PKSTART", [](Args) {
    PKSTART();
    return Value();
  });
  functions::add("MENUPK", [](Args a) {
    return Value(MENUPK(flag_arg(a, 1), number_arg(a, 2), number_arg(a, 3), number_arg(a, 4)));
  });
  functions::add("WYBOR", [](Args a) {
    const AlgorithmChoice c = WYBOR(flag_arg(a, 1));
    // The second argument, when passed, receives the chosen name, or 0 for a new algorithm; the
    // result is true for either kind and false when nothing was chosen.
    if (a.size() >= 2) a[1] = c.kind == AlgorithmChoice::New ? Value(0) : Value(c.name);
    return Value(c.kind != AlgorithmChoice::None);
  });
  // The name is normalized by algorithm_name before the register row is looked up.
  functions::add("KASUJALG", [](Args a) { return Value(KASUJALG(algorithm_name(text_of(arg(a, 1))))); });
  functions::add("PKALG", [](Args) {
    PKALG();
    return Value();
  });
  functions::add("FA1", [](Args a) { return Value(FA1(text_of(arg(a, 1)))); });
  functions::add("PRZENUM", [](Args) {
    renumber_lines();
    return Value();
  });
  functions::add("DRUKPKK", [](Args a) { return Value(double(DRUKPKK(flag_arg(a, 1)))); });
  register_line_editor_functions();
  register_batch_file_functions();
  register_batch_journal_functions();
  register_generation_run_functions();
}

}  // namespace kpr
