#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace kpr {
namespace {

std::vector<Event> decode(std::string_view bytes, double now = 0) {
  KeyDecoder d;
  d.feed(bytes, now);
  d.expire(now);
  std::vector<Event> out;
  while (auto e = d.next()) out.push_back(*e);
  return out;
}

constexpr unsigned S = key::Shift, C = key::Ctrl, A = key::Alt;

TEST(KeyDecoder, SequencesDecodeToTheProgramsCodes) {
  struct Case {
    const char* bytes;
    int code;
    unsigned mods;
  } cases[] = {
      {"\r", 13, 0},              {"\n", 10, C},               {"\t", 9, 0},              {"\x1b[Z", 271, S},
      {"\x7f", 8, 0},             {"\x08", 127, C},            {"\x1b\x7f", 270, A},      {"\x1b", 27, 0},
      {"\x1b[A", 5, 0},           {"\x1bOA", 5, 0},            {"\x1b[1;5A", 397, C},     {"\x1b[1;5B", 401, C},
      {"\x1b[1;2A", 5, S},        {"\x1b[1;3A", 408, A},       {"\x1b[B", 24, 0},         {"\x1b[D", 19, 0},
      {"\x1b[C", 4, 0},           {"\x1b[1;5D", 26, C},        {"\x1b[1;5C", 2, C},       {"\x1b[H", 1, 0},
      {"\x1bOH", 1, 0},           {"\x1b[1~", 1, 0},           {"\x1b[F", 6, 0},          {"\x1b[4~", 6, 0},
      {"\x1b[1;5H", 29, C},       {"\x1b[1;5F", 23, C},        {"\x1b[5~", 18, 0},        {"\x1b[6~", 3, 0},
      {"\x1b[5;5~", 31, C},       {"\x1b[6;5~", 30, C},        {"\x1b[2~", 22, 0},        {"\x1b[3~", 7, 0},
      {"\x1b[3;5~", 403, C},      {"\x1b[2;5~", 402, C},       {"\x1bOP", 28, 0},         {"\x1bOQ", -1, 0},
      {"\x1bOR", -2, 0},          {"\x1bOS", -3, 0},           {"\x1b[15~", -4, 0},       {"\x1b[17~", -5, 0},
      {"\x1b[18~", -6, 0},        {"\x1b[19~", -7, 0},         {"\x1b[20~", -8, 0},       {"\x1b[21~", -9, 0},
      {"\x1b[23~", -40, 0},       {"\x1b[24~", -41, 0},        {"\x1b[1;2P", -10, S},     {"\x1b[1;5P", -20, C},
      {"\x1b[1;3P", -30, A},      {"\x1b[1;2S", -13, S},       {"\x1b[15;2~", -14, S},    {"\x1b[21;2~", -19, S},
      {"\x1b[21;5~", -29, C},     {"\x1b[21;3~", -39, A},      {"\x1b[23;2~", -42, S},    {"\x1b[24;2~", -43, S},
      {"\x1b[23;5~", -44, C},     {"\x1b[24;5~", -45, C},      {"\x1b[23;3~", -46, A},    {"\x1b[24;3~", -47, A},
      {"\x1b[[A", 28, 0},         {"\x1b[11~", 28, 0},         {"\x1b" "a", 286, A},         {"\x1b" "Z", 300, A},
      {"\x1b" "1", 376, A},       {"\x1b\r", 284, A},          {"\x03", 3, C},            {"\x16", 22, C},
      {"\x15", 21, C},            {"\x19", 25, C},             {"a", 'a', 0},             {" ", 32, 0},
      {"\xc4\x85", 165, 0},       {"\xc5\x81", 157, 0},        {"\xc5\xbc", 190, 0},      {"\x1b[27;5;13~", 10, C},
      {"\x1b[13;5u", 10, C},      {"\x1b[9;5u", 404, C},       {"\x1b[127;5u", 127, C},   {"\x1b[99;5u", 3, C},
      {"\x1bOM", 13, 0},
  };
  for (const Case& k : cases) {
    auto ev = decode(k.bytes);
    ASSERT_EQ(ev.size(), 1u) << testing::PrintToString(std::string(k.bytes));
    EXPECT_EQ(ev[0].code, k.code) << testing::PrintToString(std::string(k.bytes));
    EXPECT_EQ(ev[0].mods, k.mods) << testing::PrintToString(std::string(k.bytes));
  }
}

TEST(KeyDecoder, CtrlLettersNameTheirLetter) {
  auto ev = decode("\x03\x1b[6~");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_TRUE(ev[0].ctrl_letter('C'));
  EXPECT_FALSE(ev[1].ctrl_letter('C'));
  EXPECT_EQ(ev[1].code, ev[0].code);
  ev = decode("\x1bx");
  EXPECT_EQ(ev[0].letter, 'X');
}

TEST(KeyDecoder, ALoneEscWaitsForTheRestOfASequence) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_TRUE(d.incomplete());
  EXPECT_FALSE(d.ready());
  d.feed("[1;5");
  EXPECT_TRUE(d.incomplete());
  d.feed("A");
  EXPECT_FALSE(d.incomplete());
  EXPECT_EQ(d.next()->code, key::CtrlUp);
  d.feed("\x1b");
  d.expire();
  EXPECT_EQ(d.next()->code, key::Esc);
  d.feed("\x1b\x1b[A");
  EXPECT_EQ(d.next()->code, key::Esc);
  EXPECT_EQ(d.next()->code, key::Up);
  d.feed("\xc5");  // half a letter
  EXPECT_TRUE(d.incomplete());
  d.feed("\x9b");
  EXPECT_EQ(d.next()->code, 152);  // "ś"
}

