// The help texts of the form keys, put into the in-memory help store by
// the first form of a run.
#include <string>
#include <utility>
#include <vector>

#include "platform/core/cp852.h"
#include "ui/forms.h"

namespace kpr {
namespace {

// Puts CRLF between the lines and none after the last. A separator is skipped while the text so
// far is empty, so an empty leading line adds nothing, and an empty list gives an empty string.
std::string join(std::initializer_list<std::string_view> lines) {
  std::string r;
  for (std::string_view l : lines) {
    if (!r.empty()) r += "\r\n";
    r += l;
  }
  return r;
}

}  // namespace

// Answers pairs of topic name and help text. The vector is built once, on the first call, and
// every later call answers the same reference.
const std::vector<std::pair<std::string, std::string>>& form_help_texts() {
  // The rule is 76 copies of the box-drawing character that the _cp literal converts to the code
  // page. It is built once and is static, so the views made of it stay valid.
  static const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 76; ++i) r += "─"_cp;
    return r;
  }();
  // The view points into the static string above, which lives for the whole run, so every text
  // built from kRule can read it safely while the table is built.
  static const std::string_view kRule = rule;
  // Each entry pairs a topic name with its text. Every text begins with the rule line, and each
  // line of text is converted by the _cp literal before it is joined.
  static const std::vector<std::pair<std::string, std::string>> texts = {
      {"KLAWISZEGETA",
       join({kRule,
             "Klawisze funkcyjne (sterowanie kursorem):"_cp,
             kRule,
             "Klawisze kursora (strzałki):"_cp,
             "  w prawo    - Kursor o znak w prawo"_cp,
             "  w lewo    - Kursor o znak w lewo"_cp,
             "  Ctrl+ w prawo - Kursor o słowo w prawo"_cp,
             "  Ctrl+ w lewo  - Kursor o słowo w lewo"_cp,
             "  w górę    - Przejście do poprzedniego pola"_cp,
             "  w dół    - Przejście do następnego pola"_cp,
             "Home      - Przejście do początku pola"_cp,
             "End      - Przejście do końca tekstu w polu"_cp,
             "Ctrl+Home    - Przejście do pierwszego pola"_cp,
             "Ctrl+End    - Przejście do ostatniego pola"_cp,
             "Ins      - Przełączenie trybu wstawiania/zamiany znaków"_cp,
             kRule,
             "Klawisze funkcyjne (klawisze edycyjne):"_cp,
             kRule,
             "Del      - Usunięcie znaku na kursorze"_cp,
             "BackSpace    - Usunięcie znaku przed kursorem"_cp,
             "Ctrl+Y    - Usunięcie wszystkich znaków na prawo od kursora"_cp,
             "Ctrl+U    - Odzyskuje początkową wartość pola"_cp})},
      {"KLAWISZEDROPDOWNA",
       join({kRule,
             "Naciśnięcie klawisza spacji lub tabulacji na tym polu"_cp,
             "spowoduje wyświetlenie listy wartości dla tego pola."_cp,
             "Należy przesunąc kursor na właściwą wartość"_cp,
             "i klawiszem Enter zatwierdzić wybór."_cp,
             kRule})},
      {"KLAWISZEBUTTONA",
       join({kRule,
             "Naciśnięcie klawisza spacji lub Enter lub na tym polu"_cp,
             "spowoduje wykonanie związanej z nim akcji."_cp,
             kRule})},
      {"KLAWISZEBOOLEANA",
       join({kRule,
             "Naciśnięcie klawisza spacji na tym polu"_cp,
             "włączy - [X] lub wyłączy - [ ] opcję dotyczącą tego pola."_cp,
             kRule})},
      {"KLAWISZERADIO",
       join({kRule,
             "Naciśnięcie klawisza spacji na tym polu"_cp,
             "wybierze opcję dotyczącą tego pola."_cp,
             kRule})},
  };
  // The same vector is answered on every call.
  return texts;
}

}  // namespace kpr
