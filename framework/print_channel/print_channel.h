// framework/print_channel/: the console's output device, its printer channel and the print destinations.
//
// The console's output device and its printer channel. Text that is not
// drawn on a printer object goes to the console device: the screen, or,
// while the output device is the printer, the print destination that
// USTAW_SETPRN recorded (a print file, appended to, or a printer queue that
// receives one raw job per print run). The channel keeps the printer
// position (row, column) and moves it with new lines and page breaks of
// the print-file kind (CR LF, FF CR).
//
// A print file is written in large pieces: what is printed gathers in
// memory (64 KB at most) and is written when the piece is full and when the
// channel is flushed or closed. Whatever reads, measures, sends or hands on
// a print file the channel may be writing flushes (or closes) it first.
//
// A write that fails raises the printer error (general code 25) through the
// installed handler, at the latest when the channel is flushed or closed;
// its "Powtórzyć" retries, its "Do zbioru" names a file that becomes the
// destination (redirect_print_output) and takes the bytes not yet written
// before the retry.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kpr {

enum class OutputDevice { Screen, Printer };

OutputDevice output_device();
// Answers the previous device.
OutputDevice set_output_device(OutputDevice d);

// Sets the screen as the output device while it lives, then puts back what
// was there (the boxes and the status-line messages run inside one).
class ScreenDeviceScope {
 public:
  ScreenDeviceScope() : saved_(set_output_device(OutputDevice::Screen)) {}
  ~ScreenDeviceScope() { set_output_device(saved_); }
  ScreenDeviceScope(const ScreenDeviceScope&) = delete;
  ScreenDeviceScope& operator=(const ScreenDeviceScope&) = delete;

 private:
  OutputDevice saved_;
};

// The printer position counters (PROW, PCOL).
int printer_row();
int printer_col();
// Sets them without output (SETPRC).
void set_printer_position(int row, int col);

// The channel's new-line and new-page codes.
inline constexpr std::string_view kChannelNewLine = "\r\n";
inline constexpr std::string_view kChannelNewPage = "\f\r";

// Writes bytes at the printer position; the column moves on by their number.
void printer_write(std::string_view bytes);
// Moves the printer position: a row above the current one ejects first, a
// column left of the current one on the same row starts a new line; then one
// new line per row of difference and blanks up to the column.
void printer_move(int row, int col);
// Form feed; the position goes to 0, 0.
void printer_eject();

// One raw job on a printer queue: what the print layer gives the channel.
class PrinterQueueJob {
 public:
  virtual ~PrinterQueueJob() = default;
  virtual bool write(std::string_view bytes) = 0;
  virtual bool finish() = 0;
};
// Starts a raw job on the named queue ("LPT1": the default queue); null
// when the queue refuses it.
using PrinterQueueJobFactory = std::function<std::unique_ptr<PrinterQueueJob>(const std::string& queue)>;
void set_printer_queue_job_factory(PrinterQueueJobFactory f);

// Writes what the print file gathered, so that the file holds everything
// printed so far; a failure asks the printer error as a write does.
void flush_print_channel();

// Ends the print run on the channel: a queue's raw job is finished and sent,
// a print file is flushed and closed. Called when the destination changes,
// when a print run ends and when the module ends.
void close_print_channel();

// Ends a print run that was stopped half-way: a print file is cut back to
// what it held before the run opened it, its gathered bytes dropped (a queue's raw job ends as at the
// end of any run: what reached the printer is printed).
void abandon_print_channel();

// "Do zbioru": the file becomes the destination, emptied; "NUL" discards
// what follows.
void redirect_print_output(const std::string& file);
// How many times output was redirected, so that a printer object that was
// refused can tell whether the user chose a file meanwhile, and which.
int print_redirections();
const std::string& print_redirection_file();
// "NUL" (with any extension, any case): the null device.
bool is_null_print_device(std::string_view name);

// The write calls the channel has made to print files since the program
// started; a benchmark divides them by the lines printed.
long print_file_writes();

}  // namespace kpr
