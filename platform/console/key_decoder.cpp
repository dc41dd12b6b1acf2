#include "platform/console/key_decoder.h"

#include <vector>

#include "platform/text/codepage.h"

namespace kpr {

namespace {

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
unsigned xterm_mods(int param) {
  if (param < 2) return 0;
  int v = param - 1;
  unsigned m = 0;
  if (v & 1) m |= key::Shift;
  if (v & (2 | 8)) m |= key::Alt;
  if (v & 4) m |= key::Ctrl;
  return m;
}

enum Nav { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };

// Codes of the navigation keys: plain (also with Shift), Ctrl, Alt.
constexpr int kNavCodes[10][3] = {
    {key::Up, key::CtrlUp, key::AltUp},          {key::Down, key::CtrlDown, key::AltDown},
    {key::Left, key::CtrlLeft, key::AltLeft},    {key::Right, key::CtrlRight, key::AltRight},
    {key::Home, key::CtrlHome, key::AltHome},    {key::End, key::CtrlEnd, key::AltEnd},
    {key::PgUp, key::CtrlPgUp, key::AltPgUp},    {key::PgDn, key::CtrlPgDn, key::AltPgDn},
    {key::Ins, key::CtrlIns, key::AltIns},       {key::Del, key::CtrlDel, key::AltDel},
};

std::vector<int> parse_params(std::string_view p) {
  std::vector<int> out;
  int cur = -1;
  bool sub = false;  // after ':' (sub-parameters are not used)
  for (char ch : p) {
    if (ch >= '0' && ch <= '9') {
      if (!sub) cur = (cur < 0 ? 0 : cur) * 10 + (ch - '0');
    } else if (ch == ';') {
      out.push_back(cur);
      cur = -1, sub = false;
    } else if (ch == ':') {
      sub = true;
    }
  }
  out.push_back(cur);
  return out;
}

int param(const std::vector<int>& p, size_t i, int dflt) { return i < p.size() && p[i] >= 0 ? p[i] : dflt; }

size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;  // not a lead byte
}

// Decodes one UTF-8 character of n bytes; 0 when it is malformed.
char32_t utf8_decode(std::string_view s, size_t n) {
  unsigned char lead = static_cast<unsigned char>(s[0]);
  char32_t u = n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t i = 1; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return 0;
    u = u << 6 | (c & 0x3F);
  }
  return u;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, double now) {
  buf_ += bytes;
  while (!buf_.empty() && decode_one(now) == Step::Done) {
  }
}

void KeyDecoder::expire(double now) {
  while (!buf_.empty()) {
    if (decode_one(now) == Step::Done) continue;
    if (buf_[0] == '\x1b') {
      size_t consumed = 0;
      decode_escape(consumed, now, true);
      buf_.erase(0, consumed ? consumed : buf_.size());
    } else {
      buf_.clear();  // a character cut off in the middle
    }
  }
}

std::optional<Event> KeyDecoder::next() {
  if (out_.empty()) return std::nullopt;
  Event e = out_.front();
  out_.pop_front();
  return e;
}

std::optional<Event> KeyDecoder::peek() const {
  if (out_.empty()) return std::nullopt;
  return out_.front();
}

void KeyDecoder::clear() {
  buf_.clear();
  out_.clear();
}

void KeyDecoder::emit_char(char32_t u, unsigned mods) {
  // Keys that mean the same from every terminal, whatever their bytes.
  switch (u) {
    case 13:
      emit(Event::key(mods & key::Ctrl ? key::CtrlEnter : mods & key::Alt ? key::AltEnter : key::Enter, mods));
      return;
    case 9:
      emit(Event::key(mods & key::Ctrl ? key::CtrlTab : mods & key::Shift ? key::ShiftTab : key::Tab, mods));
      return;
    case 127:
      // A terminal's Backspace sends 127: that is Backspace; Ctrl keeps 127.
      emit(Event::key(mods & key::Ctrl ? key::CtrlBackspace : mods & key::Alt ? key::AltBackspace : key::Backspace,
                      mods));
      return;
    case 27:
      emit(Event::key(mods & key::Alt ? key::AltEsc : key::Esc, mods));
      return;
    default:
      break;
  }
  if (u < 128) {
    char c = static_cast<char>(u);
    char up = c >= 'a' && c <= 'z' ? char(c - 32) : c;
    if ((mods & key::Ctrl) && ((up >= 'A' && up <= 'Z') || (up >= '@' && up <= '_'))) {
      Event e = Event::key(up & 0x1F, mods);
      if (up >= 'A' && up <= 'Z') e.letter = up;
      emit(e);
      return;
    }
    if ((mods & key::Alt) && key::alt_key(up)) {
      Event e = Event::key(key::alt_key(up), mods);
      e.letter = up;
      emit(e);
      return;
    }
  }
  int b = cp::from_unicode(u);
  // A dash or a quote the code page lacks is typed as its plain form: a
  // description typed with an em dash must not lose it without a word.
  if (b <= 0) {
    std::string one;
    cp::append_utf8(one, u);
    const std::string plain = cp::from_utf8(one);
    if (plain.size() == 1 && plain[0] != '?') b = static_cast<unsigned char>(plain[0]);
  }
  if (b <= 0) return;  // not in the code page: nothing the program could take
  emit(Event::key(b, mods));
}

