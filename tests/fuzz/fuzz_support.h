// Shared pieces of the fuzz targets: a scratch folder for the targets that
// need real files, and the split of one input into several files.
//
// Each target defines LLVMFuzzerTestOneInput. Built with clang's libFuzzer it
// is a fuzzer; built with any compiler next to replay_main.cpp it runs every
// file of its saved corpus once, as a regression test.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kpr::fuzz {

// One folder for the whole run, in memory when the machine has /dev/shm (a
// fuzzer writes its files millions of times), removed with everything in it
// when the process ends.
inline const std::string& scratch_dir() {
  struct Dir {
    std::string path;
    pid_t owner = getpid();
    Dir() {
      std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
      std::string tmpl = base + "/kpr_fuzz_XXXXXX";
      if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~Dir() {
      std::error_code ec;
      if (!path.empty() && getpid() == owner) std::filesystem::remove_all(path, ec);
    }
  };
  static Dir dir;
  return dir.path;
}

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The parts of an input separated by the marker; parts missing at the end
// are empty. A marker keeps every part of a saved input readable and lets
// the mutations move bytes between the parts.
inline std::vector<std::string_view> split(const uint8_t* data, size_t size, std::string_view marker,
                                           size_t parts) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    size_t at = in.find(marker);
    if (at == std::string_view::npos) break;
    out.push_back(in.substr(0, at));
    in.remove_prefix(at + marker.size());
  }
  out.push_back(in);
  out.resize(parts);
  return out;
}

}  // namespace kpr::fuzz
