#include <gmock/gmock.h>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen/alert.h"
#include "ui/lists/chooser_string.h"
#include "ui/ui_functions.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::UiTest;

class AlertTest : public UiTest {};

Value alert(std::vector<Value> args) { return MYALERT_fn(args); }

TEST_F(AlertTest, PlainMessageShowsTheOneButtonAndAnswersEnterAndEsc) {
  con->script_keys({key::Enter});
  EXPECT_EQ(MYALERT("Zbiór zapisany"_cp), 1);
  ASSERT_FALSE(con->shown.empty());
  EXPECT_THAT(con->shown.front(), HasSubstr("Naciśnij ENTER lub ESC"));
  EXPECT_THAT(con->shown.front(), HasSubstr("Zbiór zapisany"));

  con->script_keys({key::Esc});
  EXPECT_EQ(MYALERT("Zbiór zapisany"_cp), 0);
}

TEST_F(AlertTest, EmptyLabelIsNotShownButKeepsTheCallersNumbering) {
  con->script_keys({key::Right, key::Enter});
  EXPECT_EQ(MYALERT("Pytanie", {"A", "", "C"}), 3);
  EXPECT_THAT(con->shown.front(), HasSubstr("A  C"));
}

TEST_F(AlertTest, DefaultButtonIsHighlightedFirst) {
  con->script_keys({key::Enter});
  EXPECT_EQ(MYALERT("Koniec pracy ?", {"Tak", "Nie"}, 2), 2);
}

TEST_F(AlertTest, BoxRestoresTheScreenBeneathAndKeepsTheClosingKeyAsLastKey) {
  con->write(10, 30, "POD SPODEM");
  std::string before = con->screen_dump();
  con->script_keys({key::Esc});
  EXPECT_EQ(MYALERT("Komunikat;w dwóch liniach"_cp), 0);
  EXPECT_EQ(con->screen_dump(), before);
  EXPECT_EQ(con->last_key(), key::Esc);
  EXPECT_EQ(con->dialog_depth(), 0);
  // Between boxes the caller reads keys only.
  EXPECT_EQ(con->event_mask(), Input::Keys);
}

TEST_F(AlertTest, DialogPrologAndEpilogRestoreColourAndScreen) {
  con->write(5, 5, "TŁO"_cp);
  std::string before = con->screen_dump();
  std::string colour = con->colour_string();
  con->script_keys({key::Enter});
  DLGALERTPROLOG(-1, -1, 5, 20);
  EXPECT_EQ(con->window_tag(), kDialogTag);
  EXPECT_EQ(con->dialog_depth(), 1);
  con->write(1, 1, "W OKNIE");
  con->inkey(0);
  DLGALERTEPILOG();
  EXPECT_EQ(con->screen_dump(), before);
  EXPECT_EQ(con->colour_string(), colour);
  EXPECT_EQ(con->last_key(), key::Enter);
}

TEST_F(AlertTest, TimedBoxWaitsAtMostItsSecondsAndAnswersZero) {
  con->script_pause(10);
  double start = con->clock();
  EXPECT_EQ(alert({Value("Chwileczke"), Value(2)}).number(), 0);
  EXPECT_NEAR(con->clock() - start, 2, 0.01);
  con->script_keys({key::Enter});
  EXPECT_EQ(alert({Value("Do klawisza"), Value(0)}).number(), 0);
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(AlertTest, LongMessageIsCutToTheRowsTheBoxAllows) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "linia " + std::to_string(i) + ";";
  con->script_keys({key::Enter});
  EXPECT_EQ(MYALERT(text), 1);
  EXPECT_THAT(con->shown.front(), HasSubstr("Naciśnij ENTER lub ESC"));
  EXPECT_THAT(con->shown.front(), HasSubstr("linia 0"));
  EXPECT_THAT(con->shown.front(), Not(HasSubstr("linia 40")));
}

