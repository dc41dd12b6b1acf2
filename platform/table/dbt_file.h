// The memo file of a table (dBase III DBT): 512-byte blocks, block 0 holds
// the number of the next free block, each text starts on a block boundary
// and ends with two 0x1A bytes. The table's memo field holds the block
// number as ten characters, blank for an empty text.
#pragma once

#include <cstdint>
#include <utility>
#include <string>
#include <string_view>

namespace kpr::paths {
class InsideDir;
}

namespace kpr::table {

class DbtFile {
 public:
  static constexpr uint32_t kBlock = 512;
  // The longest text a memo holds. A damaged file must not turn one read
  // into gigabytes of memory or one write into gigabytes of file.
  static constexpr size_t kMaxText = size_t(16) << 20;

  DbtFile() = default;
  ~DbtFile();
  DbtFile(const DbtFile&) = delete;
  DbtFile& operator=(const DbtFile&) = delete;

  // Creates an empty memo file in a directory held open (fails when it
  // exists); answers errno or 0.
  static int create(const paths::InsideDir& dir, const std::string& name);
  // Answers errno or 0; EACCES for what is no plain file of the
  // installation (a link leading out of it, a FIFO, a device).
  int open(const std::string& path, bool read_only);
  // The same for a file of a directory held open (its own name there);
  // `path` names it in messages.
  int open_in(const paths::InsideDir& dir, const std::string& name, const std::string& path, bool read_only);
  void close();
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // The text that starts at block; "" for block 0. A text without its end
  // mark reads up to the file's end. A block past the end of the file, or a
  // text longer than kMaxText, raises the damaged-file error.
  std::string read(uint32_t block) const;
  // Stores text and answers the block that holds it (0 for an empty text).
  // The old block is reused when the new text fits into its blocks; an old
  // block past the end of the file is never reused. A text longer than
  // kMaxText raises the limit error, and a next free block past the end of
  // the file the damaged-file error, both before anything is written.
  uint32_t write(uint32_t old_block, std::string_view text);
  // Empties the file (exclusive use only).
  void clear();
  void flush();
  int fd() const { return fd_; }
  // Whether the file was written since the last call (or the open).
  bool take_written() { return std::exchange(written_, false); }

 private:
  // A descriptor just opened for `path` made the file's, or its errno.
  int take(int fd, const std::string& path);
  uint64_t file_size() const;
  // At most limit bytes of the text at block; ended tells whether its end
  // mark (or the end of the file) came within them.
  std::string read_upto(uint32_t block, size_t limit, bool& ended) const;
  uint32_t next_free() const;
  void set_next_free(uint32_t b);

  int fd_ = -1;
  bool written_ = false;
  std::string path_;
};

}  // namespace kpr::table
