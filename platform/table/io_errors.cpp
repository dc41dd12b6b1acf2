#include "platform/table/io_errors.h"

#include <cerrno>
#include <unistd.h>

#include "platform/ntx/read_mapping.h"
#include "platform/text/files.h"


namespace kpr::table {

bool write_all(int fd, const void* data, size_t size, uint64_t offset) {
  const iovec piece{const_cast<void*>(data), size};
  if (int err = files::write_pieces(fd, std::span<const iovec>(&piece, 1), offset)) {
    errno = err;
    return false;
  }
  return true;
}

bool read_all_at(int fd, void* data, size_t size, uint64_t offset) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ntx::count_file_system_call();
    ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = 0;
      return false;
    }
    p += n;
    size -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

int dos_code(int errnum) { return files::dos_error_code(errnum); }

ErrorRef make_file_error(int gen_code, int errnum, const std::string& path, const std::string& operation,
                         const std::string& description) {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = gen_code;
  e->subsystem = "DBFNTX";
  e->os_code = errnum ? dos_code(errnum) : 0;
  e->filename = path;
  e->operation = operation;
  e->description = description;
  return e;
}

void raise_io(int gen_code, int errnum, const std::string& path, const std::string& operation) {
  std::string what = gen_code == gen::Read ? "Read error" : gen_code == gen::Write ? "Write error" : "File error";
  raise_error(make_file_error(gen_code, errnum, path, operation, what));
  throw ErrorException(make_file_error(gen_code, errnum, path, operation, what));
}

void raise_corrupt(const std::string& path, const std::string& what) {
  auto e = make_file_error(gen::Corruption, 0, path, "open", "Corruption detected: " + what);
  raise_error(e);
  throw ErrorException(e);
}

}  // namespace kpr::table
