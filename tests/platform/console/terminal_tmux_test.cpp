// Drives the terminal console on a real terminal: tmux runs the probe
// program, send-keys types the terminal's byte sequences (and tmux's own key
// names), capture-pane reads back what the terminal shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs a shell command and returns everything it wrote to standard output. If popen fails the
// result is empty, and the exit status from pclose is ignored.
std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Each instance gets its own tmux server socket and temp directory, named from the process id and
// a per-process counter. Tests in one run, or in parallel runs, therefore never share a server or
// an event log.
class TmuxProbe {
 public:
  TmuxProbe() {
    static int counter = 0;
    socket_ = "kpr-console-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    dir_ = std::filesystem::temp_directory_path() / socket_;
    std::filesystem::create_directories(dir_);
    log_ = (dir_ / "events.log").string();
  }
  // The server is killed before the directory is removed. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  ~TmuxProbe() {
    tmux("kill-server");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Starts the probe in a detached 100x30 session under a UTF-8 locale and xterm-256color. -f
  // /dev/null keeps any user tmux config out. CONSOLE_PROBE names the probe program. Returns false
  // if tmux fails; otherwise it waits for the probe's "ready" line, so keys are not sent before
  // the console is listening.
  bool start() {
    const std::string program = "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '" + std::string(CONSOLE_PROBE) +
                                "' '" + log_ + "'";
    if (std::system(("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null new-session -d -s probe -x 100 -y 30 \"" + program +
                     "\" >/dev/null 2>&1")
                        .c_str()) != 0)
      return false;
    return wait_lines(1);
  }

