// The print layer's functions by name, and the raw jobs of the console's
// printer channel on the spooler.
#include "framework/print_channel/print_channel.h"
#include "platform/core/functions.h"
#include "platform/text/codepage.h"
#include "print/reports/chunked_list.h"
#include "print/reports/control_break_report.h"
#include "print/mail/mail_dialogs.h"
#include "print/mail/mail_settings.h"
#include "print/reports/output_menu.h"
#include "print/reports/page_report.h"
#include "print/files/print_file_viewer.h"
#include "print/forms/print_forms.h"
#include "print/report_options/report_options.h"
#include "print/printer.h"
#include "print/report.h"

namespace kpr {
namespace {

using Args = std::span<Value>;

// Arguments are addressed by position starting at 1 in every registration here; num answers the
// fallback when the argument is absent or not a number.
int num(Args a, size_t i, int fallback = 0) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : fallback; }
// Unlike num and text, dbl has no fallback and reads the argument as a number directly.
double dbl(Args a, size_t i) { return arg(a, i).number(); }
// A missing or non-text argument reads as "".
std::string text(Args a, size_t i) { return arg(a, i).is_text() ? arg(a, i).text() : std::string(); }

void add(std::string_view name, NativeFn fn, Reach reach = Reach::Program) { functions::add(name, std::move(fn), reach); }

// Wraps a procedure that takes no arguments and gives no result, so it can be called by name and
// answers an empty value.
void act(std::string_view name, void (*fn)()) {
  add(name, [fn](Args) -> Value {
    fn();
    return {};
  });
}

// One raw job of the channel per print run, on the queue named.
class ChannelJob : public PrinterQueueJob {
 public:
  // printer_ is the queue name in code page 852, used to report a job that waits in the queue
  // instead of printing.
  ChannelJob(std::unique_ptr<SpoolerJob> job, std::string printer) : job_(std::move(job)), printer_(std::move(printer)) {}
  // Writes pass straight to the spooler's job; the wait report happens only in finish.
  bool write(std::string_view bytes) override { return job_->write(bytes); }
  bool finish() override {
    // The wait check runs only after the spooler has accepted the job.
    const bool ok = job_->finish();
    if (ok) report_waiting_job(printer_);
    return ok;
  }

 private:
  std::unique_ptr<SpoolerJob> job_;
  std::string printer_;
};

std::unique_ptr<PrinterQueueJob> channel_job(const std::string& queue) {
  // The title is the default document name in UTF-8 and the format is raw, as for the dot-matrix
  // printer object.
  JobRequest r{spooler_queue_name(queue), cp::to_utf8(default_document_name()), std::string(kRawFormat), {}};
  // An empty name means "LPT1" or "" met a spooler with no default queue, so no job is tried and
  // nothing is reported.
  if (r.queue.empty()) return nullptr;
  auto job = spooler().start_job(r);
  // A refused job is reported under the queue's name in code page 852, and the channel gets no
  // job.
  if (!job) {
    report_spooler_failure(cp::from_utf8(r.queue));
    return nullptr;
  }
  // The queue name goes back to code page 852, the spelling the program's reports use.
  return std::make_unique<ChannelJob>(std::move(job), cp::from_utf8(r.queue));
}

}  // namespace