void KeyDecoder::emit_nav(int which, unsigned mods) {
  const int* codes = kNavCodes[which];
  emit(Event::key(mods & key::Alt ? codes[2] : mods & key::Ctrl ? codes[1] : codes[0], mods));
}

bool KeyDecoder::emit_cursor_key(char f, unsigned mods) {
  switch (f) {
    case 'A': emit_nav(kUp, mods); break;
    case 'B': emit_nav(kDown, mods); break;
    case 'C': emit_nav(kRight, mods); break;
    case 'D': emit_nav(kLeft, mods); break;
    case 'H': emit_nav(kHome, mods); break;
    case 'F': emit_nav(kEnd, mods); break;
    case 'P': case 'Q': case 'R': case 'S': emit(Event::fkey(f - 'P' + 1, mods)); break;
    default: return false;
  }
  return true;
}

void KeyDecoder::emit_mouse(int b, int x, int y, bool release, double now) {
  unsigned mods = (b & 4 ? key::Shift : 0) | (b & 8 ? key::Alt : 0) | (b & 16 ? key::Ctrl : 0);
  const int row = y - 1, col = x - 1;
  const int button = b & 3;
  auto ev = [&](int code) { emit(Event::click(code, row, col, mods)); };
  if (b & 64) {
    if (!release && button == 0) ev(key::WheelForward);
    if (!release && button == 1) ev(key::WheelBackward);
    return;
  }
  if (b & 32) {
    ev(button == 0 ? key::LeftDrag : key::MouseMove);
    return;
  }
  int which = button;
  if (!release && button == 3) {  // X10 release: the button is not named
    release = true;
    which = held_button_;
  }
  if (which != 0 && which != 2) return;  // the middle button has no code
  const bool left = which == 0;
  if (release) {
    held_button_ = -1;
    ev(left ? key::LeftUp : key::RightUp);
    return;
  }
  held_button_ = which;
  double& last = left ? last_left_press_ : last_right_press_;
  int& lr = left ? last_left_row_ : last_right_row_;
  int& lc = left ? last_left_col_ : last_right_col_;
  if (last >= 0 && now - last <= kDoubleClick && lr == row && lc == col) {
    last = -1;
    ev(left ? key::LeftDouble : key::RightDouble);
    return;
  }
  last = now, lr = row, lc = col;
  ev(left ? key::LeftDown : key::RightDown);
}

KeyDecoder::Step KeyDecoder::decode_one(double now) {
  const unsigned char b = static_cast<unsigned char>(buf_[0]);
  if (b == 0x1b) {
    size_t consumed = 0;
    if (decode_escape(consumed, now, false) == Step::NeedMore) return Step::NeedMore;
    buf_.erase(0, consumed);
    return Step::Done;
  }
  if (b >= 0x80) {
    size_t n = utf8_length(b);
    if (n == 0) {
      buf_.erase(0, 1);
      return Step::Done;
    }
    if (buf_.size() < n) return Step::NeedMore;
    char32_t u = utf8_decode(buf_, n);
    buf_.erase(0, n);
    if (u) emit_char(u, 0);
    return Step::Done;
  }
  buf_.erase(0, 1);
  switch (b) {
    case 0: break;                                                   // Ctrl+Space: nothing
    case 8: emit(Event::key(key::CtrlBackspace, key::Ctrl)); break;  // ^H comes from Ctrl+Backspace
    case 9: emit(Event::key(key::Tab)); break;
    case 10: emit(Event::key(key::CtrlEnter, key::Ctrl)); break;
    case 13: emit(Event::key(key::Enter)); break;
    case 127: emit(Event::key(key::Backspace)); break;
    default:
      if (b < 32) {
        Event e = Event::key(b, key::Ctrl);
        if (b <= 26) e.letter = char('A' + b - 1);
        emit(e);
      } else {
        emit(Event::key(b));
      }
  }
  return Step::Done;
}