  // -u makes tmux use UTF-8 and -L selects this probe's private server; stderr is dropped.
  std::string tmux(const std::string& args) const { return run("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + args + " 2>/dev/null"); }

  // Sends raw bytes, as the terminal would for a key.
  void send_bytes(std::string_view bytes) const {
    std::string hex;
    char b[4];
    // Each byte becomes a space and two hex digits, so "\x1bOP" turns into " 1b 4f 50" for
    // send-keys -H. b holds exactly the space, two digits and the NUL.
    for (unsigned char c : bytes) std::snprintf(b, sizeof b, " %02x", c), hex += b;
    tmux("send-keys -t probe -H" + hex);
  }
  void send_key_name(const std::string& name) const { tmux("send-keys -t probe " + name); }

  // Rereads the whole log on every call, so it always reflects what the probe has flushed so far.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Polls up to 500 times at 10 ms, about five seconds, before giving up.
  bool wait_lines(size_t n) const {
    for (int i = 0; i < 500; ++i) {
      if (lines().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The next event line after sending; "" when none came.
  std::string next_event() {
    size_t want = ++seen_ + 1;
    if (!wait_lines(want)) {
      --seen_;
      return "";
    }
    return lines()[want - 1];
  }

 private:
  std::string socket_;
  std::filesystem::path dir_;
  std::string log_;
  size_t seen_ = 0;
};

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The pane is captured right after "ready", when the probe has drawn and refreshed its screen.
TEST(TerminalConsole, ShowsPolishLettersFramesAndColoursInATmuxTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxProbe t;
  ASSERT_TRUE(t.start()) << "the probe did not start";
  std::string screen = t.tmux("capture-pane -p -t probe");
  EXPECT_NE(screen.find("╔═══"), std::string::npos) << screen;
  EXPECT_NE(screen.find("║ Zażółć gęślą jaźń"), std::string::npos) << screen;
  EXPECT_NE(screen.find("║ ĄĆĘŁŃÓŚŹŻ"), std::string::npos) << screen;
  EXPECT_NE(screen.find("║ ┌─────────┐ ►▼░█"), std::string::npos) << screen;
  EXPECT_NE(screen.find("║ └─────────┘"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╚═══"), std::string::npos) << screen;
  // Row 24 of the model is row 25 of the terminal: the model sits top left.
  std::vector<std::string> rows;
  // Splits the capture on newlines, keeping the last piece even when no newline ends it.
  for (size_t at = 0; at <= screen.size();) {
    size_t nl = screen.find('\n', at);
    rows.push_back(screen.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  ASSERT_GT(rows.size(), 24u);
  // rfind with position 0 matches only at the start, so this checks that row 24 begins with the
  // status text.
  EXPECT_EQ(rows[24].rfind("status line", 0), 0u) << rows[24];
  // Colours: the frame in bright yellow on red, the highlighted line black on white.
  std::string coloured = t.tmux("capture-pane -e -p -t probe");
  // Limits the colour checks to text captured before the first ┘, which covers the small frame
  // drawn with make_attr(14, 4). SGR 93 is bright foreground yellow and 41 is background red. The
  // regexes allow other parameters before the code and either ; or m after it.
  std::string row3 = coloured.substr(0, coloured.find("┘"));
  EXPECT_TRUE(std::regex_search(row3, std::regex("\x1b\\[[0-9;]*93[;m]"))) << "bright yellow";
  EXPECT_TRUE(std::regex_search(row3, std::regex("\x1b\\[[0-9;]*41[;m]"))) << "red background";
  // Accepts black (30) and white background (47) in either order, since the escape before Ą may
  // list them either way.
  EXPECT_TRUE(std::regex_search(coloured, std::regex("\x1b\\[[0-9;]*30[;m](\x1b\\[[0-9;]*47m)?Ą|\x1b\\[[0-9;]*47m\x1b\\[[0-9;]*30m")))
      << "black on white";
  EXPECT_EQ(t.tmux("display-message -p -t probe '#{pane_title}'"), "Księga\n");
  // The cursor is hidden, yet tmux must report it where set_cursor put it (row 2, column 30), not
  // after the last text written.
  EXPECT_EQ(t.tmux("display-message -p -t probe '#{cursor_y} #{cursor_x}'"), "2 30\n");
}

TEST(TerminalConsole, DecodesTerminalKeySequencesAndTheMouse) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxProbe t;
  ASSERT_TRUE(t.start()) << "the probe did not start";
  struct Case {
    const char* bytes;
    const char* event;  // code, modifiers (Shift 1, Ctrl 2, Alt 4), mouse row and column
  } cases[] = {
      {"\x1bOP", "28 0 -1 -1"},          {"\x1bOQ", "-1 0 -1 -1"},         {"\x1bOR", "-2 0 -1 -1"},
      {"\x1bOS", "-3 0 -1 -1"},          {"\x1b[15~", "-4 0 -1 -1"},       {"\x1b[17~", "-5 0 -1 -1"},
      {"\x1b[18~", "-6 0 -1 -1"},        {"\x1b[19~", "-7 0 -1 -1"},       {"\x1b[20~", "-8 0 -1 -1"},
      {"\x1b[21~", "-9 0 -1 -1"},        {"\x1b[23~", "-40 0 -1 -1"},      {"\x1b[24~", "-41 0 -1 -1"},
      {"\x1b[1;2P", "-10 1 -1 -1"},      {"\x1b[21;2~", "-19 1 -1 -1"},    {"\x1b[23;2~", "-42 1 -1 -1"},
      {"\x1b[24;2~", "-43 1 -1 -1"},     {"\x1b[1;5P", "-20 2 -1 -1"},     {"\x1b[21;5~", "-29 2 -1 -1"},
      {"\x1b[23;5~", "-44 2 -1 -1"},     {"\x1b[24;5~", "-45 2 -1 -1"},    {"\x1b[1;3P", "-30 4 -1 -1"},
      {"\x1b[21;3~", "-39 4 -1 -1"},     {"\x1b[23;3~", "-46 4 -1 -1"},    {"\x1b[24;3~", "-47 4 -1 -1"},
      {"\x1b[A", "5 0 -1 -1"},           {"\x1b[B", "24 0 -1 -1"},         {"\x1b[D", "19 0 -1 -1"},
      {"\x1b[C", "4 0 -1 -1"},           {"\x1b[1;5A", "397 2 -1 -1"},     {"\x1b[1;5B", "401 2 -1 -1"},
      {"\x1b[1;5D", "26 2 -1 -1"},       {"\x1b[1;5C", "2 2 -1 -1"},       {"\x1b[H", "1 0 -1 -1"},
      {"\x1b[F", "6 0 -1 -1"},           {"\x1b[1;5H", "29 2 -1 -1"},      {"\x1b[1;5F", "23 2 -1 -1"},
      {"\x1b[5~", "18 0 -1 -1"},         {"\x1b[6~", "3 0 -1 -1"},         {"\x1b[5;5~", "31 2 -1 -1"},
      {"\x1b[6;5~", "30 2 -1 -1"},       {"\x1b[2~", "22 0 -1 -1"},        {"\x1b[3~", "7 0 -1 -1"},
      {"\x1b[3;5~", "403 2 -1 -1"},      {"\x1b[Z", "271 1 -1 -1"},        {"\x7f", "8 0 -1 -1"},
      {"\x08", "127 2 -1 -1"},           {"\r", "13 0 -1 -1"},             {"\t", "9 0 -1 -1"},
      {"\x03", "3 2 -1 -1"},             {"\x16", "22 2 -1 -1"},           {"\x1b" "a", "286 4 -1 -1"},
      {"\xc5\x82", "136 0 -1 -1"},       {"\x1b", "27 0 -1 -1"},
      {"\x1b[<0;11;6M", "1002 0 5 10"},  {"\x1b[<0;11;6m", "1003 0 5 10"}, {"\x1b[<2;3;2M", "1004 0 1 2"},
      {"\x1b[<64;1;1M", "1014 0 0 0"},   {"\x1b[<65;1;1M", "1015 0 0 0"},
  };
  // Each byte sequence must yield exactly one event line. If none arrives, next_event returns ""
  // and only that case fails, while later cases still line up with later log lines.
  for (const Case& k : cases) {
    t.send_bytes(k.bytes);
    EXPECT_EQ(t.next_event(), k.event) << testing::PrintToString(std::string(k.bytes));
  }
  // The same through tmux's own key names, as a user's keyboard sends them.
  struct Named {
    const char* name;
    const char* event;
  } named[] = {
      {"F1", "28 0 -1 -1"},     {"S-F3", "-12 1 -1 -1"}, {"C-F5", "-24 2 -1 -1"}, {"M-F12", "-47 4 -1 -1"},
      {"C-Up", "397 2 -1 -1"},  {"Home", "1 0 -1 -1"},   {"End", "6 0 -1 -1"},    {"PPage", "18 0 -1 -1"},
      {"NPage", "3 0 -1 -1"},   {"IC", "22 0 -1 -1"},    {"DC", "7 0 -1 -1"},     {"BSpace", "8 0 -1 -1"},
      {"M-x", "301 4 -1 -1"},   {"BTab", "271 1 -1 -1"}, {"Enter", "13 0 -1 -1"}, {"ż", "190 0 -1 -1"},
  };
  for (const Named& k : named) {
    t.send_key_name(k.name);
    EXPECT_EQ(t.next_event(), k.event) << k.name;
  }
}

TEST(TerminalConsole, HandsTheClipboardToTheTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxProbe t;
  ASSERT_TRUE(t.start()) << "the probe did not start";
  // With set-clipboard on, tmux takes the terminal clipboard escape the probe writes and stores
  // its text as a paste buffer.
  t.tmux("set-option -g set-clipboard on");
  t.send_key_name("c");
  // 99 is the code of "c", the key that makes the probe set the clipboard.
  ASSERT_EQ(t.next_event(), "99 0 -1 -1");
  std::string buffer;
  // The buffer can appear after the key's event line, so show-buffer is polled up to 200 times at
  // 10 ms.
  for (int i = 0; i < 200 && buffer.empty(); ++i) {
    buffer = t.tmux("show-buffer");
    if (buffer.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(buffer, "Żółw;\r\nnr 1");
}

}  // namespace
