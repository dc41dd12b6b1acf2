// Small screen services used by every screen: saved regions, the frame with
// its two title rows, the status line and its messages and questions,
// progress boxes, the standard pause and saving key bindings.
//
// Coordinates are those of the current console window (the main screen, or
// the topmost dialog while one is open); "the status line" is its last row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/value.h"

namespace kpr {

// A saved rectangle of the screen, as SSCREEN answers it.
class SavedScreen : public Object {
 public:
  SavedScreen(int top, int left, int bottom, int right, std::string contents)
      : top(top), left(left), bottom(bottom), right(right), contents(std::move(contents)) {}
  std::string class_name() const override { return "SAVEDSCREEN"; }
  int top, left, bottom, right;
  std::string contents;
};

// A whole screen of its own for a screen opened from inside a dialog (a
// card called from a form in a box): while it lives, drawing goes to a
// window of 25 x 80 cells over everything, as from the main screen, and
// its end shows the dialog again as it was. It is drawn in the colours of
// the screen beneath the boxes, not in the box's. From the main screen (or
// a window as large) it does nothing.
class OwnScreenWindow {
 public:
  OwnScreenWindow();
  ~OwnScreenWindow();
  OwnScreenWindow(const OwnScreenWindow&) = delete;
  OwnScreenWindow& operator=(const OwnScreenWindow&) = delete;

 private:
  int depth_ = -1;  // the dialog depth it opened at, -1 when it opened none
  std::string colours_;  // the box's colours, back at the end
};

// SSCREEN: a missing edge (-1) means the edge of the window.
Value SSCREEN(int top = -1, int left = -1, int bottom = -1, int right = -1);
// RSCREEN: puts a saved region back; false (and nothing changes) for
// anything that is not a saved region.
bool RSCREEN(const Value& saved);

// The standard colour of a colour string ("C_K" text etc.).
Attr standard_attr(std::string_view colour_string);
Attr enhanced_attr(std::string_view colour_string);
// The standard colour of the public colour string of that name, or of the
// fallback string when the public is not text.
Attr public_attr(std::string_view public_name, std::string_view fallback = "W/N");

// CMT: the text centred over the whole status line in the messages colour;
// a non-text clears the row. The cursor stays.
void CMT(const Value& text);

// RAMA: the screen frame from row 3 to the row above the status line, then
// its two header rows. RAMA1: the short header (title and caption only).
void RAMA(const Value& title = {}, const Value& subtitle = {});
void frame_header(const Value& title = {}, const Value& subtitle = {});
void RAMA1(const Value& title = {});
// The caption of the top right: the company name S, or the free memory when
// MEMMEMO is true. DISPMEMO writes it; the cursor stays.
std::string caption_text();
void DISPMEMO();
// SUKS: the company banner line on row 1.
void SUKS();

// WINDOW: saves the rectangle, clears it in C_S and draws the frame (1
// single, 2 double, or a frame string) in the colour given, else C_R1 for
// the double frame and C_R for the others. Answers the saved contents.
std::string WINDOW(int top, int left, int bottom, int right, const Value& frame = {}, const Value& colour = {});

// Progress boxes; they draw at once and return.
void ODOMETER0(std::string_view text);
void ODOMETER1(std::string_view text, std::string_view line, double total, double done, bool spin = false);
void ODOMETER2(std::string_view text, std::string_view line1, double total1, double done1, std::string_view line2,
               double total2, double done2, bool spin = false);
void ODOMETERYY(int row, double total, double done, std::optional<std::string_view> text = std::nullopt);
// SMIGLO: the next of "\", "|", "/", "─" at the position in C_K.
void SMIGLO(int row, int col);
// The percentage text of a bar ("0%" .. "100%").
std::string bar_percent_text(double total, double done);
// Draws a bar of the width at the position.
void draw_bar(int row, int col, int width, double total, double done);

// KOMENT: the text on the row (default the status line) at the column
// (default centred); with a wait (seconds, 0 = until a key) waits and
// clears the row. Answers the key that ended the wait (0 when none).
int KOMENT(std::string_view text, std::optional<double> wait = std::nullopt, bool bell = false,
           std::optional<int> row = std::nullopt, std::optional<int> col = std::nullopt);
// CZEKAJ: KOMENT of text + " - Naciśnij dowolny klawisz..." until a key.
int CZEKAJ(std::string_view text = {}, bool bell = false);
// UWAGA: a warning on the status line with the standard pause, or (pause
// false) the question "T"/"N" whose answer goes back through `answer`.
void UWAGA(std::string_view text, bool pause = true, std::string* answer = nullptr);
// KOMUWAGA: the warning across the screen's width ending at the row.
// A wait < 0 (missing) takes the pause setting PRNPRZER.
void KOMUWAGA(std::optional<int> row = std::nullopt, const Value& text = {}, std::optional<double> wait = std::nullopt);
// PRZERWA: the standard pause: up to PRNPRZER seconds for a key (kept in
// the public ZN), then the status line is cleared.
void PRZERWA();
// The terminal bell as the settings ask for it (BELL when registered).
void ring_bell();

// SAVESETKEY: binds each key to the callback and answers {{key, previous
// binding}, ...}; RESTSETKEY puts such a list back.
Value SAVESETKEY(const std::vector<int>& keys, const Value& callback);
void RESTSETKEY(const Value& saved);

// The last mouse position in the current window's coordinates.
int mouse_row_in_window();
int mouse_col_in_window();

// Seconds of the standard pause: PRNPRZER, 0 when it is not a number.
double pause_seconds();

}  // namespace kpr
