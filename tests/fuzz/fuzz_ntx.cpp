// Index files (NTX) from mutated bytes: opened, walked both ways (with the
// guesses of a read ahead along the way, and the pages they name handed
// over as read), searched, changed (keys inserted and removed, then the
// whole tree rebuilt) and walked again. Any error object is fine; a crash, a
// hang or undefined behaviour is not.
#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "platform/core/error.h"
#include "platform/ntx/ntx_file.h"
#include "platform/ntx/read_mapping.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

namespace {

constexpr int kMaxSteps = 2000;

// What a read ahead does from where the cursor stands: the next records
// guessed from the pages held, either way, and the pages named read from
// the file and handed over.
void look_ahead(ntx::NtxFile& f, int fd) {
  std::vector<uint32_t> out;
  std::array<uint32_t, 3> missing{};
  for (bool forward : {true, false}) {
    out.clear();
    const size_t named = f.look_ahead(forward, 64, out, missing);
    for (size_t i = 0; i < named && fd >= 0; ++i) {
      uint8_t page[ntx::kPageSize];
      if (::pread(fd, page, sizeof page, off_t(missing[i])) == ssize_t(sizeof page)) f.take_page(missing[i], page);
    }
  }
}

void walk(ntx::NtxFile& f, int fd = -1) {
  int n = 0;
  for (bool ok = f.first(); ok && n < kMaxSteps; ok = f.next(), ++n) {
    (void)f.key();
    if (n % 16 == 0) look_ahead(f, fd);
  }
  n = 0;
  for (bool ok = f.last(); ok && n < kMaxSteps; ok = f.prev(), ++n) {
    (void)f.recno();
    if (n % 16 == 0) look_ahead(f, fd);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split(data, size, "--KEYS--", 2);
  const std::string path = fuzz::scratch_dir() + "/T.NTX";
  fuzz::write_file(path, parts[0]);
  std::string_view keys = parts[1];
  // Half the inputs on the descriptor path, where the pages are held in
  // memory and a read ahead names the ones that are not.
  ntx::force_descriptor_path(size % 2 == 1);
  try_execute([&] {
    auto f = ntx::NtxFile::open(path, false);
    struct Reader {
      int fd;
      ~Reader() {
        if (fd >= 0) ::close(fd);
      }
    } reader{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    walk(*f, reader.fd);
    size_t key_size = f->header().key_size;
    // Keys to look for and to change, cut from the second part.
    std::vector<std::string> probe;
    for (size_t at = 0; at < keys.size() && probe.size() < 16; at += key_size ? key_size : 1)
      probe.emplace_back(keys.substr(at, key_size));
    if (probe.empty()) probe.emplace_back("");
    for (const std::string& k : probe) {
      f->seek(k, false);
      f->seek(k, true);
      f->go_to(k, 1);
    }
    f->set_write_behind(probe.size() % 2 == 0);
    uint32_t recno = 1;
    for (const std::string& k : probe) f->insert(k, recno++);
    walk(*f);
    for (size_t i = 0; i < probe.size(); i += 2) f->remove(probe[i], uint32_t(i + 1));
    f->flush();
    f->refresh();
    walk(*f);
    std::vector<ntx::Item> items;
    for (size_t i = 0; i < probe.size(); ++i) items.push_back({probe[i], uint32_t(probe.size() - i)});
    f->build(std::move(items));
    walk(*f);
  });
  return 0;
}
