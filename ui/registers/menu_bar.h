// The menu bar of the menu-bar register, drawn on the top row of the
// terminal: captions with their "~" letter set off, submenus dropped down as
// a framed vertical menu, and hot keys bound to the same closures the menu
// runs. A terminal has no window menu, so the bar is ours: F10 opens it at
// its first caption, Alt with a caption's letter or a click on a caption
// opens that caption (dropping its submenu down or choosing it).
//
// Captions stay in code page 852 (a terminal shows 852 as it is). A tab in
// a submenu caption parts the label from the key name shown at the right.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/value.h"

namespace kpr {

class BWvtMenu : public Object {
 public:
  // One entry of aHotKeys, one per item: the key codes, the closure or the
  // submenu, and whether the item is enabled.
  struct HotKey {
    std::vector<int> keys;
    Value action;                       // a block; nil for a submenu
    std::shared_ptr<BWvtMenu> submenu;  // or null
    bool enabled = true;
    Value opener;                       // a submenu item's keys open it
  };

  BWvtMenu() = default;
  ~BWvtMenu() override;
  BWvtMenu(const BWvtMenu&) = delete;
  BWvtMenu& operator=(const BWvtMenu&) = delete;
  std::string class_name() const override { return "BWVTMENU"; }

  // Empties aHotKeys and the items; the caption names the menu.
  void Create(std::string_view caption);
  // Adds an item running a closure, or opening a submenu, with the keys
  // bound to it; false (nothing added) for an empty caption or an action
  // that is neither. Item numbers start at 1.
  bool AddItem(std::string_view caption, const Value& action, std::vector<int> keys = {});
  bool AddItem(std::string_view caption, std::shared_ptr<BWvtMenu> submenu, std::vector<int> keys = {});
  void DelItem(int n);
  void EnableItem(int n);
  void DisableItem(int n);
  // The item whose caption matches ("~" not counted), 0 when none.
  int FindItembyCaption(std::string_view caption) const;
  // Binds an enabled item's keys: a submenu binds its own items' keys too.
  void SetHotKey(int n);
  void SetHotKeys();
  // Unbinds an item's keys (only bindings that are still this menu's).
  void UnSetHotKey(int n);
  void UnSetHotKeys();

  std::vector<HotKey> aHotKeys;

  const std::string& caption() const { return caption_; }
  int count() const { return int(captions_.size()); }
  const std::string& item_caption(int n) const { return captions_.at(size_t(n - 1)); }
  bool item_enabled(int n) const { return aHotKeys.at(size_t(n - 1)).enabled; }

  // Draws the bar on a row of the current window (the top row by default;
  // the row is kept for later drawing and for the mouse).
  void Draw(int row = 0);
  // An event that opens the bar (F10, Alt with a caption's letter, a click
  // on a caption): lets the user choose and answers true; the closure
  // chosen becomes the last menu event (nil when the menu was left). Any
  // other event: false.
  bool Track(const Event& e);
  // Drops the submenu of item n down for a choice, as a click would.
  void Open(int n);
  // The closure of the last menu event.
  const Value& last_event() const { return last_; }

 private:
  enum class Move { Chosen, Left, Right, To, Leave };
  bool valid(int n) const { return n >= 1 && n <= count(); }
  Value opener_for(int n);
  int item_with_letter(char upper) const;
  int item_at_column(int col) const;
  int next_enabled(int from, int step) const;
  void bind_closure(const std::vector<int>& keys, const Value& action);
  void unbind_closure(const std::vector<int>& keys, const Value& action);
  // The bar with item `current` (0 none) highlighted.
  void draw_bar(int current);
  // The bar's loop from item n; `open` drops its submenu or chooses it.
  void run_bar(int n, bool open);
  // Item n chosen: a closure becomes the last event, a submenu drops down.
  Move activate(int n);
  Move drop_down(int n);

  std::string caption_;
  std::vector<std::string> captions_;
  std::vector<int> columns_;  // where each caption's blank before it starts
  int row_ = 0;
  int target_ = 0;  // the caption clicked while a submenu was down
  Value last_;
};

using BWvtMenuRef = std::shared_ptr<BWvtMenu>;

// The menu an object value holds, or null.
BWvtMenuRef menu_of(const Value& v);

// A caption as shown: "~" taken out; the letter after it goes to *letter.
std::string menu_caption_text(std::string_view caption, char* letter = nullptr, size_t* letter_pos = nullptr);

}  // namespace kpr
