// The form field (BGet): the field editor every form of the system edits
// with. It keeps an edit buffer built by the picture rules of the runtime
// (EditTemplate), a cursor in it, insert and overstrike, undo and the
// assignment back through the field's value callback, plus what this
// system adds: a selection with clipboard cut, copy and paste, a context
// menu, and the GetCargo record of prompt, description, help and control
// data that the form engine and the controls read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/core/picture.h"
#include "platform/core/value.h"

namespace kpr {

// Exit states of a field.
namespace exit_state {
inline constexpr int None = 0;
inline constexpr int Up = 1;
inline constexpr int Down = 2;
inline constexpr int Top = 3;
inline constexpr int Bottom = 4;
inline constexpr int Enter = 5;
inline constexpr int Write = 6;
inline constexpr int Escape = 7;
inline constexpr int Refused = 8;  // the before-check refused entry
}  // namespace exit_state

// Elements of GetCargo (1-based, as the record is an array).
enum CargoItem {
  kCargoHelpTopic = 1,
  kCargoHelpItem = 2,
  kCargoHelpLooked = 3,
  kCargoPrompt = 4,
  kCargoDescript = 5,
  kCargoKeyCheck = 6,
  kCargoButton = 7,  // ButtonKind; nil for a plain field
  kCargoValueCb = 8,
  kCargoAction = 9,
  kCargoControlValue = 10,
  kCargoComboPicture = 11,
  kCargoSize = 11
};

// ButtonKind.
namespace button {
inline constexpr int Push = 0;
inline constexpr int Cancel = 1;
inline constexpr int Ok = 2;
inline constexpr int CheckBox = 3;
inline constexpr int DropDown = 4;
inline constexpr int Radio = 5;
inline constexpr int Combo = 6;
inline constexpr int Static = 7;
}  // namespace button

class BGet : public Object, public std::enable_shared_from_this<BGet> {
 public:
  // Fields are always made with std::make_shared (new_get) so that they
  // can hand themselves to their callbacks.
  // `block` reads the value when called without arguments and writes it
  // when called with one.
  BGet(int row, int col, Value block, std::string name = {}, std::string picture = {}, std::string colour = {});
  std::string class_name() const override { return "BGET"; }
  // The field as a value, for the callbacks that receive it.
  Value self();

  // --- Data of the field editor --------------------------------------------
  Value block;
  std::string name;
  Value subscript;     // array of subscripts, or nil
  int row = 0, col = 0;
  Value pre, post;     // before-entry and after-entry checks
  Value reader;        // own reader, or nil for the standard one
  Value cargo;         // {GetCargo, ...}
  std::string colour;  // "unselected, selected[, selection]"
  int exit_state = exit_state::None;
  bool changed = false;
  bool type_out = false;  // the cursor tried to run past either end
  bool rejected = false;  // the last typed key was refused by the template
  // A date field: what was typed since it got the focus, and whether the
  // template refused some of it (the buffer then holds another date).
  std::string typed_date;
  bool date_mistyped = false;

  // --- Data of this system's field ------------------------------------------
  bool is_select = false;
  bool mouse_select = false;
  std::string select_buffer;
  int begin_select = 0;
  int end_select = 0;
  Value options_cmenu = Value(0);

  // --- The field editor -----------------------------------------------------
  const std::string& picture() const { return picture_; }
  void set_picture(std::string picture);
  char type() const;  // C, N, D, L (U while the value is nil)
  bool has_focus() const { return focus_; }
  const std::string& buffer() const { return buffer_; }
  void set_buffer(std::string b);
  int pos() const { return pos_; }  // 1-based
  void set_pos(int pos);
  const Value& original() const { return original_; }
  // Positions shown at once.
  int display_width() const;

  Value var_get() const;
  void var_put(const Value& v);

  void set_focus();
  void kill_focus();
  void reset();
  void display();
  void undo();
  void assign();
  void update_buffer();
  Value untransform() const;
  void insert(unsigned char ch);
  void overstrike(unsigned char ch);
  void backspace();
  void del();
  void del_word_left();
  void del_word_right();
  void del_end();
  void word_left();
  void word_right();
  void to_dec_pos();
  void home();
  void end();
  void left();
  void right();
  bool bad_date() const;
  // SetTypeOut: answers the flag.
  bool set_type_out(std::optional<bool> flag = std::nullopt);

  // --- Selection and clipboard ---------------------------------------------
  void check_selected(const Event& e);
  void check_unselected(const Event& e);
  void clear_selected();
  bool selected() const { return begin_select > 0 && end_select >= 0; }
  std::string selected_text() const;
  void clipboard_copy();
  void clipboard_del();
  void clipboard_cut();
  void context_menu();

  // --- GetCargo ---------------------------------------------------------------
  // The record, created empty when the cargo holds none.
  Value& get_cargo();
  Value& cargo_item(CargoItem i);
  Value cargo_value(CargoItem i) const;
  std::string prompt() const;
  std::string descript() const;
  // ButtonKind, or -1 for a plain field.
  int kind() const;
  bool is_control() const { return kind() >= 0; }

  // The messages GETSYSPREPARE adds.
  int width() const;  // the value formatted by the picture; 0 for nil
  void put_value();
  void put_default();
  void help_disp_line();
  // Shows the help text; false when there is none.
  bool help_disp_txt();
  void help_edit();
  // Looks the help item up once.
  void help_look_up();

 private:
  EditTemplate make_template(const Value& v) const;
  void rebuild_template();
  bool editable(int pos1) const;
  // The last position of the run of editable positions that holds pos1.
  int run_end(int pos1) const;
  void put_char(unsigned char ch, bool insert_mode);
  void clear_buffer_for_typing();
  void move_to(int pos1);
  void after_move();
  int first_editable() const;
  int last_editable() const;

  std::string picture_;
  std::optional<EditTemplate> tmpl_;
  std::string buffer_;
  int pos_ = 0;
  int offset_ = 0;  // first position shown (scrolling fields)
  bool focus_ = false;
  bool clear_ = false;  // the first typed key clears the buffer
  Value original_;
};

// The field behind a value, or null.
BGet* as_get(const Value& v);
Value make_get(std::shared_ptr<BGet> g);
// GETNEW: a field at the position.
Value new_get(int row, int col, Value block, std::string name = {}, std::string picture = {},
              std::string colour = {});

// A value callback over a named variable (a private or public): the block
// reads it without arguments and assigns it with one.
Value variable_block(std::string name);
// A value callback over a shared cell, for fields edited from C++.
Value cell_block(std::shared_ptr<Value> cell);

}  // namespace kpr
