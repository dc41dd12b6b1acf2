// SZPERACZ: the file picker that walks directories in a single-choice box.
#include <algorithm>
#include <filesystem>

#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/text/paths.h"
#include "ui/screen/alert.h"
#include "ui/lists/browse.h"

namespace kpr {

namespace {

// Keeps the directory of the last file picked, for later calls made with from_last.
std::string& last_directory() {
  static std::string dir;
  return dir;
}

std::string with_separator(std::string dir) {
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

// "C:\" and "\" are drive roots: no ".." there.
bool drive_root(const std::string& dir) {
  return dir == "\\" || (dir.size() == 3 && dir[1] == ':' && dir[2] == '\\');
}

std::string parent_of(const std::string& dir) {
  // Works only on a directory that ends in a separator. "C:\A\B\" gives "C:\A\" and "C:\A\" gives
  // "C:\"; with no separator or colon left, dir is returned unchanged.
  std::string d = dir.substr(0, dir.size() - 1);  // drop the trailing "\"
  size_t cut = d.find_last_of("\\:");
  return cut == std::string::npos ? dir : d.substr(0, cut + 1);
}

bool is_directory(const std::string& dir) {
  auto host = paths::find_existing(dir);
  std::error_code ec;
  // Errors are caught in ec, so an unreadable path counts as not a directory instead of throwing.
  return host && std::filesystem::is_directory(*host, ec);
}

}  // namespace

std::string SZPERACZ(std::string_view mask, const Value& start, bool from_last) {
  std::string m = mask.empty() ? std::string("*.*") : std::string(mask);
  std::string dir;
  if (start.is_text() && !start.text().empty())
    dir = start.text();
  else if (from_last && !last_directory().empty())
    dir = last_directory();
  else
    dir = std::string(1, paths::current_drive()) + ":\\";
  dir = with_separator(dir);
  // A start that is not a directory comes back unchanged as the answer without showing the box.
  if (!is_directory(dir)) return start.is_text() ? start.text() : dir;

  while (true) {
    struct Item {
      std::string name;
      bool directory;
    };
    std::vector<Item> items;
    if (!drive_root(dir)) items.push_back({"..", true});
    std::vector<Item> found;
    // Directories are listed with "*" whatever the mask is, and files with the mask. Both are
    // sorted together by folded name, so directories and files mix in name order after "..".
    for (const auto& e : paths::list(dir + "*"))
      if (e.directory) found.push_back({e.name, true});
    for (const auto& e : paths::list(dir + m))
      if (!e.directory) found.push_back({e.name, false});
    std::sort(found.begin(), found.end(),
              [](const Item& a, const Item& b) { return paths::fold_name(a.name) < paths::fold_name(b.name); });
    items.insert(items.end(), found.begin(), found.end());

    Array labels;
    // Names are padded to 13 columns and followed by "<DIR>" or five blanks, so the columns line
    // up.
    for (const auto& it : items) labels.push_back(Value(padr(it.name, 13) + (it.directory ? "<DIR>" : "     ")));
    AlertArgs a;
    a.text = Value("Katalog : " + dir);
    a.choices = Value::array(std::move(labels));
    a.trim = false;
    Value selector(1);
    a.selector = &selector;
    int chosen = items.empty() ? 0 : MYALERT(std::move(a));
    // Leaving the box, or an empty listing, answers an empty string.
    if (chosen == 0) return {};
    const Item& it = items[size_t(chosen - 1)];
    if (it.name == "..") {
      dir = parent_of(dir);
    } else if (it.directory) {
      dir = dir + it.name + "\\";
    } else {
      // Only a picked file updates the remembered directory; leaving the box keeps the old one.
      last_directory() = dir;
      return dir + it.name;
    }
  }
}

}  // namespace kpr
