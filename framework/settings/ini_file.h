// INI files as the family writes them: CR LF lines, "[name]" sections,
// ";" comments kept in place, "key=value" items, keys before the first
// section at the top level. Section and key names compare without case.
//
// The file is read whole when the object is made and written whole by
// UpdateFile(), always as a new file renamed over the old one, so a reader
// never sees half of it and a crash never leaves it empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

class TIniFile {
 public:
  struct Item {
    enum Kind { Key, Comment, Section } kind = Key;
    std::string name;         // key or section name
    std::string value;        // value of a key, text of a comment
    std::vector<Item> items;  // a section's keys and comments
  };

  // New(file): reads the file, creating it empty when it does not exist.
  // An empty name writes "No filename passed to TIniFile():New()" to the
  // error output and gives no object. A file that cannot be opened or
  // created reads as empty.
  static std::optional<TIniFile> New(std::string_view file);
  // An object over bytes already read (the name is where UpdateFile writes).
  static TIniFile FromBytes(std::string file, std::string_view bytes);

  std::string FileName;  // as the program spells it
  std::vector<Item> Contents;

  std::string ReadString(std::string_view section, std::string_view key, std::string_view deflt = {}) const;
  // An empty key writes "Must specify an identifier" to the error output.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  Value ReadNumber(std::string_view section, std::string_view key, const Value& deflt = 0) const;
  void WriteNumber(std::string_view section, std::string_view key, const Value& value);
  Date ReadDate(std::string_view section, std::string_view key, Date deflt) const;
  void WriteDate(std::string_view section, std::string_view key, Date value);
  bool ReadBool(std::string_view section, std::string_view key, bool deflt = false) const;
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Keys of the section in order (the top-level keys for an empty name).
  std::vector<std::string> ReadSection(std::string_view section) const;
  std::vector<std::string> ReadSections() const;
  void DeleteKey(std::string_view section, std::string_view key);
  // Removes the section; an empty name removes every top-level key.
  void EraseSection(std::string_view section);
  // Writes the file anew; true when the new contents are in place.
  bool UpdateFile() const;

  // The file image UpdateFile writes.
  std::string Image() const;

 protected:
  TIniFile() = default;

 private:
  const Item* find_section(std::string_view name) const;
  Item* find_section(std::string_view name);
  const Item* find_key(std::string_view section, std::string_view key) const;
  // The items of a section (the top level for an empty name); null when
  // there is no such section.
  const std::vector<Item>* items_of(std::string_view section) const;
};

// Adds arrays kept as typed value text.
class TExtIniFile : public TIniFile {
 public:
  static std::optional<TExtIniFile> New(std::string_view file);
  static TExtIniFile FromBytes(std::string file, std::string_view bytes);

  Value ReadArray(std::string_view section, std::string_view key, const Value& deflt = {}) const;
  void WriteArray(std::string_view section, std::string_view key, const Value& value);

 private:
  TExtIniFile() = default;
  explicit TExtIniFile(TIniFile base) : TIniFile(std::move(base)) {}
};

// Parses INI bytes into items (line feeds and tabs dropped, leading blanks
// of a line dropped, a last line without CR read too).
std::vector<TIniFile::Item> parse_ini(std::string_view bytes);


// The family's other INI class, the one its form-generator exchange files
// are written with: names compared exactly, keys written as TAB key " = "
// value, every section preceded by an empty line, comments kept as entries
// of their own. The file is held open from OPENFILE to CLOSE; CLOSE in a
// writing mode replaces the file as one step (a failed save leaves the old
// file whole).
class INI_FILE {
 public:
  struct Entry {
    enum Kind { Comment = 1, Section = 2 } kind = Section;
    std::string text;  // section name, or the comment line as read
    std::vector<std::pair<std::string, std::string>> keys;
  };

  // Opened and read (mode 0 read only, 1 read and write, 2 a new file).
  static INI_FILE INIFILE(std::string_view name, int mode = 0);
  INI_FILE() = default;
  ~INI_FILE();
  INI_FILE(INI_FILE&& o) noexcept;
  INI_FILE& operator=(INI_FILE&& o) noexcept;
  INI_FILE(const INI_FILE&) = delete;
  INI_FILE& operator=(const INI_FILE&) = delete;

  // A missing file in a writing mode is created; mode 2 starts with no
  // entries. False when the file could not be opened (ERROR tells why).
  bool OPENFILE(std::string_view name, int mode = 0);
  std::string GETVALUE(std::string_view section, std::string_view key, std::string_view deflt = {}) const;
  // Only in a writing mode; control bytes in the value become blanks, so
  // that data never starts a line, section or key of its own. Answers the
  // value stored, nothing when the file is not open for writing.
  std::optional<std::string> SETVALUE(std::string_view section, std::string_view key, std::string_view value);
  // Saves (writing modes) and closes; false when the save failed.
  bool CLOSE();
  bool ISOPEN() const { return handle_ >= 0; }
  int SECTIONS() const { return int(entries.size()); }
  std::string SECNAME(int n) const;
  int PARAMS(int n) const;
  std::string PARNAM(int n, int k) const;
  std::string PVALUE(int n, int k) const;

  const std::string& NAME() const { return name_; }
  int HANDLE() const { return handle_; }
  int WRITE() const { return write_; }
  int ERROR() const { return error_; }

  std::vector<Entry> entries;

  // The file image CLOSE writes.
  std::string Image() const;
  // Entries from file bytes (lines at CR LF, longer than 254 cut).
  static std::vector<Entry> parse(std::string_view bytes);

 private:
  std::string name_;
  std::string host_;
  int handle_ = -1;
  int write_ = 0;
  int error_ = 0;
  const Entry* find(std::string_view section) const;
};

}  // namespace kpr
