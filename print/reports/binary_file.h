// BINARYFILE: a small file object (name, handle, error of the last
// operation, position, count and buffer of the last transfer) for plain
// reads and writes.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr {

class BinaryFile : public Object {
 public:
  std::string class_name() const override { return "BINARYFILE"; }
  ~BinaryFile() override;

  int HANDLE() const { return handle_; }
  int ERROR() const { return error_; }
  const std::string& FILENAME() const { return name_; }
  long POSITION() const { return position_; }
  const std::string& BUFFER() const { return buffer_; }
  long COUNT() const { return count_; }

  // CREATE and OPEN work on a closed object only; true with a valid handle
  // and no error. Mode: 0 read, 1 write, 2 read and write.
  bool CREATE(const std::string& name, int attribute = 0);
  bool OPEN(const std::string& name, int mode = 0);
  // APPEND: an existing file opened for writing at its end, or a new one.
  bool APPEND(const std::string& name);
  void CLOSE();
  long SEEK(long offset, int origin = 0);
  // READ(n): up to n bytes into the buffer; whether n bytes were read.
  bool READ(long n);
  // WRITE(text): whether every byte was written without error.
  bool WRITE(const std::string& text);
  // ERASE: closes; true when the file does not exist or was erased.
  bool ERASE();

 private:
  bool start(const std::string& name, int flags);
  void reset();
  std::string name_, buffer_;
  int handle_ = -1, error_ = 0;
  long position_ = 0, count_ = 0;
};

}  // namespace kpr