TEST_F(AlertTest, LongLinesAreWordWrapped) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += std::string("słowo "_cp);
  con->script_keys({key::Enter});
  MYALERT(text);
  auto dialogs_text = con->shown.front();
  // 180 characters do not fit one line of at most 71.
  size_t lines = 0;
  for (size_t p = 0; (p = dialogs_text.find("słowo", p)) != std::string::npos; ++p) ++lines;
  EXPECT_EQ(lines, 30u);
}

TEST_F(AlertTest, SingleChoiceListSkipsEmptyLabelsAndJumpsByLetter) {
  std::vector<Value> args{Value("Wybierz"), make_array({"Alfa", "", "Gamma", "Delta"}), Value(), Value(), Value(1)};
  con->script_keys({key::Down, key::Enter});
  EXPECT_EQ(MYALERT_fn(args).number(), 3);

  con->script_keys({'d', key::Enter});
  EXPECT_EQ(MYALERT_fn(args).number(), 4);

  con->script_keys({key::End, key::Esc});
  EXPECT_EQ(MYALERT_fn(args).number(), 0);
}

TEST_F(AlertTest, SingleChoiceListStartsOnTheGivenEntryAndHonoursSelectableFlags) {
  std::vector<Value> args{Value("Wybierz"),
                          make_array({make_array({"Pierwsza", true}), make_array({"Druga", false}),
                                      make_array({"Trzecia", true})}),
                          Value(), Value(), Value(1)};
  con->script_keys({key::Down, key::Enter});
  EXPECT_EQ(MYALERT_fn(args).number(), 3);

  args[4] = Value(3);
  con->script_keys({key::Enter});
  EXPECT_EQ(MYALERT_fn(args).number(), 3);
}

TEST_F(AlertTest, ListWithMoreEntriesThanRowsScrollsAndShowsTheScrollBar) {
  Array labels;
  for (int i = 1; i <= 40; ++i) labels.push_back(Value("Pozycja " + std::to_string(i)));
  std::vector<Value> args{Value("Długa lista"_cp), Value::array(labels), Value(), Value(), Value(1)};
  con->script_keys({key::CtrlPgDn, key::Enter});
  EXPECT_EQ(MYALERT_fn(args).number(), 40);
  EXPECT_THAT(con->shown.front(), HasSubstr("»"));
  EXPECT_THAT(con->shown.back(), HasSubstr("Pozycja 40"));
}

Value entries_of(std::initializer_list<std::pair<const char*, Value>> e) {
  Value entries = Value::array();
  for (auto& [label, key] : e) MYALCHADD(entries, Value(label), key);
  return entries;
}

TEST_F(AlertTest, MultiChoiceWithTheAllEntryWritesTheAllMark) {
  Value entries = entries_of({{"Jeden", Value("1")}, {"Dwa", Value("2")}});
  std::vector<Value> args{Value("Wybierz"), entries, Value(), Value("░WSZYSTKIE"_cp), Value("          ")};
  con->script_keys({key::Space, key::Enter});
  EXPECT_EQ(MYALERT_fn(args).number(), 1);
  const std::string& r = args[4].text();
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(r[0]), 1);
  EXPECT_EQ(static_cast<unsigned char>(r[1]), 246);
  EXPECT_EQ(static_cast<unsigned char>(r[2]), 2);
  EXPECT_THAT(con->shown.front(), HasSubstr("»░WSZYSTKIE"));
  EXPECT_TRUE(CHOOSED(args[4], Value("7")));
  EXPECT_FALSE(CHOOSED(args[4], Value()));
}

