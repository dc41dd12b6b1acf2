// A read-only viewer for text files of any size (print files, logs): only
// the lines on the screen are read, the view shifts sideways in steps of
// 10 and a text is searched forwards or backwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kpr {

// A text file read line by line on demand. A line ends with CR LF or with
// LF alone; a line longer than 1024 bytes is cut there and its rest follows
// as the next line, nothing lost. Positions are byte offsets of line starts.
class TextLines {
 public:
  static constexpr uint64_t kMaxLine = 1024;

  TextLines() = default;
  ~TextLines();
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;

  // Opens a host file; false with errno set when it cannot be read.
  bool open(const std::string& host_path);
  bool empty() const { return size_ == 0; }
  uint64_t size() const { return size_; }

  // The line starting at a position and where the next one starts.
  std::string read(uint64_t start, uint64_t* next = nullptr) const;
  // The start of the next or previous line; nothing at the ends.
  std::optional<uint64_t> next_start(uint64_t start) const;
  std::optional<uint64_t> previous_start(uint64_t start) const;
  // The start of the last line (0 for an empty file).
  uint64_t last_start() const;

 private:
  std::string bytes(uint64_t at, uint64_t count) const;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The viewer in the rectangle of the current window.
void VIEWTXT(std::string_view name, int top, int left, int bottom, int right);
// The viewer over the screen with the title rows "Przeglądanie zbioru: "
// + name; the screen is put back afterwards.
void VIEWFILE(std::string_view name);

void register_viewer_functions();

}  // namespace kpr