void register_print_functions() {
  // The channel's job factory is set first, before the functions are registered.
  set_printer_queue_job_factory(channel_job);
  register_report_functions();
  register_control_break_functions();
  register_page_report_functions();
  register_chunked_list_functions();
  register_mail_functions();
  register_mail_dialog_functions();
  register_print_file_viewer_functions();
  register_print_form_functions();
  register_report_option_functions();

  // Device output.
  add("WINDEVOUT", [](Args a) -> Value { WINDEVOUT(arg(a, 1), arg(a, 2)); return {}; });
  add("WINDEVOUTPICT", [](Args a) -> Value { WINDEVOUTPICT(arg(a, 1), arg(a, 2), arg(a, 3)); return {}; });
  add("FORMDEVOUT", [](Args a) -> Value { FORMDEVOUT(arg(a, 1), arg(a, 2)); return {}; });
  // A missing or non-numeric row or column becomes 0.
  add("WINDEVPOS", [](Args a) -> Value { WINDEVPOS(num(a, 1), num(a, 2)); return {}; });
  add("WINSETPRC", [](Args a) -> Value { WINSETPRC(num(a, 1), num(a, 2)); return {}; });
  add("WINPROW", [](Args) { return WINPROW(); });
  add("WINPCOL", [](Args) { return WINPCOL(); });
  act("WINEJECT", WINEJECT);
  add("SETLOCALPRINTER", [](Args a) -> Value {
    // A non-object argument, or an object that is not a PrinterObject, passes null, since
    // dynamic_pointer_cast answers null for the wrong type.
    SETLOCALPRINTER(std::dynamic_pointer_cast<PrinterObject>(arg(a, 1).is_object() ? arg(a, 1).object() : nullptr));
    return {};
  });

  // Printer objects.
  add("WININITPRN", [](Args) { return Value(WININITPRN()); });
  act("WINENDPRN", WINENDPRN);
  add("STARTPRINTDOC", [](Args a) -> Value { STARTPRINTDOC(arg(a, 1)); return {}; });
  act("ENDPRINTDOC", ENDPRINTDOC);
  add("GETDEFPRINTER", [](Args) { return GETDEFPRINTER(); });
  add("GETDEFPRINTERNAME", [](Args) { return Value(GETDEFPRINTERNAME()); });
  add("GETLENPAGEINCH", [](Args) { return Value::num(GETLENPAGEINCH(), 1); });
  add("FRMWININITPRN", [](Args) { return Value(FRMWININITPRN()); });
  add("PRNDRAWBMP", [](Args a) {
    return Value(PRNDRAWBMP(arg(a, 1), dbl(a, 2), dbl(a, 3), dbl(a, 4), dbl(a, 5)));
  });
  act("SYSTEMPRNSTORE", SYSTEMPRNSTORE);
  act("SYSTEMPRNRESTORE", SYSTEMPRNRESTORE);

  // The printer record.
  add("PRNCONFGET", [](Args a) { return a.size() >= 2 ? PRNCONFGET(num(a, 1), arg(a, 2)) : PRNCONFGET(num(a, 1)); });
  add("PRNLENGTHPRN", [](Args) { return PRNLENGTHPRN(); });
  add("PRNWIDTHPRN", [](Args) { return PRNWIDTHPRN(); });
  add("PRNCONFSG", [](Args a) { return PRNCONFSG(arg(a, 1)); });
  add("ISPRNDEVICE", [](Args a) { return Value(ISPRNDEVICE(text(a, 1))); });

  // The printer list and the choice of a printer.
  act("PRNGETCONFIG", PRNGETCONFIG);
  // CZYT_PAR_DRUK is a second name for the same procedure.
  act("CZYT_PAR_DRUK", PRNGETCONFIG);
  add("PRNSSAVECONFIG", [](Args) { return Value(PRNSSAVECONFIG()); });
  add("PRNSGETDEFAULT", [](Args) { return Value(PRNSGETDEFAULT()); });
  add("PRNSCHOICE", [](Args) { return Value(PRNSCHOICE()); });
  // The argument is read as logical without a check of its type.
  add("PRNSLIST", [](Args a) { return Value(PRNSLIST(arg(a, 1).logical())); });
  add("WINCHOICEPRNPROPERTY", [](Args) { return Value(WINCHOICEPRNPROPERTY()); });
  add("WINPRNSSCAN", [](Args a) { return Value(WINPRNSSCAN(text(a, 1))); });
  act("WINCLEARDEF", WINCLEARDEF);
  // A missing index becomes 0.
  add("PRNSSETDEFAULT", [](Args a) -> Value { PRNSSETDEFAULT(num(a, 1)); return {}; });
  add("SETDEFPRINTER", [](Args a) { return Value(SETDEFPRINTER(text(a, 1))); });
  act("WINPRNADDWIN", WINPRNADDWIN);
  add("GETCHANGEPRN", [](Args) { return Value(GETCHANGEPRN()); });
  add("SETCHANGEPRN", [](Args a) { return Value(SETCHANGEPRN(arg(a, 1))); });
  add("GETCHOICESCRN", [](Args) { return Value(GETCHOICESCRN()); });
  add("SETCHOICESCRN", [](Args a) { return Value(SETCHOICESCRN(arg(a, 1))); });
  // A missing or non-logical argument counts as true; SETUP and SETUPD are the same call with true
  // and false.
  add("PRNSETCONFIG", [](Args a) -> Value { PRNSETCONFIG(!arg(a, 1).is_logical() || arg(a, 1).logical()); return {}; });
  add("SETUP", [](Args) -> Value { PRNSETCONFIG(true); return {}; });
  add("SETUPD", [](Args) -> Value { PRNSETCONFIG(false); return {}; });
  act("WINTSTRPT", WINTSTRPT);
  add("WINASSISTRPT", [](Args a) -> Value { WINASSISTRPT(text(a, 1), arg(a, 2)); return {}; });
  act("WINTSTFRM", WINTSTFRM);
  add("TSTDEVOUT", [](Args a) -> Value {
    // The line counter defaults to 1 and is written back into the first argument after the call,
    // so the caller's value carries the advanced counter.
    int line = num(a, 1, 1);
    TSTDEVOUT(line, text(a, 2));
    // The emptiness check keeps the write-back from touching a span with no arguments.
    if (!a.empty()) a[0] = Value(line);
    return {};
  });
  add("WINTSTPRNWIDTH", [](Args a) -> Value {
    int line = num(a, 1, 1);
    WINTSTPRNWIDTH(line);
    if (!a.empty()) a[0] = Value(line);
    return {};
  });
  // NORMAL, ELITE and KONDENS send driver entries 7, 8 and 9 through PRNOUTCODE.
  add("NORMAL", [](Args) -> Value { PRNOUTCODE(7); return {}; });
  add("ELITE", [](Args) -> Value { PRNOUTCODE(8); return {}; });
  add("KONDENS", [](Args) -> Value { PRNOUTCODE(9); return {}; });

  // Control codes and printer text.
  add("PRNPARGET", [](Args a) { return Value(PRNPARGET(num(a, 1), arg(a, 2))); });
  act("WINCHNG2PRN", WINCHNG2PRN);
  act("WINCHNG2FILE", WINCHNG2FILE);
  add("PRNGETDOTDRIVER", [](Args a) { return Value(PRNGETDOTDRIVER(text(a, 1))); });
  add("WINDOTDRVRSLIST", [](Args) { return WINDOTDRVRSLIST(); });
  add("PRNOUTCODE", [](Args a) -> Value { PRNOUTCODE(num(a, 1)); return {}; });
  add("PRNDEVOUT", [](Args a) -> Value { PRNDEVOUT(text(a, 1)); return {}; });
  add("FRMPRNDEVOUT", [](Args a) -> Value { FRMPRNDEVOUT(text(a, 1)); return {}; });
  add("PRNDEVOUTPICT", [](Args a) -> Value { PRNDEVOUTPICT(arg(a, 1), text(a, 2)); return {}; });
  // A missing character count is passed as 0.
  add("PRNWIDTH", [](Args a) { return Value(PRNWIDTH(num(a, 1))); });
  add("PRNWIDMAX", [](Args) { return Value(PRNWIDMAX()); });
  add("PRNSETOUTFILE", [](Args) { return Value(PRNSETOUTFILE()); });
  add("VALIDDEVICE", [](Args a) { return Value(VALIDDEVICE(arg(a, 1))); });
  // HBINT is the only function registered with Reach::Expressions; every other one takes the
  // default Reach::Program.
  add("HBINT", [](Args a) { return Value(HBINT(dbl(a, 1))); }, Reach::Expressions);
  add("PRNPARINTER", [](Args a) { return PRNPARINTER(num(a, 1)); });
  add("PRNGETCODE", [](Args a) { return Value(PRNGETCODE(num(a, 1))); });
  add("PLCONVERT", [](Args a) { return PLCONVERT(text(a, 1)); });
  add("PRINTFILE", [](Args a) { return Value(PRINTFILE(text(a, 1))); });
  add("OPENPRNFILE", [](Args a) { return Value(OPENPRNFILE(text(a, 1))); });
  // WRITETO gets -1 as its first argument when that argument is missing or not a number.
  add("WRITETO", [](Args a) { return Value(WRITETO(num(a, 1, -1), text(a, 2), text(a, 3))); });
}

}  // namespace kpr