KeyDecoder::Step KeyDecoder::decode_escape(size_t& consumed, double now, bool forced) {
  const std::string& s = buf_;
  if (s.size() == 1) {
    if (!forced) return Step::NeedMore;
    emit(Event::key(key::Esc));
    consumed = 1;
    return Step::Done;
  }
  const unsigned char c = static_cast<unsigned char>(s[1]);
  if (c == 0x1b) {  // Esc pressed twice: the first is a plain Esc
    emit(Event::key(key::Esc));
    consumed = 1;
    return Step::Done;
  }
  if ((c == '[' || c == 'O') && s.size() == 2) {
    if (!forced) return Step::NeedMore;
    emit_char(c, key::Alt);  // Alt+[ or Alt+O after all
    consumed = 2;
    return Step::Done;
  }

  if (c == 'O') {  // SS3: ESC O [modifier] final
    size_t i = 2;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == s.size()) {
      if (!forced) return Step::NeedMore;
      consumed = s.size();
      return Step::Done;
    }
    const unsigned mods = xterm_mods(param(parse_params(s.substr(2, i - 2)), 0, 1));
    const char f = s[i];
    consumed = i + 1;
    if (emit_cursor_key(f, mods)) return Step::Done;
    switch (f) {
      case 'M': emit_char(13, mods); break;  // keypad Enter
      case 'X': emit_char('=', mods); break;
      default:
        if (f >= 'j' && f <= 'y') emit_char(static_cast<char32_t>("*+,-./0123456789"[f - 'j']), mods);
    }
    return Step::Done;
  }

  if (c == '[') {
    if (s[2] == 'M') {  // X10 mouse: ESC [ M b x y
      if (s.size() < 6) {
        if (!forced) return Step::NeedMore;
        consumed = s.size();
        return Step::Done;
      }
      emit_mouse(static_cast<unsigned char>(s[3]) - 32, static_cast<unsigned char>(s[4]) - 32,
                 static_cast<unsigned char>(s[5]) - 32, false, now);
      consumed = 6;
      return Step::Done;
    }
    if (s[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A..E
      if (s.size() < 4) {
        if (!forced) return Step::NeedMore;
        consumed = s.size();
        return Step::Done;
      }
      if (s[3] >= 'A' && s[3] <= 'E') emit(Event::fkey(s[3] - 'A' + 1));
      consumed = 4;
      return Step::Done;
    }
    size_t i = 2;
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x30 && static_cast<unsigned char>(s[i]) <= 0x3F) ++i;
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) <= 0x2F) ++i;
    if (i == s.size()) {
      if (!forced) return Step::NeedMore;
      consumed = s.size();
      return Step::Done;
    }
    const unsigned char f = static_cast<unsigned char>(s[i]);
    if (f < 0x40 || f > 0x7E) {  // not a sequence after all: drop what was read
      consumed = i;
      return Step::Done;
    }
    consumed = i + 1;
    const std::string_view body = std::string_view(s).substr(2, i - 2);
    if (!body.empty() && body[0] == '<') {  // SGR mouse: ESC [ < b ; x ; y M|m
      auto p = parse_params(body.substr(1));
      if (f == 'M' || f == 'm') emit_mouse(param(p, 0, 0), param(p, 1, 1), param(p, 2, 1), f == 'm', now);
      return Step::Done;
    }
    if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '=')) return Step::Done;  // replies
    const auto p = parse_params(body);
    const unsigned mods = xterm_mods(param(p, 1, 1));
    if (emit_cursor_key(f, mods)) return Step::Done;
    switch (f) {
      case 'Z': emit(Event::key(key::ShiftTab, mods | key::Shift)); break;
      case 'u': emit_char(static_cast<char32_t>(param(p, 0, 0)), mods); break;  // CSI code ; mods u
      case '~': {
        const int k = param(p, 0, 0);
        switch (k) {
          case 1: case 7: emit_nav(kHome, mods); break;
          case 2: emit_nav(kIns, mods); break;
          case 3: emit_nav(kDel, mods); break;
          case 4: case 8: emit_nav(kEnd, mods); break;
          case 5: emit_nav(kPgUp, mods); break;
          case 6: emit_nav(kPgDn, mods); break;
          case 11: case 12: case 13: case 14: case 15: emit(Event::fkey(k - 10, mods)); break;
          case 17: case 18: case 19: case 20: case 21: emit(Event::fkey(k - 11, mods)); break;
          case 23: case 24: emit(Event::fkey(k - 12, mods)); break;
          case 27: emit_char(static_cast<char32_t>(param(p, 2, 0)), mods); break;  // xterm modifyOtherKeys
          default: break;
        }
        break;
      }
      default: break;  // focus reports and the like
    }
    return Step::Done;
  }

  // ESC before a character: the character with Alt.
  size_t n = utf8_length(c);
  if (n == 0) {
    consumed = 2;
    return Step::Done;
  }
  if (s.size() < 1 + n) {
    if (!forced) return Step::NeedMore;
    consumed = s.size();
    return Step::Done;
  }
  consumed = 1 + n;
  char32_t u = n == 1 ? c : utf8_decode(std::string_view(s).substr(1), n);
  if (u == 8) u = 127;  // Alt+Backspace from either kind of Backspace
  if (u > 0 && u < 32 && u != 9 && u != 13 && u != 27) {
    Event e = Event::key(static_cast<int>(u), key::Ctrl | key::Alt);
    if (u <= 26) e.letter = char('A' + u - 1);
    emit(e);
  } else if (u) {
    emit_char(u, key::Alt);
  }
  return Step::Done;
}

}  // namespace kpr