TEST(KeyDecoder, SgrMouseReports) {
  auto ev = decode("\x1b[<0;11;6M\x1b[<0;11;6m\x1b[<2;1;1M\x1b[<2;1;1m\x1b[<35;40;20M\x1b[<32;41;20M"
                   "\x1b[<64;5;5M\x1b[<65;5;5M\x1b[<16;3;3M\x1b[<1;3;3M");
  ASSERT_EQ(ev.size(), 9u);
  EXPECT_EQ(ev[0], Event::click(key::LeftDown, 5, 10));
  EXPECT_EQ(ev[1], Event::click(key::LeftUp, 5, 10));
  EXPECT_EQ(ev[2], Event::click(key::RightDown, 0, 0));
  EXPECT_EQ(ev[3], Event::click(key::RightUp, 0, 0));
  EXPECT_EQ(ev[4], Event::click(key::MouseMove, 19, 39));
  EXPECT_EQ(ev[5], Event::click(key::LeftDrag, 19, 40));
  EXPECT_EQ(ev[6].code, key::WheelForward);
  EXPECT_EQ(ev[7].code, key::WheelBackward);
  EXPECT_EQ(ev[8], Event::click(key::LeftDown, 2, 2, key::Ctrl));  // the middle button gives nothing
}

TEST(KeyDecoder, DoubleClickByTimeAndPlace) {
  KeyDecoder d;
  d.feed("\x1b[<0;5;5M\x1b[<0;5;5m", 10.0);
  d.feed("\x1b[<0;5;5M\x1b[<0;5;5m", 10.2);
  d.feed("\x1b[<0;5;5M", 11.0);  // too late: a new press
  d.feed("\x1b[<0;6;5M", 11.1);  // elsewhere: a new press
  d.feed("\x1b[<2;6;5M\x1b[<2;6;5M", 12.0);
  std::vector<int> codes;
  while (auto e = d.next()) codes.push_back(e->code);
  EXPECT_EQ(codes, (std::vector<int>{1002, 1003, 1006, 1003, 1002, 1002, 1004, 1007}));
}

TEST(KeyDecoder, X10MouseReports) {
  // Button byte, column and row each + 32; release names no button.
  auto ev = decode("\x1b[M\x20\x2b\x26\x1b[M\x23\x2b\x26\x1b[M\x22\x21\x21\x1b[M\x23\x21\x21");
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0], Event::click(key::LeftDown, 5, 10));
  EXPECT_EQ(ev[1], Event::click(key::LeftUp, 5, 10));
  EXPECT_EQ(ev[2], Event::click(key::RightDown, 0, 0));
  EXPECT_EQ(ev[3], Event::click(key::RightUp, 0, 0));
}

TEST(KeyDecoder, JunkIsDroppedWithoutLosingWhatFollows) {
  auto ev = decode("\x1b[?1;2c\x1b[I\xff" "b\x1b[99~c");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].code, 'b');
  EXPECT_EQ(ev[1].code, 'c');
  EXPECT_TRUE(decode("\xe2\x82\xac").empty());  // "€" is not in the code page
}

// Code page 852 has no typographic dashes or quotes: typed, they are their
// plain forms, never dropped.
TEST(KeyDecoder, DashesAndQuotesTheCodePageLacksAreTypedAsTheirPlainForms) {
  struct Case {
    const char* bytes;
    int code;
  } cases[] = {{"\xe2\x80\x94", '-'}, {"\xe2\x80\x93", '-'}, {"\xe2\x88\x92", '-'},
               {"\xe2\x80\x9e", '"'}, {"\xe2\x80\x9d", '"'}, {"\xe2\x80\x99", '\''}};
  for (const Case& k : cases) {
    auto ev = decode(k.bytes);
    ASSERT_EQ(ev.size(), 1u) << testing::PrintToString(std::string(k.bytes));
    EXPECT_EQ(ev[0].code, k.code) << testing::PrintToString(std::string(k.bytes));
  }
  auto ev = decode("a\xe2\x80\x94" "b");
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[1].code, '-');
}

}  // namespace
}  // namespace kpr
