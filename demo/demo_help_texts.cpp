// The demo's help texts: for each item of the ledger's menus and for the
// command bars of the screens they open, a hint line for the status line
// and a short text for F1 (what it does, what to watch for), under the help
// topics the menus and screens name.
#include "demo/demo_help_texts.h"

#include <array>

#include "platform/core/value.h"

#include "data/table_access.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"
#include "ui/help/help.h"

namespace kpr::demo {

namespace {

// write_help_texts hands this number to its create callback and afterwards writes into
// table::current(), so a create that answers true must leave the help table as the current work
// area.
constexpr int kHelpTable = 1;  // VANTHELP of the installation directory

// The items of the menus: topic, hint line, text (lines joined by "\n").
const std::vector<HelpText>& menu_texts() {
  // A function-local static, built once on the first call (C++ makes that initialisation
  // thread-safe) and kept for the whole run. Entries with three values leave HelpText's further
  // members, among them the module that write_help_texts stores in SYSTEM, at their defaults. Each
  // text's "\n" separators become "\r\n" only when written, so "A\nB" is three characters here and
  // four in the table.
  static const std::vector<HelpText> texts = {
      {"__KONIEC", "Zakończenie pracy z modułem"_cp,
       "Kończy pracę z modułem Qev KPR; program pyta o potwierdzenie.\n"
       "Paczki wprowadzone, a nie zapisane do księgi, czekają w swoim katalogu\n"
       "do następnego uruchomienia."_cp},
      {"__POWRÓT"_cp, "Powrót do menu nadrzędnego"_cp, "Zamyka to menu i wraca do menu, z którego zostało otwarte."_cp},
      {"FK_DOWODY", "Wprowadzanie dowodów PK do paczek"_cp,
       "Dowody PK (polecenia księgowania) wprowadza się do paczek: paczka ma\n"
       "miesiąc księgowania i identyfikator, dowód numer i datę, a jego pozycje\n"
       "kolumnę księgi, kwotę, kontrahenta, datę operacji i dowód źródłowy.\n"
       "Uwaga: paczka trafia do księgi dopiero po \"Zapisie do księgi\"."_cp},
      {"FK_KSIEGI", "Przeglądanie księgi i jej kolumn"_cp,
       "Kolumny księgi, przeglądanie zapisów według kolumn, miesięcy i\n"
       "kontrahentów, zestawienie przychodów i rozchodów oraz kalkulator\n"
       "podatkowy. Widoczne są tylko paczki już zapisane do księgi."_cp},
      {"FK_WYDRUK", "Wydruki z księgi, obrotów i dowodów PK"_cp,
       "Wydruki trafiają do menu wyjścia: ekran, drukarka, zbiór lub arkusz.\n"
       "Uwaga: wydruk księgi za miesiąc otwarty jest wydrukiem roboczym."_cp},
      {"FK_PRZETW", "Zamknięcie miesiąca i roku"_cp,
       "Koniec miesiąca numeruje zapisy miesiąca i otwiera następny miesiąc;\n"
       "koniec roku przenosi rok do archiwum i otwiera nowy rok.\n"
       "Uwaga: przed zamknięciem zapisz do księgi wszystkie paczki miesiąca."_cp},
      {"AD_WYB_ZDA", "Wybór oddziału i zestawu danych"_cp,
       "Przełącza pracę na inny oddział lub zestaw danych, do którego masz\n"
       "uprawnienia. Zestaw wybrany pozostaje do końca pracy lub kolejnej zmiany."_cp},
      {"__ADMINIST", "Parametry, drukarki, zbiory i tabele pomocnicze"_cp,
       "Parametry systemu i drukarki, kolory, klawisze, hasło, wybór roku,\n"
       "operacje na zbiorach (indeksowanie, archiwacja) oraz tabele pomocnicze:\n"
       "definicje kolumn, paczki, kontrahenci, skala podatkowa, przychody i koszty."_cp},
      {"PC_ZAMK_PK", "Zapis paczki dowodów PK do księgi"_cp,
       "Sprawdza paczkę (miesiąc, daty, numery dowodów) i dopisuje jej pozycje\n"
       "do księgi, zwiększając obroty kolumn. Zapis wykonuje się w całości\n"
       "albo wcale. Uwaga: paczki otwartej w edytorze nie można zapisać."_cp},
      {"EW_PRZEN", "Przeniesienie obrotów kolumny na inną kolumnę"_cp,
       "Przenosi wszystkie zapisy kolumny, której księga nie drukuje, wraz z\n"
       "obrotami na wskazaną kolumnę. Uwaga: operacji nie da się cofnąć."_cp},
      {"PC_KASOW", "Kasowanie paczki nie zapisanej do księgi"_cp,
       "Usuwa paczkę dowodów PK, która nie została zapisana do księgi.\n"
       "Wymaga poziomu uprawnień 4 i podania hasła."_cp},
      {"EW_PLANKON", "Kolumny księgi i ich obroty"_cp,
       "Rejestr kodów kolumn księgi z bilansem otwarcia i obrotami miesięcy.\n"
       "Kodu z obrotami lub zapisami w księdze nie można skasować."_cp},
      // The help table keeps ten characters of a topic: the views by column
      // (analityka, syntetyka) and by month share "EW_OBRROCZ", the current
      // month's lines, the yearly turnovers and the book by counterparty
      // "EW_KPRROCZ".
      {"EW_OBRROCZ", "Przeglądanie zapisów księgi według kolumn i miesięcy"_cp,
       "Analityka: pod wierszem kodu kolumny jego zapisy i saldo do miesiąca;\n"
       "obroty miesięczne: zapisy kodu w miesiącu (Ctrl+F8 zmienia miesiąc);\n"
       "syntetyka: wszystkie zapisy kolumny dwucyfrowej (np. 07) z jej nazwą.\n"
       "Następny i Poprzedni przechodzą do kolejnych kodów lub kolumn."_cp},
      {"EW_KPRROCZ", "Zapisy miesiąca, obroty roczne, księga według kontrahentów"_cp,
       "Ewidencja bieżącego miesiąca: od poziomu uprawnień 1 zapisy miesiąca\n"
       "przetwarzania można dopisywać, poprawiać i kasować (EDYCJA). Obroty\n"
       "roczne: przychody, koszty i dochód miesiąc po miesiącu. Według\n"
       "kontrahentów: zapisy kontrahent po kontrahencie z saldem."_cp},
      {"EW_ZESTDOCH", "Przychody, koszty i dochód oraz wyliczenie podatku"_cp,
       "Zestawienie pokazuje przychody, koszty i dochód miesiąca i narastająco,\n"
       "z remanentem lub bez. Kalkulator liczy podatek według skali roku i\n"
       "definicji przychodów, kosztów i odliczeń (Administracja - Tabele\n"
       "pomocnicze). Uwaga: liczą się tylko paczki zapisane do księgi."_cp},
      {"ZEST_DOCH", "Zestawienie przychodów i rozchodów"_cp,
       "\"Bez remanentu\" / \"Z remanentem\" przelicza zestawienie, \"Wydruk\"\n"
       "drukuje pokazane wiersze, OK kończy."_cp},
      {"WY_ZB_MIES", "Wydruki zapisów księgi"_cp,
       "Definicje i kolumny księgi, dowody PK, obroty kolumn, zestawienie\n"
       "roczne, księga według kontrahentów i wydruk księgi za miesiąc."_cp},
      {"WY_KSO", "Wydruki obrotów sumarycznych kolumn"_cp,
       "Suma obrotów i zestawienie obrotów z podsumowaniem za wybrany miesiąc."_cp},
      {"WY_PLK", "Wydruk definicji kolumn"_cp, "Drukuje definicje kolumn księgi z wybranego zakresu i grupy."_cp},
      {"WY_KO_ANAL", "Wydruk kolumn księgi"_cp, "Drukuje kody kolumn księgi z wybranego zakresu i grupy."_cp},
      {"WY_DOWOD", "Wydruki dowodów PK"_cp,
       "Rejestr dowodów PK oraz dowody według dat i numerów, z sumami."_cp},
      {"WY_OB_KOL", "Zapisy wybranych kolumn z sumami"_cp,
       "Drukuje zapisy zakresu kolumn w dwóch okresach z sumą każdego kodu."_cp},
      {"WY_OR_KOL", "Przychody, koszty i dochód wybranych miesięcy"_cp,
       "Drukuje miesiąc po miesiącu przychody, koszty, remanent i dochód."_cp},
      {"WY_KPTKTR", "Wydruk księgi według kontrahentów"_cp,
       "Zapisy księgi zakresu kontrahentów, z sumami każdego kontrahenta."_cp},
      {"WY_ZBIOR", "Wydruk księgi przychodów i rozchodów za miesiąc"_cp,
       "Drukuje miesiąc w układzie podatkowej księgi przychodów i rozchodów.\n"
       "Uwaga: miesiąc otwarty drukuje się jako wydruk roboczy, bez numerów."_cp},
      {"WY_SAL_KA", "Suma obrotów z księgi"_cp, "Obroty kolumn za miesiąc, poprzednie i narastające."_cp},
      {"WY_ZE_SYNT", "Zestawienie obrotów z podsumowaniem"_cp,
       "Obroty kolumn z sumami przychodów, kosztów i pozostałych obrotów."_cp},
      {"WY_DOWOD_2", "Rejestr dowodów PK"_cp, "Rejestr całościowy lub sumaryczny dowodów PK wybranych miesięcy."_cp},
      {"WY_DZ_DAT", "Dowody PK według daty"_cp, "Drukuje dowody PK uporządkowane według dat, z sumami."_cp},
      {"WY_DZ_NRD", "Dowody PK według numerów"_cp, "Drukuje dowody PK uporządkowane według numerów, z sumami."_cp},
      {"WY_DOWOD_C2", "Rejestr dowodów PK z pozycjami"_cp, "Każdy dowód PK z wszystkimi pozycjami."_cp},
      {"WY_DOWOD_S2", "Rejestr dowodów PK - sumy"_cp, "Każdy dowód PK jednym wierszem z sumą."_cp},
      {"PC_KON_MC", "Zamknięcie miesiąca przetwarzania"_cp,
       "Numeruje zapisy miesiąca, uzgadnia obroty kolumn i otwiera następny\n"
       "miesiąc. Uwaga: żadna paczka miesiąca nie może czekać na zapis."_cp},
      {"PC_KON_RO", "Zamknięcie roku"_cp,
       "Przenosi rok do archiwum, zeruje księgę i obroty, przenosi remanent\n"
       "końcowy jako początkowy. Uwaga: wykonaj wcześniej archiwację."_cp},
      {"_A_SYSTEM", "Parametry systemu"_cp,
       "Parametry przetwarzania, paczki i wydruku księgi, długość kolumny i\n"
       "dostosowanie księgi do przepisów roku 2007."_cp},
      {"_A_DRUKAR", "Drukarki i ich ustawienia"_cp,
       "Drukarki systemu: dodawanie, drukarka domyślna, czcionki, marginesy,\n"
       "strona testowa."_cp},
      {"_A_KOLORY", "Kolory ekranu"_cp, "Zmienia kolory ekranów tego stanowiska."_cp},
      {"_A_KLAWISZ", "Teksty klawiszy funkcyjnych"_cp,
       "Klawisze F2 do F12 wpisują zdefiniowane tu teksty w dowolnym polu."_cp},
      {"AD_ZMHAS", "Zmiana hasła użytkownika"_cp, "Zmienia hasło: podaj stare hasło, potem dwa razy nowe."_cp},
      {"_A_DOSTĘP"_cp, "Parametry dodatkowe stanowiska"_cp, "Ustawienia tego stanowiska, zapisywane w DODPAR.MEM."_cp},
      {"PC_WYB_ROK", "Wybór roku bieżącego lub archiwalnego"_cp,
       "Przełącza na rok zamknięty (archiwalny) albo z powrotem na bieżący."_cp},
      {"AD_OP_NAZB", "Indeksowanie, reorganizacja, archiwacja zbiorów"_cp,
       "Operacje na zbiorach danych. Uwaga: wykonuj je, gdy inne stanowiska nie\n"
       "pracują na tych zbiorach."_cp},
      {"AD_OBS_KOD", "Tabele pomocnicze"_cp,
       "Definicje kolumn, katalogi paczek, kontrahenci, skala podatkowa oraz\n"
       "przychody, koszty i odliczenia kalkulatora podatkowego."_cp},
      {"_A_POCZTA", "Ustawienia poczty"_cp, "Serwer, użytkownik i hasło wysyłania poczty."_cp},
      {"__INFO", "Informacja o module"_cp, "Nazwa i wersja modułu oraz wersje bibliotek."_cp},
      {"AD_PG", "Rok, miesiąc przetwarzania i format kwot"_cp,
       "Rok rachunkowy, miesiąc przetwarzania i format wyświetlania kwot.\n"
       "Uwaga: parametry wpływają na całe przetwarzanie."_cp},
      {"AD_PD", "Parametry dowodów PK"_cp,
       "Kopie dowodów po zapisie, kontrola kolumn, powtarzanie pozycji i układ\n"
       "edytora paczek."_cp},
      {"AD_PWYD", "Parametry wydruku księgi"_cp,
       "Liczba wierszy opisu zdarzenia, szerokości kolumn wydruku, zera,\n"
       "znaki rozdzielające i ciągła numeracja stron."_cp},
      {"AD_PDLK", "Zmiana długości kodu kolumny"_cp,
       "Zmienia liczbę znaczących znaków kodów kolumn (5 do 13) w rejestrze,\n"
       "księdze i definicjach. Uwaga: skrócenie nie może obciąć cyfr innych\n"
       "niż zera."_cp},
      {"AD_PBK12", "Dostosowanie księgi do przepisów roku 2007"_cp,
       "Jednorazowo usuwa kolumnę 12 \"Koszty reprezentacji i reklamy\" i\n"
       "przenumerowuje kolumny 13 do 16 na 12 do 15 w rejestrze kolumn, księdze\n"
       "i definicjach. Uwaga: zmiana obejmuje wszystkie zbiory roku naraz."_cp},
      {"AD_WYDP", "Wydruk parametrów systemu"_cp,
       "Drukuje parametry księgi przez menu wyjścia: ekran, drukarka, zbiór\n"
       "lub arkusz."_cp},
      {"AD_INDE_ZB", "Indeksowanie zbiorów"_cp,
       "Buduje od nowa indeksy wybranego zbioru i mówi, gdy skończy.\n"
       "Uwaga: zbiór nie może być otwarty na innym stanowisku."_cp},
      {"AD_UPAK_ZB", "Reorganizacja zbiorów"_cp,
       "Przepisuje wybrany zbiór bez skasowanych rekordów i mówi, gdy skończy.\n"
       "Uwaga: zbiór nie może być otwarty na innym stanowisku."_cp},
      {"AD_INDREORG", "Zbiór do indeksowania lub reorganizacji"_cp,
       "Wybierz zbiór; po zakończeniu program podaje, czy się udało."_cp},
      {"AD_KOPI_ZB", "Archiwacja zbiorów zestawu danych"_cp,
       "Kopiuje grupy danych zestawu do ponumerowanych tomów archiwum na\n"
       "wybranym dysku i drukuje raport."_cp},
      {"AD_ODTW_ZB", "Odtwarzanie zbiorów z archiwum"_cp,
       "Odtwarza wybrane grupy danych z archiwum. Uwaga: zastępuje obecne\n"
       "zbiory; inne stanowiska nie mogą na nich pracować."_cp},
      {"EW_DEFPLK", "Definicje kolumn księgi"_cp,
       "Nazwy kolumn księgi i struktura ich kodów. Definicji używanej przez\n"
       "rejestr kolumn nie można skasować."_cp},
      {"AD_KATPACZ", "Rodzaje i katalogi paczek PK"_cp,
       "Nazwa, katalog i znacznik \"musi być zapisana\" każdego rodzaju paczek."_cp},
      {"AD_KTR", "Ewidencja kontrahentów"_cp,
       "Karty kontrahentów: dopisywanie, zmiana, kasowanie, wyszukiwanie i\n"
       "wydruki. Uwaga: NIP i konto księgowe są sprawdzane na duplikaty."_cp},
      {"AD_DSP", "Skala podatkowa"_cp,
       "Progi skali podatkowej każdego roku: kwota od, do, procent i kwota\n"
       "podatku z niższych progów. Ostatni próg ma kwotę do równą 0."_cp},
      {"AD_PKO", "Przychody, koszty i odliczenia kalkulatora"_cp,
       "Zakresy kolumn, które kalkulator podatkowy liczy jako przychody,\n"
       "koszty i odliczenia, z oddziałem, zestawem danych i udziałem w %.\n"
       "Uwaga: bez tych definicji kalkulator pokazuje zera."_cp},
  };
  // The reference stays valid for the program's life, so demo_help_texts can copy from it or take
  // its begin and end across separate calls.
  return texts;
}

// The fields of the forms a newcomer meets first: the year form of the
// first start, the batch header, the generator's name prompt and parameter
// form, the tax calculator's month form.
const std::vector<HelpText>& field_texts() {
  // Built once on first use, like menu_texts. Its entries give three values each, so the module
  // member keeps HelpText's default. Examples inside the texts, such as 2026 or 202701, are only
  // part of the help wording; no code here checks them.
  static const std::vector<HelpText> texts = {
      {"ROK", "Rok rachunkowy, cztery cyfry"_cp,
       "Rok, którego księgę się prowadzi, np. 2026. Rok zaczyna się zawsze\n"
       "w styczniu; rok późniejszy otwiera \"Koniec roku\"."_cp},
      {"MEMWAR", "Sposób wyświetlania kwot"_cp,
       "Wzorzec kwot na ekranach i wydrukach: 9 to cyfra, przecinek dzieli\n"
       "tysiące, kropka oddziela grosze, np. 99,999,999,999.99."_cp},
      {"MEMMM", "Miesiąc księgowania, dwie cyfry"_cp,
       "Miesiąc, do którego trafiają zapisywane paczki (01 do 12). Następny\n"
       "miesiąc otwiera \"Koniec miesiąca\". Bilans otwarcia wprowadza się\n"
       "w miesiącu poprzedzającym pierwsze zapisy."_cp},
      {"MEMMC", "Początek nowego roku obrachunkowego, RRRRMM"_cp,
       "Rok i miesiąc, od którego zaczyna się nowy rok księgi, np. 202701.\n"
       "Rok musi być większy od zamykanego. Formularz wraca, dopóki nie\n"
       "zostanie zatwierdzony: zamknięcie roku trwa już i potrzebuje roku."_cp},
      {"FK_MCK_SIE", "Miesiąc księgowania paczki"_cp,
       "Miesiąc, do którego paczka zostanie zapisana: bieżący miesiąc\n"
       "księgowania albo następny. Spacja lub Tab rozwija listę."_cp},
      {"FKP_NRPA", "Identyfikator paczki, do 8 znaków"_cp,
       "Nazwa paczki, np. ZAK11; pod nią paczka zostaje zachowana po zapisie\n"
       "do księgi. Litery A-Z bez polskich znaków, cyfry, _ i -, bez spacji\n"
       "i kropek."_cp},
      {"FK_NRDOW", "Numer dowodu PK"_cp,
       "Numer polecenia księgowania, np. Z/1; w księdze nie może się\n"
       "powtórzyć. Tab pokazuje dowody paczki; Ctrl+F9 zmienia numer później."_cp},
      {"FKP_DAT_K", "Data dowodu PK"_cp,
       "Data polecenia księgowania w postaci RRRR.MM.DD, w miesiącu\n"
       "księgowania paczki. Tab wpisuje ostatni dzień tego miesiąca."_cp},
      {"PK_NAZWA", "Nazwa nowego algorytmu, do 8 znaków"_cp,
       "Nazwa zbioru z algorytmem, bez rozszerzenia, np. FAKTURY. Bez\n"
       "kropek, spacji i znaków ścieżki; nazwa nie może już istnieć."_cp},
      {"PK_WEJ", "Zbiór z danymi do tworzenia dowodów PK"_cp,
       "Tabela DBF, z której rekordów algorytm tworzy pozycje paczki,\n"
       "np. faktury innego modułu. Musi istnieć."_cp},
      {"PK_WEJI", "Indeks zbioru wejściowego"_cp,
       "Zbiór NTX, w którego porządku czytany jest zbiór wejściowy;\n"
       "puste pole oznacza porządek rekordów."_cp},
      {"PK_MIES", "Pole z datą dokumentu"_cp,
       "Wyrażenie dające datę dokumentu rekordu wejściowego; według niej\n"
       "rekord trafia do miesiąca."_cp},
      {"PK_POLMC", "Pole na miesiąc księgowania"_cp,
       "Pole zbioru wejściowego, w którym zapisuje się miesiąc księgowania\n"
       "rekordów ujętych w paczce."_cp},
      {"PK_NOWE", "Tylko nowe pozycje: T lub N"_cp,
       "T: pomija rekordy, które mają już miesiąc księgowania (ujęte we\n"
       "wcześniejszej paczce); N: bierze wszystkie."_cp},
      {"PK_WYJ", "Paczka tworzona przez algorytm"_cp,
       "Zbiór DBF paczki, np. C:\\TQ\\DEMO\\KPR\\PACZKI\\PACZKA.DBF; paczkę\n"
       "zapisuje się potem do księgi jak wprowadzoną ręcznie."_cp},
      {"PK_KOMP", "Kompensacja: T lub N"_cp,
       "T: pozycje tej samej kolumny w dowodzie są sumowane w jedną."_cp},
      {"PK_POM", "Zbiór pomocniczy, jego indeks i relacja"_cp,
       "Do czterech tabel czytanych razem ze zbiorem wejściowym: zbiór DBF,\n"
       "jego indeks NTX i wyrażenie relacji do zbioru głównego."_cp},
      {"CMM", "Miesiąc wyliczenia podatku, dwie cyfry"_cp,
       "Miesiąc (01 do 12), do którego kalkulator sumuje przychody i koszty\n"
       "roku z księgi. Liczą się tylko paczki zapisane do księgi."_cp},
      {"LREMANENT", "Wyliczenie z remanentem"_cp,
       "Spacja włącza [X] lub wyłącza [ ] uwzględnienie remanentu\n"
       "w kosztach wyliczenia."_cp},
  };
  return texts;
}

// The generator's screens: the algorithm list, the line editor's command
// bar and form, the run's forms and the batch tools' forms.
const std::vector<HelpText>& generator_texts() {
  // The generator's topics, built once on first use. demo_help_texts appends them after the branch
  // register's texts, in the order listed, which is also the order the records go into the help
  // table.
  static const std::vector<HelpText> texts = {
      {"PK_WYBALG", "Wybór algorytmu tworzenia paczki PK"_cp,
       "Algorytmy (zbiory .ALG) w kolejności nazw. Enter wybiera wskazany,\n"
       "litera przechodzi do nazwy na nią, Esc wraca. W obsłudze algorytmów\n"
       "Ins lub Spacja zakłada nowy, a Del kasuje wskazany po potwierdzeniu."_cp},
      {"EW_PSZUKAJ", "Szukaj: pozycja algorytmu o podanym numerze"_cp,
       "Pyta o numer pozycji (\"Numer rekordu\") i pokazuje ją; gdy jej nie\n"
       "ma: \"Brak szukanego elementu\"."_cp},
      {"EW_PNASTEP", "Następna pozycja algorytmu"_cp, "Pokazuje pozycję o następnym numerze."_cp},
      {"EW_PPOPRZ", "Poprzednia pozycja algorytmu"_cp, "Pokazuje pozycję o poprzednim numerze."_cp},
      {"EW_PDOPISZ", "Dopisuje pozycję algorytmu"_cp,
       "Nowa pozycja: numer (proponowany następny co 10), poziom, warunki\n"
       "i wyrażenia wypełniające pola dekretu. PgDn zapisuje, Esc rezygnuje."_cp},
      {"EW_PAKTUAL", "Poprawia pokazaną pozycję algorytmu"_cp,
       "Formularz pozycji z jej wartościami; PgDn zapisuje, Esc rezygnuje\n"
       "ze zmian."_cp},
      {"EW_PKASUJ", "Kasuje pokazaną pozycję algorytmu"_cp, "Kasuje pozycję po potwierdzeniu."_cp},
      {"EW_PWYDRUK", "Wydruk algorytmu"_cp,
       "Drukuje parametry algorytmu i wszystkie jego pozycje przez menu\n"
       "wyjścia (ekran, drukarka, zbiór)."_cp},
      {"EW_PZAKON", "Kończy obsługę algorytmu"_cp,
       "Wraca do menu generatora; pozycje algorytmu dostają numery 10, 20,\n"
       "30... w swojej kolejności."_cp},
      {"R_LP", "Numer pozycji algorytmu"_cp,
       "Generator sprawdza pozycje od najmniejszego numeru. Numer nie może\n"
       "się powtórzyć; przy wyjściu numeracja jest porządkowana co 10."_cp},
      {"R_GRPOZ", "Poziom pozycji, cyfra 1-9"_cp,
       "Kolejne pozycje jednego poziomu tworzą dekrety jednego rekordu\n"
       "wejściowego: rekord bierze poziom pierwszej pozycji, której oba\n"
       "warunki są spełnione. Pole musi być wypełnione."_cp},
      {"PK_ZERO", "Dopuszczalne dekrety z zerową wartością"_cp,
       "Spacja przełącza [X] / [ ]; znacznik widać na wydruku algorytmu.\n"
       "Uwaga: generowanie pomija dekrety o wartości 0 w każdym przypadku."_cp},
      {"R_WAR1", "Warunek 1: wyrażenie logiczne, puste - zawsze"_cp,
       "Wyrażenie na polach zbioru wejściowego dające .T. lub .F., np.\n"
       "KWOTA > 0. Pozycja tworzy dekret, gdy spełnione są oba warunki;\n"
       "puste pole to warunek zawsze spełniony."_cp},
      {"R_WAR2", "Warunek 2: wyrażenie logiczne, puste - zawsze"_cp,
       "Drugi warunek pozycji, np. !EMPTY(KLIENT); dekret powstaje, gdy\n"
       "spełnione są oba. Puste pole to warunek zawsze spełniony."_cp},
      {"R_A2", "Nr PK: wyrażenie znakowe"_cp,
       "Numer polecenia księgowania (dowodu PK) dekretu, np. TRIM(NR).\n"
       "Pusty numer zapisuje się jako gwiazdki."_cp},
      {"R_A3", "Dowód księgowy: wyrażenie znakowe"_cp,
       "Numer dowodu źródłowego dekretu, np. NR (numer faktury)."_cp},
      {"R_A4", "Kolumna: wyrażenie znakowe"_cp,
       "Kod kolumny księgi, np. '07000'; znaki, które nie są cyframi,\n"
       "stają się zerami."_cp},
      {"R_A5", "Wartość: wyrażenie liczbowe"_cp,
       "Kwota dekretu, np. KWOTA; zaokrąglana do groszy. Dekret o wartości\n"
       "0 jest pomijany."_cp},
      {"PK_DATA", "Data: wyrażenie daty albo opcja #DATA_..."_cp,
       "Wyrażenie dające datę, np. DATA, albo opcja: #DATA_AKT - data\n"
       "generowania, #DATA_OST - ostatni dzień miesiąca księgowego, #DATA= -\n"
       "data podana przy generowaniu. Tab pokazuje listę opcji. Pusta data\n"
       "PK oznacza #DATA_OST."_cp},
      {"R_A6", "Opis zdarzenia: wyrażenie znakowe"_cp,
       "Opis zdarzenia gospodarczego dekretu, np. OPIS."_cp},
      {"R_A7", "Klient: wyrażenie znakowe"_cp,
       "Symbol kontrahenta z kartoteki klientów, np. KLIENT; może być pusty."_cp},
      {"R_A8", "Uwagi: wyrażenie znakowe"_cp, "Uwagi dekretu, np. ''; mogą być puste."_cp},
      {"R_A12", "Nazwa kolumny: wyrażenie znakowe"_cp,
       "Nazwa kolumny dla kodu, którego nie ma jeszcze w rejestrze kolumn\n"
       "(dopisywanego przy zapisie paczki do księgi)."_cp},
      {"PKKGET0", "Numer szukanej pozycji algorytmu"_cp,
       "Numer pozycji (\"Numer rekordu\"); Enter szuka, Esc rezygnuje."_cp},
      {"PK_MCDOK", "Miesiąc dokumentów wejściowych, RRMM"_cp,
       "Rok i miesiąc dokumentów do przetworzenia, np. 2612 dla grudnia\n"
       "2026: brane są rekordy, których data dokumentu wypada w nim."_cp},
      {"PK_DATAOD", "Pierwszy dzień dokumentów wejściowych"_cp,
       "Rekordy wejściowe z datą dokumentu od tego dnia trafią do paczki."_cp},
      {"PK_DATADO", "Ostatni dzień dokumentów wejściowych"_cp,
       "Rekordy wejściowe z datą dokumentu do tego dnia trafią do paczki."_cp},
      {"PK_DATAPRZ", "Data przetwarzania dla opcji #DATA="_cp,
       "Data wpisywana w pola algorytmu z opcją #DATA=; podaje się ją raz\n"
       "na generowanie. Esc przerywa generowanie."_cp},
      {"PK_NOWYWYJ", "Nowa nazwa zbioru wyjściowego"_cp,
       "Zbiór DBF, do którego trafi paczka zamiast istniejącego, np.\n"
       "C:\\TQ\\DEMO\\KPR\\PACZKI\\PACZKA2.DBF."_cp},
      {"PK_KOMPWE", "Paczka do kompensacji"_cp,
       "Zbiór DBF paczki: dekrety o tym samym numerze PK, dowodzie, kolumnie,\n"
       "stronie i opisie zostaną zsumowane w jeden."_cp},
      {"PK_KOMPWY", "Paczka po kompensacji"_cp,
       "Zbiór DBF, do którego trafi skompensowana paczka (domyślnie\n"
       "PACZKA.DBF); istniejący program każe najpierw skasować."_cp},
      {"PK_KOPWE", "Zbiór do skopiowania"_cp, "Istniejący zbiór DBF paczki, z którego powstanie kopia."_cp},
      {"PK_KOPWY", "Kopia zbioru"_cp,
       "Nazwa zbioru DBF kopii; musi być inna niż nazwa zbioru wejściowego."_cp},
      {"PK_KASNAZ", "Zbiór paczki do skasowania"_cp,
       "Istniejący zbiór DBF do skasowania razem z jego indeksami; program\n"
       "pyta o potwierdzenie."_cp},
  };
  return texts;
}

// The fields of the batch line form (and of the current month's line
// form, which shares them) and of the batch search.
const std::vector<HelpText>& batch_line_texts() {
  // Built once on first use. Its topics are appended to the help table as given. Nothing here
  // checks them against the other groups, so a topic that also appears in another group would
  // simply give a second record.
  static const std::vector<HelpText> texts = {
      {"FKP_NRPOZ", "Numer pozycji w dowodzie PK"_cp,
       "Liczba porządkowa pozycji w dowodzie, większa od zera; nowa pozycja\n"
       "dostaje następny wolny numer."_cp},
      {"FKP_KONTO", "Kolumna księgi, np. 07001"_cp,
       "Kod kolumny księgi, do której trafi kwota: dwie cyfry kolumny\n"
       "(07 sprzedaż, 10 zakup towarów, 13 pozostałe wydatki...) i cyfry kodu.\n"
       "Kod musi istnieć w \"Kolumnach księgi\"; Tab pokazuje listę kodów."_cp},
      {"FKP_WAR", "Kwota pozycji"_cp,
       "Kwota w złotych z groszami (kropka lub przecinek przechodzi do groszy).\n"
       "Zero jest przyjmowane tylko wtedy, gdy parametry na nie pozwalają."_cp},
      {"FKP_KLIENT", "Symbol kontrahenta z Kartoteki Klientów"_cp,
       "Symbol kontrahenta operacji; może zostać pusty. Tab pokazuje listę\n"
       "kontrahentów; symbolu spoza kartoteki program proponuje dopisanie\n"
       "kontrahenta (\"Dopisanie\") albo go nie przyjmuje."_cp},
      {"FKP_DAT_OP", "Data operacji, RRRR.MM.DD"_cp,
       "Data zdarzenia gospodarczego w postaci RRRR.MM.DD, w miesiącu\n"
       "księgowania paczki. Puste pole i Tab wpisują datę domyślną miesiąca."_cp},
      {"FKP_IDENT", "Numer dowodu źródłowego"_cp,
       "Numer faktury, rachunku lub innego dowodu, na którego podstawie\n"
       "powstała pozycja, np. FV/12/2026."_cp},
      {"FKP_TRESC", "Opis zdarzenia gospodarczego"_cp,
       "Krótki opis operacji, np. \"Sprzedaż towarów\"; drukuje się w księdze."_cp},
      {"FKP_UWAGI", "Uwagi do pozycji"_cp, "Dowolna uwaga do pozycji; drukuje się w kolumnie uwag księgi."_cp},
      {"FK_KONTO", "Szukana kolumna księgi"_cp,
       "Kod kolumny szukanej pozycji paczki; Tab pokazuje listę kodów.\n"
       "Puste pole nie ogranicza szukania."_cp},
      {"FK_SFAKT", "Szukany dowód źródłowy"_cp,
       "Numer dowodu źródłowego szukanej pozycji (lub jego początek); puste\n"
       "pole nie ogranicza szukania."_cp},
  };
  return texts;
}

// The customer card (the customer register's "Dopisz" and "Aktualizuj"),
// shared by every module that keeps customers: common texts.
const std::vector<HelpText>& customer_card_texts() {
  // Every entry here gives a fourth value, 0, for HelpText's module member. write_help_texts
  // stores that value in the SYSTEM field, unlike the three-value groups, which leave the member
  // at its default.
  static const std::vector<HelpText> texts = {
      {"KLKLIENT", "Symbol kontrahenta"_cp,
       "Krótki symbol, pod którym kontrahenta wybiera się w paczkach i\n"
       "wydrukach, np. KOWALSKI. Nie może być pusty ani się powtórzyć."_cp, 0},
      {"KLDOSTAWCA", "Kontrahent jest dostawcą"_cp, "Spacja włącza [X] lub wyłącza [ ] oznaczenie dostawcy."_cp, 0},
      {"KLODBIORCA", "Kontrahent jest odbiorcą"_cp, "Spacja włącza [X] lub wyłącza [ ] oznaczenie odbiorcy."_cp, 0},
      {"KLRODZAJ", "Rodzaj kontrahenta"_cp,
       "Rodzaj z tabeli rodzajów kontrahentów; Spacja lub Tab rozwija listę."_cp, 0},
      {"KLNIP", "Numer NIP"_cp,
       "Numer identyfikacji podatkowej, np. 123-456-32-18; program sprawdza\n"
       "cyfrę kontrolną i czy numer nie należy już do innego kontrahenta."_cp, 0},
      {"KLBRANZA", "Branża kontrahenta"_cp, "Symbol branży z tabeli branż; Tab pokazuje listę."_cp, 0},
      {"KLCENTRALA", "Symbol centrali"_cp,
       "Symbol kontrahenta, który jest centralą tego oddziału; może zostać\n"
       "pusty. Tab pokazuje listę kontrahentów."_cp, 0},
      {"KLNAZWA1", "Nazwa kontrahenta, pierwszy wiersz"_cp,
       "Pełna nazwa kontrahenta, jak na fakturze; ciąg dalszy w dwóch\n"
       "następnych wierszach."_cp, 0},
      {"KLNAZWA2", "Nazwa kontrahenta, drugi wiersz"_cp, "Ciąg dalszy nazwy kontrahenta; może zostać pusty."_cp, 0},
      {"KLNAZWA3", "Nazwa kontrahenta, trzeci wiersz"_cp, "Ciąg dalszy nazwy kontrahenta; może zostać pusty."_cp, 0},
      {"KLKODPOCZT", "Kod pocztowy, np. 00-950"_cp,
       "Kod pocztowy adresu; znany kod wpisuje miasto. Tab pokazuje\n"
       "tabelę kodów pocztowych."_cp, 0},
      {"KLMIASTO", "Miasto"_cp, "Miejscowość adresu kontrahenta."_cp, 0},
      {"KLULICA", "Ulica i numer"_cp, "Ulica z numerem domu i lokalu."_cp, 0},
      {"KLGMINA", "Gmina"_cp, "Gmina adresu kontrahenta; może zostać pusta."_cp, 0},
      {"KLPOWIAT", "Powiat"_cp, "Powiat adresu kontrahenta; może zostać pusty."_cp, 0},
      {"KLWOJEW", "Województwo"_cp, "Województwo adresu kontrahenta; Tab pokazuje listę województw."_cp, 0},
      {"UE_KRAJ", "Kod kraju, np. PL"_cp,
       "Dwuliterowy kod kraju z tabeli krajów; znany kod wpisuje nazwę kraju.\n"
       "Tab pokazuje listę."_cp, 0},
      {"KLKRAJ", "Nazwa kraju"_cp, "Nazwa kraju kontrahenta."_cp, 0},
      {"KLTELEFON", "Telefony"_cp, "Numery telefonów kontrahenta."_cp, 0},
      {"KLTFAX", "Faks"_cp, "Numer faksu kontrahenta."_cp, 0},
      {"KLTELEX", "Adres e-mail"_cp, "Adres poczty elektronicznej, np. biuro@firma.pl; program sprawdza jego postać."_cp,
       0},
      {"KLWWW", "Strona WWW"_cp, "Adres strony internetowej kontrahenta."_cp, 0},
      {"KLKONTO", "Nazwa banku"_cp, "Bank, w którym kontrahent ma rachunek."_cp, 0},
      {"KLNRRACHBANK", "Numer rachunku bankowego"_cp, "Numer rachunku kontrahenta (26 cyfr)."_cp, 0},
      {"KLPESEL", "Numer PESEL"_cp, "PESEL kontrahenta będącego osobą fizyczną."_cp, 0},
      {"KLREGON", "Numer REGON"_cp, "Numer REGON kontrahenta."_cp, 0},
      {"KLILN", "Numer ILN"_cp, "Międzynarodowy numer lokalizacyjny (ILN/GLN), same cyfry."_cp, 0},
      {"KLNUMER_K", "Konto księgowe kontrahenta"_cp,
       "Numer konta kontrahenta w księgowości; puste pole program wypełnia\n"
       "przy zapisie. Numer nie może się powtórzyć."_cp, 0},
      {"KLROZRACH", "Kontrahent w rozrachunkach"_cp,
       "Spacja włącza [X] lub wyłącza [ ] prowadzenie rozrachunków z kontrahentem."_cp, 0},
      {"KLBEZFAK", "Faktury kontrahenta"_cp, "Spacja włącza [X] lub wyłącza [ ] wystawianie kontrahentowi faktur."_cp, 0},
      {"KLCENANAWZ", "Cena na WZ"_cp, "Spacja włącza [X] lub wyłącza [ ] drukowanie cen na dowodach WZ."_cp, 0},
      {"KLZGODA", "Zgoda kontrahenta"_cp,
       "Spacja włącza [X] lub wyłącza [ ] zgodę kontrahenta na przetwarzanie danych."_cp, 0},
      {"KLREKLAM", "Ilość reklamacji"_cp, "Liczba reklamacji kontrahenta, do 9999."_cp, 0},
      {"KLWALUTA", "Waluta rozliczeń"_cp, "Waluta z tabeli walut; Spacja lub Tab rozwija listę."_cp, 0},
      {"KLUWAGI", "Uwagi o kontrahencie"_cp, "Dowolna uwaga o kontrahencie."_cp, 0},
      {"DOD", "Znacznik dodatkowy"_cp, "Jeden znak do własnego podziału kontrahentów; może zostać pusty."_cp, 0},
      {"KLOSWODB", "Oświadczenie odbiorcy"_cp,
       "Spacja włącza [X] lub wyłącza [ ] oświadczenie; wyłączenie czyści daty."_cp, 0},
      {"KLOSWDATA", "Oświadczenie od dnia"_cp, "Data początku oświadczenia; Tab wpisuje dzisiejszą."_cp, 0},
      {"KLOSWDATADO", "Oświadczenie do dnia"_cp, "Data końca oświadczenia; Tab wpisuje dzisiejszą."_cp, 0},
      {"KLPFRON", "Odliczenie PFRON"_cp,
       "Spacja włącza [X] lub wyłącza [ ] odliczenie; wyłączenie czyści daty."_cp, 0},
      {"KLPFRDATA", "Odliczenie PFRON od dnia"_cp, "Data początku odliczenia; Tab wpisuje dzisiejszą."_cp, 0},
      {"KLPFRDATADO", "Odliczenie PFRON do dnia"_cp, "Data końca odliczenia; Tab wpisuje dzisiejszą."_cp, 0},
      {"KLPCHRON", "Zakład pracy chronionej"_cp, "Spacja włącza [X] lub wyłącza [ ] oznaczenie."_cp, 0},
      {"KLUWAGISK", "Notatki"_cp, "Dowolne notatki o kontrahencie."_cp, 0},
  };
  return texts;
}

// The branch form "Podaj parametry oddziału:", the backup dialog and the
// buttons every dialog has: common texts.
const std::vector<HelpText>& dialog_texts() {
  // Like the customer card, each entry sets the module member to 0 explicitly. The group is
  // appended after the customer card texts and before the parameter texts.
  static const std::vector<HelpText> texts = {
      {"ODD_IDENT", "Identyfikator oddziału"_cp,
       "Krótki kod oddziału, np. DEMO; nie może być pusty ani się powtórzyć."_cp, 0},
      {"ODD_KATAL", "Główny katalog oddziału"_cp,
       "Katalog danych oddziału, np. \\TQ\\DEMO\\; puste pole wpisuje \\TQ\\\n"
       "i identyfikator. Brakujący katalog program zakłada."_cp, 0},
      {"ODD_NAZWA", "Nazwa firmy"_cp,
       "Nazwa firmy oddziału; nie może być pusta. Trzy wiersze nazwy stoją\n"
       "w nagłówku każdego wydruku: tu nazwa, w dwóch następnych adres."_cp, 0},
      {"ODD_ADRES", "Dalszy wiersz nagłówka: adres"_cp,
       "Ulica, kod pocztowy i miasto firmy, jak mają stać pod nazwą\n"
       "w nagłówku wydruków."_cp, 0},
      {"ODD_MIASTO", "Miasto firmy"_cp, "Miejscowość siedziby firmy."_cp, 0},
      {"ODD_KODPOC", "Kod pocztowy firmy"_cp, "Kod pocztowy siedziby, np. 00-950."_cp, 0},
      {"ODD_ULICA", "Ulica firmy"_cp, "Ulica z numerem siedziby firmy."_cp, 0},
      {"ODD_TEL", "Telefon firmy"_cp, "Numer telefonu firmy."_cp, 0},
      {"ODD_FAX", "Faks firmy"_cp, "Numer faksu firmy."_cp, 0},
      {"ODD_NIP", "NIP firmy"_cp, "Numer identyfikacji podatkowej firmy."_cp, 0},
      {"ODD_REGON", "REGON firmy"_cp, "Numer REGON firmy."_cp, 0},
      {"ODD_NAGLOW", "Nagłówek formularzy firmy"_cp,
       "Otwiera wiersze nagłówka formularzy; \"Pobierz nazwę\" wpisuje je\n"
       "z nazwy, adresu, NIP i REGON oddziału."_cp, 0},
      {"__ARCFNAME", "Nazwa zbiorów archiwum"_cp,
       "Nazwa, pod którą archiwum trafia na napęd: zbiory NAZWA.000 (spis),\n"
       "NAZWA.001, NAZWA.002... Litery A-Z, cyfry i znak _, do 8 znaków."_cp, 0},
      {"__ARCFDESC", "Opis archiwum"_cp,
       "Dowolny opis, np. \"Koniec listopada 2026\"; odtwarzanie pokazuje go\n"
       "przy wyborze archiwum."_cp, 0},
      {"__ARCDRIVE", "Napęd, na który trafia archiwum"_cp,
       "Enter lub Spacja rozwija listę napędów z wolnym miejscem. Gdy napęd\n"
       "się zapełni, program pyta o następny."_cp, 0},
      {"__ARCPACKI", "Kompresja archiwum"_cp,
       "\"Brak\": zbiory bez zmian; \"Szybka\": zbiory ściśnięte, archiwum\n"
       "mniejsze. Spacja rozwija listę."_cp, 0},
      {"__ARCMCHGR", "Wybór grup danych do archiwacji"_cp,
       "Spacja zaznacza lub odznacza grupę danych. Enter archiwizuje grupy\n"
       "zaznaczone (gdy żadnej nie zaznaczono: wskazaną kursorem); Esc\n"
       "wraca do pytania \"Całość\" / \"Wybrane grupy danych\"."_cp, 0},
      {"__GETDRIVE", "Wybór napędu"_cp,
       "Strzałki wskazują napęd, Enter go wybiera, Esc rezygnuje.\n"
       "\"Nie gotowy!\" stoi przy napędzie, którego nie można użyć."_cp, 0},
      {"__RESFNAME", "Wybór archiwum do odtworzenia"_cp,
       "Archiwa zapisane na wybranym napędzie (ich zbiory .000, spisy\n"
       "archiwów) z datą utworzenia. Enter odczytuje spis archiwum, Esc\n"
       "wraca do wyboru napędu."_cp, 0},
      {"__RESMCHGR", "Wybór zestawu lub grup danych do odtworzenia"_cp,
       "Lista zestawów danych archiwum (Enter wybiera zestaw) albo jego grup\n"
       "danych: Spacja zaznacza grupę, Enter odtwarza zaznaczone. Grupy bez\n"
       "znaku wyboru nie ma w tym zestawie. Esc rezygnuje z odtwarzania."_cp, 0},
      {"__RESBRAKI", "Zbiory, których nie ma w archiwum"_cp,
       "Zbiory wybranych grup danych, które nie zostały zaarchiwowane.\n"
       "Po zamknięciu listy program pyta, czy mimo to odtwarzać."_cp, 0},
      {"__RESGPATH", "Katalog, do którego trafią zbiory grupy"_cp,
       "Katalog danych grupy, np. C:\\TQ\\DEMO\\KPR\\; musi istnieć lub dać się\n"
       "założyć i przyjąć zapis. Końcowy \\ program dodaje sam. OK przyjmuje\n"
       "katalog, Esc wraca do pytania."_cp, 0},
      {"__OK", "Zatwierdzenie formularza"_cp, "Enter lub Spacja zatwierdza formularz, jak PgDn."_cp, 0},
      {"__PRZERWIJ", "Rezygnacja z formularza"_cp, "Enter lub Spacja zamyka formularz bez zmian, jak Esc."_cp, 0},
  };
  return texts;
}

// The ledger's parameter forms: "Parametry związane z dowodami PK" and
// "Parametry wydruku księgi".
const std::vector<HelpText>& parameter_texts() {
  // Three values per entry, so the module member keeps its default. The width ranges stated in the
  // texts (10 to 25, 13 to 60 and so on) are wording only; no code in this file checks them.
  static const std::vector<HelpText> texts = {
      {"PS_RENAM", "Zachowanie kopii dowodów PK"_cp,
       "[X]: paczka zapisana do księgi zostaje w katalogu paczek pod swoim\n"
       "identyfikatorem (np. ZAK11.DBF); [ ]: jest kasowana. Spacja przełącza."_cp},
      {"PS_KSO", "Kontrola kolumn w definicji kolumn"_cp,
       "[X]: kod kolumny pozycji musi istnieć w definicji kolumn księgi.\n"
       "Spacja przełącza."_cp},
      {"PS_POWT", "Przepisywanie poprzedniej pozycji"_cp,
       "[X]: nowa pozycja dowodu dostaje kontrahenta, datę i opis poprzedniej.\n"
       "Spacja przełącza."_cp},
      {"PS_0DEK", "Dozwolone zerowe dekrety"_cp,
       "[X]: pozycja może mieć kwotę 0; [ ]: kwota musi być różna od zera.\n"
       "Spacja przełącza."_cp},
      {"PS_TYPE", "Układ pozycji na ekranie dowodów"_cp,
       "Co widać w wierszu pozycji paczki: opis zdarzenia albo datę i dowód\n"
       "księgowy; reszta stoi pod listą. Spacja wybiera."_cp},
      {"MEMLWD", "Liczba wierszy jednej pozycji księgi"_cp,
       "Ile wierszy wydruku księgi zajmuje jeden zapis: jeden, dwa albo trzy\n"
       "(dłuższe opisy i adresy mieszczą się w kolejnych). Spacja wybiera."_cp},
      {"MEMDLFW", "Szerokość kolumny numeru dowodu"_cp, "Liczba znaków numeru dowodu na wydruku księgi, od 10 do 25."_cp},
      {"MEMDLTW", "Szerokość kolumny opisu zdarzenia"_cp,
       "Liczba znaków opisu zdarzenia na wydruku księgi, od 13 do 60."_cp},
      {"MEMDLKW", "Szerokość kolumny nazwy kontrahenta"_cp,
       "Liczba znaków nazwy kontrahenta na wydruku księgi, od 15 do 105."_cp},
      {"MEMDLAW", "Szerokość kolumny adresu kontrahenta"_cp,
       "Liczba znaków adresu kontrahenta na wydruku księgi, od 10 do 80."_cp},
      {"MEMDL16", "Szerokość kolumny inwestycji"_cp, "Liczba znaków kolumny inwestycji na wydruku księgi, od 5 do 60."_cp},
      {"MEMDLUW", "Szerokość kolumny uwag"_cp,
       "Liczba znaków kolumny uwag na wydruku księgi, do 60; co najmniej\n"
       "tyle, ile ma wzorzec kwot (uwagi pokazują kwotę remanentu)."_cp},
      {"MEMZERA", "Drukowanie zer w księdze"_cp, "[X]: puste kwoty drukują się jako 0.00; [ ]: zostają puste."_cp},
      {"MEMFILLCHR", "Znaki rozdzielające w księdze"_cp, "[X]: kolumny wydruku księgi rozdzielają pionowe kreski."_cp},
      {"MEMCONT", "Ciągła numeracja stron księgi"_cp,
       "[X]: wydruk księgi numeruje strony dalej od ostatniego numeru;\n"
       "[ ]: każdy wydruk zaczyna od strony 1."_cp},
      {"MEMLASTPAG", "Ostatni numer strony w księdze"_cp,
       "Numer ostatniej wydrukowanej strony księgi; następny wydruk zaczyna\n"
       "od kolejnej. Tylko przy ciągłej numeracji stron."_cp},
  };
  return texts;
}

// The commands of a screen's command bar, in the bar's order: hint line and
// text.
struct Command {
  // Both members are views and own nothing: they point at the literals of kCommands and
  // kCustomerSearch, which live for the whole program. The HelpText records built from them in
  // demo_help_texts copy only the views.
  std::string_view hint, text;
};
// Indexed by command-bar column. demo_help_texts gives column i of every bar kCommands[i], so the
// order here must match the order of command_bar_topics. For example, "EW_KDOPISZ" at column 3
// gets "Dopisz". Because the array is constexpr, every _cp literal in it must be a constant
// expression that a std::string_view can hold.
constexpr std::array<Command, 10> kCommands = {{
    {"Szukaj", "Szuka wiersza według wpisanego początku klucza."_cp},
    {"Następny"_cp, "Przechodzi do następnego wiersza."_cp},
    {"Poprzedni", "Przechodzi do poprzedniego wiersza."_cp},
    {"Dopisz", "Dopisuje nowy wiersz; Esc rezygnuje z dopisywania."},
    {"Aktualizuj", "Poprawia bieżący wiersz; Esc rezygnuje ze zmian."_cp},
    {"Kasuj", "Kasuje bieżący wiersz po potwierdzeniu."_cp},
    {"Różne"_cp, "Grupa, filtr lub porządek wierszy."_cp},
    {"Wydrukuj", "Drukuje zawartość ekranu przez menu wyjścia."_cp},
    {"F-spec", "Funkcje specjalne ekranu i ich klawisze."},
    {"Zakończ"_cp, "Zamyka ekran."},
}};

// The command-bar topics of the screens, in the bar's order ("" where the
// bar has no topic there).
const std::vector<std::array<std::string_view, 10>>& command_bar_topics() {
  // Ten bars of ten columns, matching kCommands. A column left "" (or not given, which leaves an
  // empty view) yields no record. The second bar therefore yields a single record, "EW_KZAKON",
  // with the "Zakończ" hint and text. Only the exact topic "KL_SZUKAJ" is swapped for
  // kCustomerSearch; "_E_SZUKAJ" and "_L_SZUKAJ" keep the generic "Szukaj".
  static const std::vector<std::array<std::string_view, 10>> bars = {
      {"EW_KSZUK", "EW_KNAST", "EW_KPOPRZ", "EW_KDOPISZ", "EW_KAKTUAL", "EW_KKASUJ", "", "EW_KWYDRUK", "EW_FSPEC",
       "EW_KZAKONC"},
      {"", "", "", "", "", "", "", "", "", "EW_KZAKON"},
      {"EW_MSZUKAJ", "EW_MNASTEP", "EW_MPOPRZ", "EW_MDOPISZ", "EW_MAKTUAL", "EW_MKASUJ", "EW_MROZNE", "EW_MWYDRUK",
       "EW_SPECYF", "EW_MZAKON"},
      {"EWO_SZUKAJ", "EWO_NASTEP", "EWO_POPRZED", "EWO_DOPISZ", "EWO_AKTUALIZUJ", "EWO_KASUJ", "EWO_GRUPA",
       "EWO_WYDRUK", "EWO_KAS_RR", "EWO_ZAKONCZ"},
      {"EWD_SZUKAJ", "EWD_NASTEP", "EWD_POPRZED", "EWD_DOPISZ", "EWD_AKTUAL", "EWD_KASUJ", "EWD_ROZNE", "EWD_WYDRUK",
       "EWD_KAS_RR", "EWD_ZAKONCZ"},
      {"EWKS_SZUKAJ", "EWKS_NASTEP", "EWKS_POPRZED", "EWKS_DOPISZ", "EWKS_AKTUAL", "EWKS_KASUJ", "EWKS_ROZNE",
       "EWKS_WYDRUK", "EWKS_KAS_RR", "EWKS_ZAKONCZ"},
      {"EWBO_SZUKAJ", "EWBO_NASTEP", "EWBO_POPRZED", "EWBO_DOPISZ", "EWBO_AKTUAL", "EWBO_KASUJ", "EWBO_ROZNE",
       "EWBO_WYDRUK", "EWBO_KAS_RR", "EWBO_ZAKONCZ"},
      // The customer register, its code tables, and a list register that
      // names no topics of its own.
      {"KL_SZUKAJ", "KL_NASTĘPN"_cp, "KL_POPRZED", "KL_DOPISZ", "KL_AKTUALI", "KL_KASUJ", "KL_GRUPA", "KL_WYDRUKU",
       "KL_F-SPEC", "KL_ZAKOŃCZ"_cp},
      {"_E_SZUKAJ", "_E_NASTEPN", "_E_POPRZED", "_E_DOPISZ", "_E_AKTUALI", "_E_KASUJ", "_E_GRUPA", "_E_WYDRUKUJ",
       "_E_F-SPEC", "_E_ZAKONCZ"},
      {"_L_SZUKAJ", "_L_NASTĘPN"_cp, "_L_POPRZED", "_L_DOPISZ", "_L_AKTUALI", "_L_KASUJ", "_L_GRUPA", "_L_WYDRUKU",
       "_L_F-SPEC", "_L_ZAKOŃCZ"_cp},
  };
  // Like the text groups, the bars are a static built on first call, and only a reference to it is
  // handed out.
  return bars;
}

}  // namespace

// The customer register searches through its dialog of several fields,
// not by a key typed at the list.
constexpr Command kCustomerSearch = {
    "Szukaj: okno parametrów wyszukiwania"_cp,
    "Otwiera okno \"Podaj parametry wyszukiwania.\": wpisz w wybrane pola\n"
    "(klient, miasto, NIP, konto, część nazwy, rodzaj klienta...) szukane\n"
    "wartości i wybierz porządek; OK pokazuje pasujących kontrahentów,\n"
    "Esc rezygnuje."_cp};

// The branch register of the data-set administration, which the launcher
// opens ("F Firma i zestawy danych") as well as the modules: common texts.
const std::vector<HelpText>& branch_register_texts() {
  // Built once on first use, each entry with module 0. demo_help_texts places these right after
  // field_texts and ahead of the generator's texts.
  static const std::vector<HelpText> texts = {
      {"ODD_SKLAD", "Składowe: zestawy danych oddziału"_cp,
       "Otwiera listę zestawów danych bieżącego oddziału; tam ich grupy\n"
       "danych i katalogi."_cp, 0},
      {"ODD_WERYF", "Weryfikacja zestawów danych"_cp,
       "Sprawdza wszystkie zestawy danych, ich grupy danych i zbiory;\n"
       "pozycje wymagające poprawy oznacza znakiem !."_cp, 0},
      {"ODD_RAPORT", "Raporty o oddziałach i zestawach danych"_cp,
       "Drukuje lub pokazuje zestawy danych oddziału albo wszystkie,\n"
       "nieprzyporządkowane grupy danych i zawartość grup danych."_cp, 0},
      {"ODD_DOPISZ", "Dopisuje nowy oddział"_cp,
       "Formularz \"Podaj parametry oddziału:\": identyfikator, główny katalog,\n"
       "nazwa firmy, adres, NIP i nagłówek wydruków; potem można od razu\n"
       "stworzyć zestaw danych oddziału."_cp, 0},
      {"ODD_AKTUAL", "Poprawia dane oddziału: nazwę, adres, NIP, nagłówek"_cp,
       "Formularz \"Podaj parametry oddziału:\". Nazwa i adres firmy trafiają\n"
       "do nagłówków wydruków (\"Aktualizuj nagłówek formularza\"); PgDn\n"
       "zapisuje, Esc rezygnuje ze zmian."_cp, 0},
      {"ODD_KASUJ", "Kasuje oddział po potwierdzeniu"_cp,
       "Kasuje ostatni oddział o danym identyfikatorze razem z jego zestawami\n"
       "danych; zbiory na dysku zostają."_cp, 0},
      {"ODD_ZAKONC", "Zamyka listę oddziałów"_cp, "Wraca do menu."_cp, 0},
  };
  return texts;
}

// Returns a fresh vector on each call, in a fixed order: the menu items, then the form fields, the
// branch register, the generator, the batch lines, the customer card, the dialogs and the
// parameters. The command-bar records come last, bar by bar and column by column. Nothing is
// merged or deduplicated, so a topic listed twice becomes two records.
std::vector<HelpText> demo_help_texts() {
  // Copies the static menu list, so the appends below never touch the shared static vectors.
  std::vector<HelpText> all = menu_texts();
  // Both calls return the same static object, so begin and end form one valid range. A function
  // returning by value would hand back iterators into two different temporaries.
  all.insert(all.end(), field_texts().begin(), field_texts().end());
  all.insert(all.end(), branch_register_texts().begin(), branch_register_texts().end());
  // The braced list holds pointers to the static vectors, so auto* deduces a pointer to a const
  // vector and nothing is copied until insert runs.
  for (const auto* group :
       {&generator_texts(), &batch_line_texts(), &customer_card_texts(), &dialog_texts(), &parameter_texts()})
    all.insert(all.end(), group->begin(), group->end());
  // Each bar is walked by column index, because the index selects both the topic and the kCommands
  // entry at the same position.
  for (const auto& bar : command_bar_topics())
    for (size_t i = 0; i < bar.size(); ++i) {
      // An empty view marks a column the screen names no topic for. Skipping it keeps records with
      // a blank topic out of the table.
      if (bar[i].empty()) continue;
      // kCustomerSearch replaces only the search column of the customer register. Every other
      // topic in that bar, for example "KL_KASUJ" at column 5, still gets kCommands[5], "Kasuj".
      const Command& c = bar[i] == "KL_SZUKAJ" ? kCustomerSearch : kCommands[i];
      // Only topic, hint and text are given, so module keeps HelpText's default, as in the
      // three-value groups.
      all.push_back({bar[i], c.hint, c.text});
    }
  // A local returned by value, so it is moved or built in place rather than copied.
  return all;
}


// Answers false in two cases. When create fails, it returns at once and leaves error as the caller
// passed it. When an append fails, it sets error and stops, and the records already written have
// each been through commit. Answers true once every record of demo_help_texts has been appended.
bool write_help_texts(const std::function<bool(int)>& create, std::string& error) {
  if (!create(kHelpTable)) return false;
  // The area that create left current. All appends and puts below go to it, so create must have
  // opened the help table there before answering true.
  table::Area& a = table::current();
  // demo_help_texts is called once and its vector lives as a temporary for the whole loop, so h
  // stays valid while its record is filled in.
  for (const HelpText& h : demo_help_texts()) {
    // append_blank adds an empty record for the four fields to go into. If it fails, nothing of
    // this entry has been written yet.
    if (!a.append_blank()) {
      error = "cannot append to the help texts";
      return false;
    }
    std::string text;
    // Each '\n' becomes "\r\n" and every other character is copied unchanged. For example, a
    // two-line text "A\nB" is stored as "A\r\nB".
    for (char c : h.text) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The topic is stored as help_topic_key makes it, not as it is spelled in the lists above.
    a.put("POLE", Value(help_topic_key(h.topic)));
    // The module value is stored in SYSTEM: 0 for the groups that set it, and HelpText's default
    // for the rest.
    a.put("SYSTEM", Value::num(h.module, 0, 2));
    a.put("LINIA", Value(std::string(h.hint)));
    a.put("TEKST", Value(text));
    // Commits each record once all four fields are in, before the next append, so a later failure
    // does not undo it.
    a.commit();
  }
  // Reached also when demo_help_texts gives no entries; the table has then been created and left
  // empty.
  return true;
}

}  // namespace kpr::demo
