// The whole contents of a file, for tests that compare files byte for
// byte ("" when it cannot be read); the lines of a print file, the cells
// of an XML spreadsheet's rows, and a spreadsheet's cells with their types
// as python3's readers see them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kpr::test_files {

inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporaries left in a directory by writes renamed into place ("." +
// a name + "." + a unique part + ".tmp"), each followed by a blank; ""
// when there is none.
inline std::string temporaries(const std::filesystem::path& dir) {
  std::string out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (n.size() > 5 && n[0] == '.' && n.compare(n.size() - 4, 4, ".tmp") == 0) out += n + " ";
  }
  return out;
}

// The lines that end in CR LF; a last line without one is left out.
inline std::vector<std::string> printed_lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t p = 0, q; p < text.size(); p = q + 2) {
    q = text.find("\r\n", p);
    if (q == std::string::npos) break;
    out.push_back(text.substr(p, q - p));
  }
  return out;
}

// The texts of each row's Data cells, as written.
inline std::vector<std::vector<std::string>> spreadsheet_rows(const std::string& xml) {
  std::vector<std::vector<std::string>> rows;
  for (size_t p = xml.find("<Row"); p != std::string::npos; p = xml.find("<Row", p + 1)) {
    const size_t end = xml.find("</Row>", p);
    std::vector<std::string> cells;
    for (size_t c = xml.find("<Data", p); c < end; c = xml.find("<Data", c + 1)) {
      const size_t from = xml.find('>', c) + 1;
      cells.push_back(xml.substr(from, xml.find("</Data>", from) - from));
    }
    rows.push_back(cells);
  }
  return rows;
}

// Runs the system's python3 (the one with the readers the tests use) on a
// script, with the file as its argument, beside the file; its output,
// errors included. The script is removed afterwards.
inline std::string python(const std::string& script, const std::filesystem::path& file) {
  const std::filesystem::path s = file.parent_path() / "check.py";
  std::ofstream(s) << script;
  const std::string cmd = "/usr/bin/python3 '" + s.string() + "' '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  std::filesystem::remove(s);
  return out;
}

// A row of a spreadsheet as an independent reader sees it: each cell
// "S:text" or "N:value" (two decimals) in its column, "" for an empty one;
// rows without a filled cell are left out.
using SheetRow = std::vector<std::string>;

inline std::vector<SheetRow> sheet_rows(const std::filesystem::path& file) {
  const std::string out = python(R"(import sys
def show(cells):
    out = []
    for kind, value in cells:
        if kind == 'N': out.append('N:%.2f' % float(value))
        elif value is not None and str(value).strip(): out.append('S:' + str(value))
        else: out.append('')
    while out and not out[-1]: out.pop()
    if out: print('\t'.join(out))
name = sys.argv[1]
if name.endswith('.xlsx'):
    import openpyxl
    for row in openpyxl.load_workbook(name).active.iter_rows(values_only=True):
        show([('N' if isinstance(v, (int, float)) else 'S', v) for v in row])
else:
    import xml.etree.ElementTree as ET
    ns = '{urn:schemas-microsoft-com:office:spreadsheet}'
    for r in ET.parse(name).getroot().iter(ns + 'Row'):
        cells = []
        for c in r.iter(ns + 'Cell'):
            at = c.get(ns + 'Index')
            while at is not None and len(cells) < int(at) - 1: cells.append(('S', None))
            d = c.find(ns + 'Data')
            cells.append(('S', None) if d is None else ('N' if d.get(ns + 'Type') == 'Number' else 'S', d.text))
        show(cells)
)", file);
  std::vector<SheetRow> rows;
  for (size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1) {
    SheetRow row;
    const std::string line = out.substr(p, q - p);
    for (size_t a = 0, b; a <= line.size(); a = b + 1) {
      b = line.find('\t', a);
      if (b == std::string::npos) b = line.size();
      row.push_back(line.substr(a, b - a));
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace kpr::test_files
