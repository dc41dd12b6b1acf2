#include "framework/errors/error_texts.h"

#include <map>
#include <string_view>

#include "platform/core/cp852.h"
#include "platform/core/functions.h"

namespace kpr {

std::string ERRTYPE(const ErrorObject& e) {
  std::string t;
  switch (e.severity) {
    case 1: t = std::string("Ostrzeżenie"_cp); break;
    case 2: t = std::string("Błąd"_cp); break;
    case 3: t = std::string("Błąd krytyczny"_cp); break;
    default: t = "Sytuacja"; break;
  }
  t += " " + (e.subsystem.empty() ? std::string("???") : e.subsystem) + "/" + std::to_string(e.sub_code);
  return t;
}

std::string ERRDESC(const ErrorObject& e) {
  std::string t = e.description;
  if (!e.filename.empty()) t += " " + e.filename;
  if (!e.operation.empty()) t += " " + e.operation;
  return t;
}

std::string ERRDOS(const ErrorObject& e) {
  return ";" + ERRDOSDESC(e.os_code) + " (DOS " + std::to_string(e.os_code) + ")";
}

std::string ERRDOSDESC(int code) {
  static const std::map<int, std::string_view> kTexts = {
      {1, "Niepoprawny numer funkcji."_cp},
      {2, "Nie znaleziono zbioru."_cp},
      {3, "Błędna scieżka dostępu."_cp},
      {4, "Zbyt dużo otwartych zbiorów."_cp},
      {5, "Zabroniony dostęp (np. atrybut read-only)."_cp},
      {6, "Nieprawidłowa procedura obsługi."_cp},
      {7, "Zniszczony Memory Control Block."_cp},
      {8, "Zbyt mało pamięci."_cp},
      {9, "Nieprawidłowy Memory Block Adress."_cp},
      {10, "Wadliwe środowisko."_cp},
      {11, "Wadliwy format."_cp},
      {12, "Niewłaściwy kod dostępu."_cp},
      {13, "Niepoprawne dane."_cp},
      {15, "Błednie wskazano napęd."_cp},
      {16, "Próba usunięcia bieżącego katalogu."_cp},
      {17, "Urządzenie nieidentyczne."_cp},
      {18, "Nie ma więcej zbiorów."_cp},
      {19, "Próba zapisu na dyskietce zabezpieczonej."_cp},
      {20, "Nieznany moduł."_cp},
      {21, "Napęd nie jest gotowy."_cp},
      {22, "Nierozpoznana komenda."_cp},
      {23, "Błąd sumy kontrolnej danych - (CRC)."_cp},
      {24, "Niepoprawna długość wymaganej struktury."_cp},
      {25, "Błąd wyszukania na dysku - (seek)."_cp},
      {26, "Nieznany typ nośnika."_cp},
      {27, "Nie znaleziono sektora."_cp},
      {28, "Brak papieru w drukarce."_cp},
      {29, "Błąd zapisu."_cp},
      {30, "Błąd odczytu."_cp},
      {31, "Ogólne błędy systemu."_cp},
      {32, "Zbiór w użyciu z innego stanowiska (sharing)."_cp},
      {33, "Dane w użyciu z innego stanowiska (lock)."_cp},
      {34, "Nieprawidłowości zmiany dysku."_cp},
      {35, "Niedostępne FCB."_cp},
      {36, "Przepełnienie bufora podziału zbiorów - (sharing)."_cp},
      {50, "Nieobsłużone żądanie sieciowe."_cp},
      {51, "Brak kontaktu ze zdalnym komputerem."_cp},
      {52, "Powtórzony identyfikator sieciowy."_cp},
      {53, "Nieznaleziony identyfikator sieciowy."_cp},
      {54, "Sieć zajęta."_cp},
      {55, "Urządzenie sieciowe nie istnieje."_cp},
      {56, "Przekroczone ograniczenie rozkazu Net BIOS."_cp},
      {57, "Błąd sprzętowy adaptera sieci."_cp},
      {58, "Niepoprawna odpowiedź sieci."_cp},
      {59, "Nierozpoznany błąd sieci."_cp},
      {60, "Niezgodny zdalny adapter."_cp},
      {61, "Przepełnienie kolejki wydruków."_cp},
      {62, "Brak miejsca na zbiór wydruku."_cp},
      {63, "Zbiór wydruku został skasowany."_cp},
      {64, "Identyfikator sieciowy został usunięty."_cp},
      {65, "Brak dostępu."_cp},
      {66, "Niepoprawny typ urządzenia sieciowego."_cp},
      {67, "Nieznaleziony identyfikator sieciowy."_cp},
      {68, "Przekroczone ograniczenie identyfikatora sieciowego."_cp},
      {69, "Przekroczone ograniczenie sesji Net BIOS."_cp},
      {70, "Chwilowo wstrzymane."_cp},
      {71, "Nieakceptowane żądanie sieciowe."_cp},
      {72, "Skierowanie drukarki lub dysku wstrzymane."_cp},
      {80, "Zbiór istnieje."_cp},
      {82, "Błąd dostępu do katalogu."_cp},
      {83, "Błąd przerwania 24."_cp},
      {84, "Zbyt dużo skierowań."_cp},
      {85, "Powtórzone skierowanie."_cp},
      {86, "Błędne hasło."_cp},
      {87, "Błędny parametr."_cp},
      {88, "Błędne dane sieci."_cp}
};
  if (code == 0) return {};
  if (code == 14 || (code >= 37 && code <= 49) || (code >= 73 && code <= 79) || code == 81)
    return std::string("; Zarezerwowane."_cp);
  if (code > 88 || code < 0) return std::string("Nierozpoznany błąd."_cp);
  auto it = kTexts.find(code);
  return it == kTexts.end() ? std::string("Nierozpoznany błąd."_cp) : std::string(it->second);
}

namespace {
// Error objects travel through the registry as arrays of their fields.
ErrorObject from_value(const Value& v) {
  ErrorObject e;
  if (v.is_array()) {
    e.severity = to_int(at(v, 1).number());
    e.gen_code = to_int(at(v, 2).number());
    e.subsystem = at(v, 3).text();
    e.sub_code = to_int(at(v, 4).number());
    e.os_code = to_int(at(v, 5).number());
    e.description = at(v, 6).text();
    e.filename = at(v, 7).text();
    e.operation = at(v, 8).text();
  }
  return e;
}
}  // namespace

void register_error_text_functions() {
  functions::add("ERRDOSDESC", [](std::span<Value> a) -> Value {
    return arg(a, 1).is_number() ? ERRDOSDESC(to_int(arg(a, 1).number())) : std::string();
  });
  functions::add("ERRDESC", [](std::span<Value> a) -> Value { return ERRDESC(from_value(arg(a, 1))); });
  functions::add("ERRDOS", [](std::span<Value> a) -> Value { return ERRDOS(from_value(arg(a, 1))); });
  functions::add("ERRTYPE", [](std::span<Value> a) -> Value { return ERRTYPE(from_value(arg(a, 1))); });
}

}  // namespace kpr
