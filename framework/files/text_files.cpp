#include "framework/files/text_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "framework/alert_call.h"
#include "framework/errors/error_texts.h"
#include "platform/core/cp852.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

constexpr char kCtrlZ = 26;
constexpr int kTextFileLine = 3072;

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

int FREADLINE(int fd, Value& line, const Value& max_length, const Value& line_end) {
  int max = max_length.is_number() ? to_int(max_length.number()) : 1024;
  if (max < 1) max = 1;
  std::string end = line_end.is_text() && !line_end.text().empty() ? line_end.text() : std::string("\r\n");
  // Room for the line end after a line of the full length, so that a line
  // of exactly max_length bytes is not cut inside its CR LF.
  std::string buf(static_cast<size_t>(max) + end.size(), '\0');
  ssize_t n;
  do {
    n = ::read(fd, buf.data(), buf.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    int err = errno;
    line = Value();
    return files::dos_error_code(err);
  }
  buf.resize(static_cast<size_t>(n));
  if (buf.empty() || buf.front() == kCtrlZ) {
    line = Value();
    return 0;
  }
  size_t at = buf.find(end);
  size_t take, consumed;
  if (at != std::string::npos && at <= static_cast<size_t>(max)) {
    take = at;
    consumed = at + end.size();
  } else {
    take = consumed = std::min(buf.size(), static_cast<size_t>(max));
  }
  if (consumed < buf.size()) ::lseek(fd, -static_cast<off_t>(buf.size() - consumed), SEEK_CUR);
  buf.resize(take);
  if (!buf.empty() && buf.back() == kCtrlZ) buf.pop_back();
  line = Value(std::move(buf));
  return 0;
}

bool READTEXTFILE(std::string_view file, const Value& block, bool alert) {
  std::string host = paths::to_host(file), bytes;
  int err = host.empty() ? ENOENT : paths::read_inside(host, bytes, kMostTextFileBytes);
  if (err) {
    if (alert)
      call_myalert(err == EFBIG ? paths::too_long_text(file, kMostTextFileBytes)
                                : std::string("Brak dostępu do zbioru "_cp) + std::string(file) + ";" +
                                      ERRDOSDESC(files::dos_error_code(err, host)));
    return false;
  }
  // The file ends at its end or at a Ctrl+Z. Lines end in CR LF in the
  // family's files; a file with bare LF reads the same.
  std::string_view text(bytes);
  if (size_t eof = text.find(kCtrlZ); eof != std::string_view::npos) text = text.substr(0, eof);
  int number = 0;
  auto pass = [&](std::string_view raw) {
    std::string line = trim(raw);
    if (!line.empty() && line.front() == ';') return block(Value(line), Value(0)).empty();
    Array fields;
    if (!line.empty()) {
      size_t from = 0;
      for (;;) {
        size_t comma = line.find(',', from);
        fields.push_back(Value(trim(std::string_view(line).substr(from, comma - from))));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    }
    return block(Value::array(std::move(fields)), Value(++number)).empty();
  };
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    do {  // an over-long line in pieces
      if (!pass(line.substr(0, kTextFileLine))) return true;
      line = line.size() > static_cast<size_t>(kTextFileLine) ? line.substr(kTextFileLine) : std::string_view();
    } while (!line.empty());
  }
  return true;
}

}  // namespace kpr
