/*
 * Registers every group of callable functions the ledger module uses, and runs the module.
 * register_all_functions calls each group's registration in a fixed order: core, expressions and
 * tables first, then framework, data, user interface, printing, the ledger and its printouts.
 * run_ledger_module runs whichever registration it is given and keeps a guard that closes the
 * print channel when the function is left. It then runs ERRORSYS and KPR, and turns a ModuleExit
 * into the module's exit code.
 */
#include "ledger/register_all.h"
#include "ledger/batches/batch_editor.h"

#include "data/bit_set.h"
#include "data/definition_helpers.h"
#include "data/dictionary.h"
#include "data/file_name_extension.h"
#include "data/money.h"
#include "data/periods.h"
#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_helpers.h"
#include "data/table_opener.h"
#include "framework/change_register/change_register.h"
#include "framework/data_sets/data_sets.h"
#include "framework/data_set_admin/data_set_admin.h"
#include "framework/rights/rights_registry.h"
#include "framework/errors/error_handler.h"
#include "framework/errors/error_texts.h"
#include "framework/launcher/launcher.h"
#include "framework/data_sets/locking.h"
#include "framework/module_identity.h"
#include "framework/settings/parameter_store.h"
#include "framework/print_channel/print_channel.h"
#include "framework/files/path_helpers.h"
#include "framework/startup/startup.h"
#include "framework/text_services.h"
#include "framework/settings/typed_value_text.h"
#include "framework/users/users.h"
#include "framework/settings/workstation_settings.h"
#include "ledger/closes/column_layout.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/book/book_by_counterparty.h"
#include "ledger/book/book_print.h"
#include "ledger/columns/column_masks.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/columns/column_screens.h"
#include "ledger/book/book_views.h"
#include "ledger/book/book_printouts.h"
#include "ledger/book/posting_order_printouts.h"
#include "ledger/ledger_pickers.h"
#include "ledger/posting/posting.h"
#include "ledger/closes/period_close.h"
#include "ledger/batches/batch_deletion.h"
#include "ledger/batches/batch_hold.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "ledger/module_entry.h"
#include "ledger/tax/register_sums.h"
#include "ledger/tax/tax_calculator.h"
#include "ledger/tax/tax_tables.h"
#include "platform/core/builtins.h"
#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/table/table_functions.h"
#include "print/printer.h"
#include "ui/lists/browse.h"
#include "ui/registers/form_register.h"
#include "ui/forms.h"
#include "ui/help/help.h"
#include "ui/help/key_macros.h"
#include "ui/registers/menu_bar_register.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/registers/search_dialog.h"
#include "ui/screen/text_viewer.h"
#include "ui/ui_functions.h"
#include "ui/forms/value_stores.h"

namespace kpr {

void register_all_functions() {
  // The core, expression and table functions are registered first, ahead of every other group.
  register_core_functions();
  expr::register_functions();
  table::register_table_functions();

  register_module_identity_functions();
  register_typed_value_text_functions();
  register_framework_text_functions();
  register_error_text_functions();
  register_path_functions();
  register_parameter_functions();
  register_workstation_functions();
  register_locking_functions();
  register_error_handler_functions();
  register_startup_functions();
  register_user_functions();
  register_launcher_functions();
  register_data_set_functions();
  register_data_set_admin_functions();
  register_change_register_functions();
  register_rights_registry_functions();

  register_money_functions();
  register_extension_function();
  register_period_functions();
  register_dictionary_functions();
  register_bit_set_functions();
  register_definition_helpers();
  register_table_catalogue_functions();
  register_table_opener_functions();
  register_table_access_functions();
  register_table_helper_functions();

  // The user-interface groups come after the data groups and before printing.
  register_ui_functions();
  register_help_functions();
  register_form_functions();
  register_browse_functions();
  register_viewer_functions();
  register_macro_functions();
  register_register_functions();
  register_form_register_functions();
  register_menu_bar_register_functions();
  register_search_dialog_functions();

  register_print_functions();

  // Among the ledger's groups, its tables, codes and parameters come first and the postings,
  // closes and batches follow; the column and book printout groups end the list.
  register_ledger_tables();
  register_ledger_code_functions();
  register_ledger_parameter_functions();
  register_column_layout_functions();
  register_register_sum_functions();
  register_tax_table_functions();
  register_tax_calculator_functions();
  register_module_entry_functions();
  register_batch_directory_functions();
  register_batch_editor_functions();
  register_ledger_picker_functions();
  register_posting_functions();
  register_period_close_functions();
  register_batch_deletion_functions();
  register_batch_hold_functions();

  register_column_mask_functions();
  register_column_screen_functions();
  register_book_view_functions();
  register_column_printout_functions();
  register_book_printout_functions();
  register_posting_order_printout_functions();
  register_book_by_counterparty_functions();
  register_book_print_functions();
}

int run_ledger_module(void (*register_functions)()) {
  // The given registration runs before anything else, so whatever it registers is in place by the
  // time ERRORSYS and KPR run.
  register_functions();
  // A print run still open on the printer channel is sent when the module
  // ends, however it ends.
  // Closing may ask the printer error about a write that failed; its way
  // out (the module's end) cannot leave a destructor, and the module ends.
  struct CloseChannel {
    // Runs on either return, and whenever the stack unwinds past the guard.
    ~CloseChannel() {
      try {
        close_print_channel();
      } catch (...) {
      }
    }
  } close_channel;
  // Only ERRORSYS and KPR are inside the try; the registration above runs outside it.
  try {
    ERRORSYS();
    KPR();
  } catch (const ModuleExit& e) {
    // A ModuleExit ends the module with its own code; any other exception is not caught here and
    // goes on to the caller.
    return e.code();
  }
  // A normal return from KPR ends the module with code 0.
  return 0;
}

}  // namespace kpr