TEST_F(AlertTest, MultiChoiceBuildsKeysInListOrderAndEscLeavesTheString) {
  Value entries = entries_of({{"Jeden", Value(1)}, {"Bez klucza", Value()}, {"Trzy", Value(3)}});
  std::vector<Value> args{Value("Wybierz"), entries, Value(), Value(), Value(std::string(8, ' '))};
  con->script_keys({key::Down, key::Down, key::Space, key::Up, key::Up, key::Space, key::Enter});
  EXPECT_EQ(MYALERT_fn(args).number(), 1);
  EXPECT_EQ(args[4].text(), "1 3     ");
  EXPECT_THAT(con->shown.front(), HasSubstr("■ Bez klucza"));

  con->script_keys({key::Space, key::Esc});
  EXPECT_EQ(MYALERT_fn(args).number(), 0);
  EXPECT_EQ(args[4].text(), "1 3     ");
}

TEST_F(AlertTest, MultiChoiceRefusesMoreThanTheFieldHolds) {
  Value entries = entries_of({{"Dziesięć", Value("10")}, {"Dwadzieścia", Value("20")}});
  std::vector<Value> args{Value("Wybierz"), entries, Value(), Value(), Value("   ")};
  con->script_keys({key::Space, key::Down, key::Space, key::Enter, key::Enter});
  EXPECT_EQ(MYALERT_fn(args).number(), 2);
  EXPECT_EQ(args[4].text(), "10 ");
  EXPECT_THAT(con->shown_with("Zbyt dużo wybranych!"), HasSubstr("Zbyt dużo wybranych!"));
}

TEST_F(AlertTest, ChooserAddsTheAllEntryAndKeepsTheCurrentStringOnEsc) {
  Value entries = entries_of({{"Jeden", Value("1")}, {"Dwa", Value("2")}});
  con->script_keys({key::Down, key::Down, key::Space, key::Enter});
  EXPECT_EQ(CHOOSER("     ", entries, Value("Moduły"_cp), Value(true)), "2    ");
  EXPECT_THAT(con->shown.front(), HasSubstr("»░WSZYSTKIE"));
  con->script_keys({key::Space, key::Esc});
  EXPECT_EQ(CHOOSER("2    ", entries, Value("Moduły"_cp), Value(true)), "2    ");
}

TEST_F(AlertTest, BoxWithoutUsableLabelsShowsNothing) {
  EXPECT_EQ(alert({Value("x"), make_array({"", Value(5)})}).number(), 0);
  EXPECT_TRUE(con->shown.empty());
}

TEST(ChooserString, KeysAreWholeWords) {
  struct Case {
    Value string;
    Value key;
    bool chosen;
  } cases[] = {
      {Value("1 12 7   "), Value("12"), true},
      {Value("1 12 7   "), Value("2"), false},
      {Value("1 12 7   "), Value(7), true},
      {Value("1 12 7   "), Value(" 7 "), true},
      {Value("20240131 "), Value(make_date(2024, 1, 31)), true},
      {Value("1 12 7   "), Value(), false},
      {Value(std::string(kAllMark) + "    "), Value("cokolwiek"), true},
      {Value(std::string(kAllMark) + "    "), Value(), false},
      {Value("         "), Value(""), false},
  };
  for (const auto& c : cases) EXPECT_EQ(CHOOSED(c.string, c.key), c.chosen) << c.string.text() << "|" << c.key.text();
}

TEST(ChooserString, EntryCopiesItsCargo) {
  Value cargo = make_array({1, 2});
  Value entries;
  Value e = MYALCHADD(entries, Value("Etykieta"), Value("K"), cargo);
  cargo.arr()[0] = Value(9);
  EXPECT_EQ(entries.arr().size(), 1u);
  EXPECT_EQ(at(at(e, 3), 1).number(), 1);
}

TEST_F(AlertTest, LowerLayersReachTheBoxThroughTheRegistry) {
  register_ui_functions();
  std::vector<Value> args{Value("Przez rejestr")};
  con->script_keys({key::Enter});
  EXPECT_EQ(functions::call("MYALERT", args).number(), 1);
  EXPECT_THAT(con->shown.front(), HasSubstr("Przez rejestr"));
}

}  // namespace
}  // namespace kpr
