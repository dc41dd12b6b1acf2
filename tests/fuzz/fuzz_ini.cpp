// INI files from mutated bytes: every section and key read as text, number,
// date, logical and array, the file image written and read again. A crash,
// undefined behaviour or an image that does not read back to itself is a
// fault.
#include <cstdlib>

#include "framework/settings/ini_file.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TExtIniFile f = TExtIniFile::FromBytes("C:\\FUZZ.INI", bytes);
  std::vector<std::string> sections = f.ReadSections();
  sections.emplace_back();  // the top-level keys
  for (const std::string& s : sections)
    for (const std::string& k : f.ReadSection(s)) {
      (void)f.ReadString(s, k, "x");
      (void)f.ReadNumber(s, k, 1);
      (void)f.ReadDate(s, k, Date{});
      (void)f.ReadBool(s, k, true);
      (void)f.ReadArray(s, k);
    }
  std::string image = f.Image();
  if (TExtIniFile::FromBytes("C:\\FUZZ.INI", image).Image() != image) std::abort();
  return 0;
}
