// The form register's standard print and CALLPRINT, the print run that
// other screens use too. Until the report engine exists the standard print
// lays its lines out itself and the preview shows the print file in the
// text viewer.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "framework/print_channel/print_channel.h"
#include "framework/print_channel/print_run_end.h"
#include "framework/startup/startup.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "ui/screen/alert.h"
#include "ui/lists/browse.h"
#include "ui/registers/form_register.h"
#include "ui/screen/screen.h"
#include "ui/screen/text_viewer.h"

namespace kpr {

using namespace form_register;

namespace {

long seconds_since_midnight() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_hour * 3600L + tm.tm_min * 60L + tm.tm_sec;
}

// Appends text to the print file in force; false when printing goes to a
// printer (no print layer yet) or the file cannot be written.
bool print_text(const std::string& text) {
  const PrintDestination& d = print_destination();
  if (!d.to_file || d.name.empty()) return false;
  flush_print_channel();  // what was printed through the channel comes first
  std::string host = paths::to_host(d.name);
  int fd = paths::open_inside(host, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  return done == text.size();
}

bool blank(const Value& v) { return v.is_nil() || (v.is_text() && alltrim(v.text()).empty()); }

struct Column {
  Value field;
  size_t width;
  std::string title;
};

std::string field_text(Value& f, Value& fields) {
  const Value& pic = at(f, kFfPicture);
  const Value& disp = at(f, kFfDisplay);
  bool picture = pic.is_text() && !pic.text().empty();
  Value v = disp.is_block() ? (picture ? disp.call() : disp(fields)) : at(f, kFfValue);
  if (picture) return transform(v, pic.text());
  return v.is_text() ? v.text() : transform(v, "");
}

// Loads the positions fields from the current record.
void load_fields(Value& fields) {
  table::Area& t = table::current();
  for (Value& f : fields.arr()) {
    if (!f.is_array()) continue;
    const Value& name = at(f, kFfName);
    if (name.is_text() && !alltrim(name.text()).empty()) at_ref(f, kFfValue) = t.get(alltrim(name.text()));
  }
}

// The printed columns of the positions part: each displayed field as wide
// as the current record shows it; a field that shows nothing is left out.
std::vector<Column> columns_of(Value& fields) {
  load_fields(fields);
  std::vector<Column> columns;
  for (Value& f : fields.arr()) {
    if (!f.is_array() || !at(f, kFfColumn).is_number() || at(f, kFfColumn).number() <= 0) continue;
    size_t width = field_text(f, fields).size();
    if (width == 0) continue;
    std::string title;
    if (at(f, kFfLabel).is_text() && !at(f, kFfLabel).text().empty())
      title = at(f, kFfLabel).text();
    else if (at(f, kFfName).is_text())
      title = std::string(alltrim(at(f, kFfName).text()));
    columns.push_back({f, width, title});
  }
  return columns;
}

}  // namespace

namespace {

std::string file_name_for(long seconds) { return "$ps" + std::to_string(seconds) + ".prn"; }

bool name_free(const std::string& name) { return !paths::find_existing(name); }

// The name after another: the next second's.
std::string next_file_name(const std::string& name) {
  long s = std::atol(name.c_str() + 3) + 1;
  while (!name_free(file_name_for(s))) ++s;
  return file_name_for(s);
}

}  // namespace

std::string callprint_file_name() {
  long s = seconds_since_midnight();
  while (!name_free(file_name_for(s))) ++s;
  return file_name_for(s);
}

long CALLPRINT(const Value& closures, bool preview) {
  PrivateScope names;
  names.declare("UCIECZKA", Value(false));
  std::string name = callprint_file_name();
  const PrintDestination previous = print_destination();
  std::string file;
  if (preview) {
    // The file is made here, never taken over: a name in use (another
    // workstation's run in the same second) passes to the next one.
    for (;;) {
      std::string host = paths::to_host(print_file_name(name));
      int fd = paths::open_inside(host, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      if (errno != EEXIST) {
        MYALERT("Nie można utworzyć tymczasowego;zbioru wydrukowego"_cp);
        return -1;
      }
      name = next_file_name(name);
    }
    if (!USTAW_SETPRN(Value(name), Value("D"))) {
      paths::remove_inside(paths::to_host(print_file_name(name)));
      MYALERT("Nie można utworzyć tymczasowego;zbioru wydrukowego"_cp);
      return -1;
    }
    file = print_destination().name;
  }
  // On every way out, an error in a print too, the temporary file goes and
  // printing goes where it went before. A previous print file that went
  // meanwhile (an earlier run's temporary file) is not made again: then,
  // as when nothing was chosen before, nothing is chosen.
  struct Cleanup {
    const std::string& file;
    const PrintDestination& previous;
    ~Cleanup() {
      if (file.empty()) return;
      paths::remove_inside(paths::to_host(file));
      // Closing the channel may ask the printer error; the way out it gives
      // (the module's end) cannot leave a destructor and ends here.
      try {
        if (!previous.name.empty() && (!previous.to_file || paths::find_existing(previous.name)))
          USTAW_SETPRN(Value(previous.name), Value("D"));
        else
          restore_print_destination({});
      } catch (...) {
      }
    }
  } cleanup{file, previous};
  long sum = 0;
  note_print_run_end(PrintRunEnd::Completed);
  auto run = [&](const Value& c) {
    Value stop = vars::get("UCIECZKA");
    if (stop.is_logical() && stop.logical()) return;
    Value r = c.call();
    if (r.is_number()) sum += long(r.number());
  };
  if (closures.is_array()) {
    for (const Value& c : closures.arr()) run(c);
  } else {
    run(closures);
  }
  if (preview && sum > 0) VIEWFILE(file);
  // A run the user stopped before it printed anything (paper refused at
  // the start) is no report without data: its caller says nothing.
  if (sum == 0 && last_print_run_end() != PrintRunEnd::Completed) return -1;
  return sum;
}

long F_FRMSTDPRINT(bool ok, bool preview) {
  if (!ok) return 0;
  Part& p = positions();
  if (p.area <= 0) return 0;
  table::AreaScope area(p.area);
  table::Area& t = table::current();
  const uint32_t here = t.recno();
  Value fields = deep_copy(p.fields);
  std::vector<Column> columns = columns_of(fields);
  size_t header_width = 0;
  for (const Column& c : columns) header_width += c.width + 1;

  Value scope = p.scope;
  // The records of the scope, in order.
  auto records = [&]() {
    std::vector<uint32_t> out;
    Value v = scope.is_block() ? scope.call() : Value();
    const bool prefix = !v.is_logical();
    const std::string key = prefix && !blank(v) ? search_text(v) : std::string();
    if (key.empty())
      t.go_top();
    else
      t.seek(Value(key), false);
    for (; !t.eof(); t.skip(1)) {
      if (prefix && !current_key_text().starts_with(key)) break;
      if (!prefix) {
        Value c = scope.call();
        if (c.is_logical() && !c.logical()) continue;
      }
      out.push_back(t.recno());
    }
    return out;
  };
  std::string titles;
  for (const Column& c : columns) titles += padr(c.title, long(c.width)) + " ";
  Value report;
  if (functions::exists("PAGESUMREPORT")) {
    // The page report of the print layer: one line per record, the column
    // titles as the page header.
    report = Value::block([&](std::span<Value>) {
      Value items = Value::array();
      for (uint32_t r : records()) items.arr().emplace_back(double(r));
      Value cells = Value::array(), widths = Value::array();
      for (size_t i = 0; i < columns.size(); ++i) {
        cells.arr().push_back(Value::block([&columns, &fields, i](std::span<Value>) {
          return Value(field_text(columns[i].field, fields));
        }));
        widths.arr().emplace_back(long(columns[i].width));
      }
      Value go = Value::block([&t, &fields](std::span<Value> a) -> Value {
        t.go_to(uint32_t(arg(a, 1).number()));
        load_fields(fields);
        return {};
      });
      std::vector<Value> args{Value("Wydruk ewidencji "), Value("Wydruk ewidencji "),
                              make_array({Value(titles)}), make_array({cells, widths}), items, go};
      return functions::call("PAGESUMREPORT", std::span<Value>(args));
    });
  } else {
    report = Value::block([&](std::span<Value>) {
      std::string out = padr("Wydruk ewidencji ", long(std::max<size_t>(header_width, 17))) + "\r\n";
      out += titles + "\r\n";
      long printed = 0;
      for (uint32_t r : records()) {
        Value stop = vars::get("UCIECZKA");
        if (stop.is_logical() && stop.logical()) break;
        t.go_to(r);
        load_fields(fields);
        std::string line;
        for (Column& c : columns) line += padr(field_text(c.field, fields), long(c.width)) + " ";
        out += line + "\r\n";
        ++printed;
      }
      print_text(out);
      return Value(printed);
    });
  }
  long result = CALLPRINT(report, preview);
  t.go_to(here);
  return result;
}

namespace form_register {

Value action_print(std::span<Value> a) {
  // With the print layer the standard print goes through the output menu;
  // without it straight to the preview.
  PrivateScope names;
  names.declare("NT", Value(""));
  Value screen = SSCREEN();
  long n = 0;
  if (now().std_print && functions::exists("WYDRUK") && functions::exists("PAGESUMREPORT")) {
    names.declare("CZYM_DRUK", Value::block([](std::span<Value>) { return Value(F_FRMSTDPRINT(true, false)); }));
    names.declare("CZYM_PRZEG", Value::block([](std::span<Value>) { return Value(F_FRMSTDPRINT(true, true)); }));
    functions::call("WYDRUK");
  } else if (now().std_print) {
    n = F_FRMSTDPRINT(true, true);
  }
  RSCREEN(screen);
  if (!a.empty()) a[0] = Value(n >= 0);
  return {};
}

void register_print_functions() {
  using Args = std::span<Value>;
  functions::add("CALLPRINT", [](Args a) { return Value(CALLPRINT(arg(a, 1), arg(a, 2).logical())); });
  functions::add("FRM_LENHEAD", [](Args) {
    Value out = Value::array();
    Part& p = positions();
    if (p.area <= 0) return out;
    table::AreaScope area(p.area);
    Value fields = deep_copy(p.fields);
    for (const Column& c : columns_of(fields))
      out.arr().push_back(make_array({Value(long(c.width)), Value(c.title)}));
    return out;
  });
  functions::add("F_FRMSTDPRINT", [](Args a) {
    return Value(F_FRMSTDPRINT(!arg(a, 1).is_logical() || arg(a, 1).logical(), arg(a, 2).logical()));
  });
}

}  // namespace form_register

}  // namespace kpr
