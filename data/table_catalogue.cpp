#include "data/table_catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <string>
#include <vector>

#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"

namespace kpr {

namespace {

const char* const kBuiltIn = "";

// One line of the family's list of table ids. Index file names are joined
// by "|"; a null directory variable means none, "" an empty one.
struct FamilyTable {
  int id;
  const char* alias;
  const char* file;
  const char* memo;
  const char* indexes;
  const char* type;
  const char* dir_var;
  const char* default_dir;
  const char* entry;  // kBuiltIn or the provider's name
};

const FamilyTable kFamilyTables[] = {
    {1, "VANTHELP", "VANTHELP.DBF", nullptr, "VANTHELP.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {2, "VANTHELP", "VANTHELP.DBF", nullptr, "VANTHELP.NTX|VANTHEL2.NTX|VANTHEL3.NTX|VANTHEL4.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {3, "UZ", "UZYTK.DBF", nullptr, "UZYTKA.NTX|UZYTKID.NTX|UZYTKALL.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {4, "UZP", "UZYTKP.DBF", nullptr, "UZYTKP.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {5, "SCH", "SCHEMAT.DBF", nullptr, "SCHEMAT.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {6, "TZB", "TYPYZB.DBF", nullptr, "TYPYZB1.NTX|TYPYZB2.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {7, "MOD", "MODULY.DBF", nullptr, "", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {10, "FORM", "FORM.DBF", nullptr, "FORM.NTX", nullptr, nullptr, nullptr, kBuiltIn},
    {11, "FORM", "FORM.DBF", nullptr, "FORM.NTX", nullptr, nullptr, nullptr, kBuiltIn},
    {12, "FORM", "FORM.DBF", nullptr, "FORM.NTX", nullptr, nullptr, nullptr, kBuiltIn},
    {13, "ERR", "ERRORLOG.DBF", nullptr, "", nullptr, nullptr, "\\TQ\\INSTAL\\", kBuiltIn},
    {14, "OPZL", "OPAKZLE.DBF", nullptr, "OPAKZLE.NTX", "03_BA4", nullptr, nullptr, "VANT_UMOWY"},
    {15, "WKD", "WALUTY.DBF", nullptr, "WALUTY.NTX", "05_WAL", nullptr, nullptr, kBuiltIn},
    {16, "WKR", "KURSY.DBF", nullptr, "KURS_KOD.NTX|KURS_DAT.NTX", "05_WAL", nullptr, nullptr, kBuiltIn},
    {17, "KLOS", "KLOSOBY.DBF", nullptr, "KLOSOBY.NTX", "04_BA0", nullptr, nullptr, "VANT_KLIENCI"},
    {18, "KCNAZWY", "KCNAZWY.DBF", nullptr, "KCNAZWY.NTX|KCNAZW2.NTX", "05_BA2", nullptr, nullptr, "VANT_MAGAZYN"},
    {19, "TEAM", "KLTEAM.DBF", nullptr, "KLTEAM.NTX|KLTEAMU.NTX", "04_BA0", nullptr, nullptr, "VANT_KLIENCI"},
    {20, "HEAD", "SETHEADS.DBF", nullptr, "SETHNAME.NTX|SETHSET.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {21, "ITEM", "SETITEMS.DBF", nullptr, "SETISET.NTX|SETICLAS.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {22, "CLASS", "SETCLASS.DBF", nullptr, "SETCCLAS.NTX|SETCTYPE.NTX|SETCTPAT.NTX|SETCTDZI.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {23, "GROUP", "SETGROUP.DBF", nullptr, "SETGGROU.NTX|SETGNUM.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {24, "DEPTS", "SETDEPTS.DBF", nullptr, "SETDDEPT.NTX|SETDCLAS.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {26, "TECZ", "TECHNCZ.DBF", nullptr, "TECHNCZ.NTX", "13_BA1", "DIRTEP", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {27, "KWYRCZ", "KWYRCZ.DBF", nullptr, "KWYRCZ.NTX", "13_BA1", "DIRKW", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {28, "KL_RAB", "KL_RAB.DBF", nullptr, "KL_RABK.NTX", "06_DO1", nullptr, nullptr, "VANT_KLIENCI"},
    {29, "KLIMIT", "KLIMIT.DBF", nullptr, "KLIMIT.NTX", "06_DO1", nullptr, nullptr, "VANT_KLIENCI"},
    {31, "SP", "KPRSP.DBF", nullptr, "KPRSP.NTX|KPRSPDES.NTX", "15_KPR", "DIR_KSO", "\\TQ\\KPR\\", "VANT_KPR"},
    {32, "PKO", "KPRPKO.DBF", nullptr, "KPRPKO.NTX", "15_KPR", "DIR_KSO", "\\TQ\\KPR\\", "VANT_KPR"},
    {33, "KL", "KLIENCI.DBF", nullptr, "KLIENCIK.NTX|KLIENCIM.NTX|KLDOSTAW.NTX|KLODBIOR.NTX|KLRODZAJ.NTX|KLNIP.NTX|KLNRKONT.NTX|KLIROZR.NTX|KLFILIE.NTX|KLOPIEKUN.NTX|KLNRRB1.NTX", "04_BA0", nullptr, nullptr, "VANT_KLIENCI"},
    {34, "RO", "ROZMOW1.DBF", nullptr, "ROZMOW1.NTX", "04_BA1", nullptr, nullptr, "VANT_KLIENCI"},
    {35, "HI", "HISTOR1.DBF", nullptr, "HISTOR1.NTX", "04_BA1", nullptr, nullptr, "VANT_KLIENCI"},
    {36, "FA", "FAKTURY.DBF", nullptr, "FAKTURYF.NTX|FAKTURYD.NTX|FAKTURYP.NTX|FAKTURYU.NTX|FAKTURYW.NTX|FAKTURYO.NTX", "03_BA1", "DIRFA", "\\TQ\\SOT\\", "VANT_FAKTURY"},
    {37, "FP", "FAKTURYP.DBF", nullptr, "FAKTURPF.NTX|FAKTURPI.NTX|FAKTURPK.NTX|FAKTURPU.NTX|FAKTURPD.NTX", "03_BA1", nullptr, nullptr, "VANT_FAKTURY"},
    {38, "UMOWY", "UMOWY.DBF", nullptr, "UMOWYU.NTX|UMOWYK.NTX|UMOWYD.NTX|UMOWYR.NTX|UMOWYO.NTX|UMOWYZ.NTX", "03_BA4", nullptr, nullptr, "VANT_UMOWY"},
    {39, "UMOWYP", "UMOWYP.DBF", nullptr, "UMOWYPU.NTX|UMOWYPI.NTX", "03_BA4", nullptr, nullptr, "VANT_UMOWY"},
    {40, "FA", "DOSTAWY.DBF", nullptr, "DOSTAWY.NTX|DOSTAWYD.NTX|DOSTAWYK.NTX|DOSTAWYF.NTX|DOSTAWYW.NTX", "03_BA2", "DIRDO", "\\TQ\\SOT\\", "VANT_FAKTURY"},
    {41, "FP", "DOSTAWYP.DBF", nullptr, "DOSTAWPD.NTX|DOSTAWPI.NTX|DOSTAWPK.NTX|DOSTAWPU.NTX|DOSTAWP5.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {42, "UMOWY", "ZAMOW.DBF", nullptr, "ZAMOWU.NTX|ZAMOWK.NTX|ZAMOWD.NTX|ZAMOWR.NTX", "03_BA3", nullptr, nullptr, "VANT_UMOWY"},
    {43, "UMOWYP", "ZAMOWP.DBF", nullptr, "ZAMOWPU.NTX|ZAMOWPI.NTX", "03_BA3", nullptr, nullptr, "VANT_UMOWY"},
    {44, "KF", "DOKOR.DBF", nullptr, "DOKORF.NTX|DOKORD.NTX|DOKORP.NTX|DOKORR.NTX", "03_BA2", "DIRKD", "\\TQ\\SOT\\", "VANT_KOREKTY"},
    {45, "KP", "DOKORP.DBF", nullptr, "DOKORPF.NTX|DOKORPI.NTX|DOKORPR.NTX", "03_BA2", "DIRKD", "\\TQ\\SOT\\", "VANT_KOREKTY"},
    {46, "KF", "FAKOR.DBF", nullptr, "FAKORF.NTX|FAKORD.NTX|FAKORP.NTX|FAKORR.NTX", "03_BA1", "DIRKF", "\\TQ\\SOT\\", "VANT_KOREKTY"},
    {47, "KP", "FAKORP.DBF", nullptr, "FAKORPF.NTX|FAKORPI.NTX|FAKORPR.NTX", "03_BA1", "DIRKF", "\\TQ\\SOT\\", "VANT_KOREKTY"},
    {48, "SUBI", "SUBSTYT.DBF", nullptr, "SUBSTYT.NTX|SUBSTY1.NTX", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {49, "SEFWZOR", "SEFWZOR.DBF", nullptr, "", "00_SE0", "DIRSYS", "\\TQ\\SOT\\", "VANT_FAKTURY"},
    {50, "BRANZE", "BRANZE.DBF", nullptr, "BRANZE.NTX", "08_KBR", nullptr, nullptr, "VANT_KLIENCI"},
    {51, "KC_KLI", "KC_KLI.DBF", nullptr, "KC_KLIK.NTX|KC_KLII.NTX", "06_DO1", nullptr, nullptr, "VANT_KLIENCI"},
    {52, "POPI", "POPI.DBF", nullptr, "POPI.NTX", "00_ZA2", "DIRPS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {54, "SWWKU", "SWWKU.DBF", nullptr, "SWWKU.NTX", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {55, "REKLAM", "REKLAM.DBF", nullptr, "REKLAMD.NTX|REKLAMF.NTX|REKLAMU.NTX", "04_BA1", nullptr, nullptr, "VANT_KLIENCI"},
    {56, "AKASA", "AUTOKASA.DBF", nullptr, "AUTOKASA.NTX", nullptr, "DIRINST", "\\TQ\\INSTAL\\", kBuiltIn},
    {57, "KODYUE", "KODYUE.DBF", nullptr, "KODYUE.NTX", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {58, "KA", "KASY.DBF", nullptr, "KASABANK.NTX", "06_KAS", nullptr, nullptr, "VANT_ZAPLATY"},
    {59, "OD", "ODSETKI.DBF", nullptr, "ODSETKI.NTX|ODSETKIE.NTX|ODSETKIU.NTX", "06_BA6", nullptr, nullptr, "VANT_ZAPLATY"},
    {60, "ZA", "FAKTURYZ.DBF", nullptr, "FAKTURZF.NTX|FAKTURZD.NTX", "06_BA6", nullptr, nullptr, "VANT_ZAPLATY"},
    {61, "RZ", "ROZLICZX.DBF", nullptr, "ROZLICZX.NTX", "06_BA6", nullptr, nullptr, "VANT_ZAPLATY"},
    {62, "KODYGR", "KODYGR.DBF", nullptr, "KODYGR.NTX", "04_KOD", nullptr, nullptr, "VANT_FAKTURY"},
    {63, "KLR", "KLRODZAJ.DBF", nullptr, "KLRRODZA.NTX|KLRNAZWA.NTX", "04_BA0", nullptr, nullptr, "VANT_KLIENCI"},
    {64, "IDOBR", "IDOBROT.DBF", nullptr, "ID.NTX", "06_BA6", nullptr, nullptr, "VANT_ZAPLATY"},
    {65, "DOBR", "DOKOBROT.DBF", nullptr, "DOKOID.NTX|DOKOKLI.NTX|DOKOKLIN.NTX|DOKORKAS.NTX|DOKODOK.NTX|DOKORKAD.NTX|DOKOKASA.NTX|DOKOKDAT.NTX|DOKRODZ.NTX|DOKDRD.NTX", "06_BA6", nullptr, nullptr, "VANT_ZAPLATY"},
    {66, "DZAP", "DOKZAPLA.DBF", nullptr, "DOKOIDOD.NTX|DOKOIDDO.NTX|DOKOIDNO.NTX|DOKIDODK.NTX|DOKIDDOK.NTX|DOKMPRAP.NTX", "06_BA6", nullptr, nullptr, "VANT_ZAPLATY"},
    {67, "RKASOWY", "RKASOWY.DBF", nullptr, "RKASRAPO.NTX|RKASDATA.NTX|RKASDATN.NTX|RKASKASA.NTX", "06_BA6", nullptr, nullptr, "VANT_ZAPLATY"},
    {68, "OPK", "OPERKAS.DBF", nullptr, "OPERKAS.NTX", "06_BA6", nullptr, nullptr, "VANT_ZAPLATY"},
    {69, "DEKR", "DEKRETY.DBF", nullptr, "DEKRETY.NTX", "06_BA6", nullptr, nullptr, "VANT_ZAPLATY"},
    {70, "GMWZOR", "GMWZOR.DBF", nullptr, "", "00_MAG", "DIRSYS", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {71, "KC", "KC.DBF", nullptr, "KC.NTX|KCN.NTX|KCS.NTX|KCO.NTX|KC5.NTX|KC6.NTX", "05_BA1", nullptr, nullptr, "VANT_MAGAZYN"},
    {72, "KM", "KM.DBF", nullptr, "KM.NTX|KMI.NTX|KM3.NTX|KM4.NTX", "05_BA2", nullptr, nullptr, "VANT_MAGAZYN"},
    {73, "KMP", "KMP.DBF", nullptr, "KMP.NTX", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {74, "KS", "KS.DBF", nullptr, "KS.NTX|KSI.NTX", nullptr, "DIRKS", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {75, "KODYPR", "KODYPR.DBF", nullptr, "KODYPR.NTX", "08_KPR", "DIRKP", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {76, "OB", "OBRN.DBF", nullptr, "OBRN.NTX|OBRNK.NTX|OBRNO.NTX", "05_DO1", "DIROB", "\\TQ\\GM\\", "VANT_OBROTY"},
    {77, "OBP", "OBRP.DBF", nullptr, "OBRP.NTX|OBRP1.NTX|OBRP2.NTX|OBRPL.NTX", "05_DO1", "DIROB", "\\TQ\\GM\\", "VANT_OBROTY"},
    {78, "DO", "DOKN.DBF", nullptr, "DOKN.NTX|DOKNK.NTX|DOKNO.NTX", "05_DO1", "DIRRO", "\\TQ\\GM\\", "VANT_OBROTY"},
    {79, "DOP", "DOKP.DBF", nullptr, "DOKP.NTX|DOKP1.NTX|DOKP2.NTX|DOKPL.NTX", "05_DO1", "DIRRO", "\\TQ\\GM\\", "VANT_OBROTY"},
    {80, "NR", "DOKNR.DBF", nullptr, "DOKNR.NTX", "05_DO1", "DIRGM", "\\TQ\\GM\\", "VANT_OBROTY"},
    {81, "AR", "OBRN.DBF", nullptr, "OBRN.NTX|OBRNK.NTX|OBRNO.NTX", "09_MAG", "DIRAR", "\\TQ\\GM\\", "VANT_OBROTY"},
    {82, "ARP", "OBRP.DBF", nullptr, "OBRP.NTX|OBRP1.NTX|OBRP2.NTX|OBRPL.NTX", "09_MAG", "DIRAR", "\\TQ\\GM\\", "VANT_OBROTY"},
    {83, "JORG", "JORG.DBF", nullptr, "JORG.NTX|JORGN.NTX|JORGS.NTX|JORGO.NTX", "08_KJO", "DIRJO", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {84, "KMR", "KMR.DBF", nullptr, "KMRI.NTX|KMRK.NTX|KMRM.NTX", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {85, "IM", "INWENT.DBF", nullptr, "INWENT.NTX", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {86, "PM", "PRZECENY.DBF", nullptr, "PRZECENY.NTX", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {87, "LISTIW", "LISTIW.DBF", nullptr, "", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {88, "LISTPRZE", "LISTPRZE.DBF", nullptr, "", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {89, "HP", "HIPRO.DBF", nullptr, "HIPRO.NTX", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {90, "KKRES", "KODYKRES.DBF", nullptr, "KKRES.NTX|KKRES1.NTX", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {91, "DOKRUCH", "DOKRUCH.DBF", nullptr, "DOKRUCH1.NTX|DOKRUCH2.NTX|DOKRUCH3.NTX|DOKRUCH4.NTX|DOKRUCH5.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {92, "AMORT", "AMORT.DBF", nullptr, "AMORTN.NTX|AMORTR.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {93, "UBEZP", "UBEZP.DBF", nullptr, "UBEZP1.NTX|UBEZP2.NTX|UBEZP3.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {94, "STDOW", "STDOW.DBF", nullptr, "STDOW.NTX|STDOWNE.NTX|STDOWE.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {95, "STDEKR", "STDEKR.DBF", nullptr, "STPACZ.NTX|STPKONT.NTX|STDERRMM.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {96, "ROCZ", "ROCZ.DBF", nullptr, "ROCZ1.NTX|ROCZ2.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {97, "OSOBY", "OSOBY.DBF", nullptr, "OSOBY.NTX|OSOBYN.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {98, "DZIAL", "DZIALY.DBF", nullptr, "DZIALY.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {99, "TYPYDOK", "TYPYDOK.DBF", nullptr, "TYPYDOK.NTX|TYPYKLA.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {100, "PLAM", "PLAM.DBF", nullptr, "PLMRRRR.NTX|PLNRRRR.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {101, "PLAP", "PLAP.DBF", nullptr, "PLDKRRRR.NTX|PLNDRRRR.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {102, "FUNDUSZ", "FUNDUSZ.DBF", nullptr, "FUNDUSZ.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {103, "KST", "KST.DBF", nullptr, "KST.NTX|KSTGI.NTX|KSTGN.NTX|KSTOGI.NTX|KSTPI.NTX|KSTI.NTX|KSTL.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {104, "KRST", "KRST.DBF", nullptr, "KRST.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {105, "INWM", "INWM.DBF", nullptr, "INWMDATA.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {106, "INWP", "INWP.DBF", nullptr, "INWPGR0.NTX|INWPGR1.NTX|INWPGR2.NTX|INWPGR3.NTX", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {107, "PACZFK", "PACZFK.DBF", nullptr, "", "ST_DAT", "", "\\TQ\\ST\\", "VANT_ST"},
    {108, "OP", "RODZOP.DBF", nullptr, "RODZOP.NTX|RODZOPD.NTX", "08_KOP", "DIROP", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {109, "WKALKCZ", "WKALKCZ.DBF", nullptr, "WKALKCZ.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {110, "OPZW", "OPAKWS.DBF", nullptr, "OPAKWS.NTX|OPAKWSI.NTX|OPAKWSD.NTX|OPAKWS0.NTX", "03_BA1", nullptr, nullptr, "VANT_FAKTURY"},
    {111, "OPZW", "OPAKWZ.DBF", nullptr, "OPAKWZ.NTX|OPAKWZI.NTX|OPAKWZD.NTX|OPAKWZ0.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {112, "OPZW", "OPAKZS.DBF", nullptr, "OPAKZS.NTX|OPAKZSI.NTX|OPAKZSD.NTX|OPAKZS0.NTX", "03_BA1", nullptr, nullptr, "VANT_FAKTURY"},
    {113, "ST", "EPPST.DBF", nullptr, "EPPSTOD.NTX", "16_EPP", "DIR_KSO", "\\TQ\\EPP\\", "VANT_EPP"},
    {114, "KSO", "KPRKSO.DBF", nullptr, "KPRKSO.NTX|KPRKSON.NTX", "15_KPR", "DIR_KSO", "\\TQ\\KPR\\", "VANT_KPR"},
    {115, "OR", "KPRROCZ.DBF", nullptr, "KPRROCZ.NTX|KPRROCZ1.NTX|KPRROCZ2.NTX|KPRROCZ3.NTX|KPRDATA.NTX|KPRDAOP.NTX|KPRORKL.NTX", "15_KPR", "DIR_OBRR", "\\TQ\\KPR\\", "VANT_KPR"},
    {116, "PACZKA", "PACZKA.DBF", nullptr, "PACZKA.NTX|PACZKA1.NTX|PACZKA2.NTX|PACZKA3.NTX|PACZKA4.NTX", "15_KPR", "DIR_PACZ", "\\TQ\\KPR\\", "VANT_KPR"},
    {117, "RDZN", "RDZIENN.DBF", nullptr, "RDZIEN1.NTX|RDZIEN2.NTX", "01_BA1", "DIR_KSO", "\\TQ\\FK\\", "VANT_FINANSE"},
    {118, "GROSZKSO", "GROSZKSO.DBF", nullptr, "GROSZKSO.NTX", "01_BA1", "DIR_KSO", "\\TQ\\FK\\", "VANT_FINANSE"},
    {119, "GROSZROZ", "GROSZROZ.DBF", nullptr, "GROSZROZ.NTX", "01_BA1", "DIR_ROZL", "\\TQ\\FK\\", "VANT_FINANSE"},
    {120, "ATRYB", "ATRYB.DBF", nullptr, "", "01_RA1", "DIR_KSO", "\\TQ\\FK\\", "VANT_FINANSE"},
    {121, "BLPOL", "BLPOL.DBF", nullptr, "BLPOL.NTX|BLPOL1.NTX", nullptr, "", ".\\", "VANT_FINANSE"},
    {122, "DEFPLK", "DEFPLK.DBF", nullptr, "DEFPLK1.NTX|DEFPLK2.NTX", "01_BA1", "DIR_KSO", "\\TQ\\FK\\", "VANT_FINANSE"},
    {123, "DOWOD", "DOW_KBO.DBF", nullptr, "DOW_KBO.NTX", "01_DO1", "DIR_PACZ", "\\TQ\\FK\\", "VANT_FINANSE"},
    {124, "DOWOD", "DOW_PK.DBF", nullptr, "DOW_PK.NTX", nullptr, "DIR_PACZ", "\\TQ\\FK\\", "VANT_FINANSE"},
    {125, "WZOR", "FKWZOR.DBF", nullptr, "", "00_FIN", "DIRSYS", "\\TQ\\FK\\", "VANT_FINANSE"},
    {126, "FROB", "FROB.DBF", nullptr, "FROB.NTX", nullptr, "", ".\\", "VANT_FINANSE"},
    {128, "KONTAP", "KONTAP.DBF", nullptr, "KONTAP.NTX", "01_BA1", "DIR_KONP", "\\TQ\\FK\\", "VANT_FINANSE"},
    {129, "PACZKA", "KORBO.DBF", nullptr, "KORBO.NTX|KORBO1.NTX", "01_DO1", "DIR_PACZ", "\\TQ\\FK\\", "VANT_FINANSE"},
    {130, "KOSZTY", "KOSZTY.DBF", nullptr, "KOSZTY.NTX", "01_BA1", "DIR_KOSZ", "\\TQ\\FK\\", "VANT_FINANSE"},
    {131, "KSO", "KSO.DBF", nullptr, "KSO.NTX|KSON.NTX|KSOB.NTX|KSONB.NTX|KSOP.NTX|KSONP.NTX", "01_BA1", "DIR_KSO", "\\TQ\\FK\\", "VANT_FINANSE"},
    {132, "NOWEKONT", "NOWEKONT.DBF", nullptr, "NOWEKONT.NTX", "01_BA1", "DIR_KSO", "\\TQ\\FK\\", "VANT_FINANSE"},
    {133, "OBRMC", "OBRMC.DBF", nullptr, "OBRMC.NTX|OBRMC1.NTX|OBRMC2.NTX", "01_BA1", "DIR_OBRM", "\\TQ\\FK\\", "VANT_FINANSE"},
    {134, "OBRROCZ", "OBRROCZ.DBF", nullptr, "OBRROCZ.NTX|OBRROCZ1.NTX|OBRROCZ2.NTX|OBRROCZ3.NTX", "01_BA1", "DIR_OBRR", "\\TQ\\FK\\", "VANT_FINANSE"},
    {135, "PACZKA", "PACZKA.DBF", nullptr, "PACZKA.NTX|PACZKA1.NTX|PACZKA2.NTX|PACZKA3.NTX", nullptr, "DIR_PACZ", "\\TQ\\FK\\", "VANT_FINANSE"},
    {136, "PP", "PPK.DBF", nullptr, "PPK.NTX", "01_BA1", "DIR_PACZ", "\\TQ\\FK\\", "VANT_FINANSE"},
    {137, "ROBMC", "ROBMC.DBF", nullptr, "ROBMC.NTX|ROBMC1.NTX", nullptr, "", ".\\", "VANT_FINANSE"},
    {138, "ROZLICZ", "ROZLICZ.DBF", nullptr, "ROZLICZ.NTX", "01_BA1", "DIR_ROZL", "\\TQ\\FK\\", "VANT_FINANSE"},
    {139, "RRR", "RRR.DBF", nullptr, "", nullptr, "", ".\\", "VANT_FINANSE"},
    {140, "GENRAP", "", nullptr, "", "01_RA1", "DIR_GRAP", "\\TQ\\FK\\", "VANT_FINANSE"},
    {141, "ALG", "", nullptr, "", "01_RA5", "DIRSYS", "\\TQ\\FK\\", "VANT_FINANSE"},
    {142, "ALGWZO", "ALG.WZO", nullptr, "", "01_RA5", "DIRSYS", "\\TQ\\FK\\", "VANT_FINANSE"},
    {143, "PAR", "PAR.WZO", nullptr, "", "01_RA5", "DIRSYS", "\\TQ\\FK\\", "VANT_FINANSE"},
    {144, "RAP", "", nullptr, "", "01_RA1", "DIR_GRAP", "\\TQ\\FK\\", "VANT_FINANSE"},
    {145, "NOWEKSO", "KSO.DBF", nullptr, "KSO.NTX|KSON.NTX|KSOB.NTX|KSONB.NTX|KSOP.NTX|KSONP.NTX", "01_BA1", "DIR_KSO", "\\TQ\\FK\\", "VANT_FINANSE"},
    {146, "ROBFK", "ROBFK.DBF", nullptr, "", nullptr, "", ".\\", "VANT_FINANSE"},
    {147, "SLOWNIKI", "SLOWNIKI.DBF", nullptr, "SLOWNIK1.NTX|SLOWNIK2.NTX", "01_BA1", "DIR_KSO", "\\TQ\\FK\\", "VANT_FINANSE"},
    {148, "SLOWDEF", "SLOWDEF.DBF", nullptr, "SLOWDEF1.NTX|SLOWDEF2.NTX", "01_BA1", "DIR_KSO", "\\TQ\\FK\\", "VANT_FINANSE"},
    {149, "SLOWSPEC", "SLOWSPEC.DBF", nullptr, "SLOWSPE1.NTX|SLOWSPE2.NTX", "01_BA1", "DIR_KSO", "\\TQ\\FK\\", "VANT_FINANSE"},
    {150, "PRACOW", "PERSONEL.DBF", "PERSONEL.DBT", "PRNREK.NTX|PRNAZK.NTX|PRDNAZK.NTX|PRNREP.NTX|PRNAZP.NTX|PRDNRP.NTX|PRDNAZP.NTX|PRNREWID.NTX|PRNAZWIM.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {151, "DANEROKU", "DANEROKU.DBF", nullptr, "DRNRROK.NTX|DRROKNR.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {152, "NAGLLP", "NAGLLP.DBF", nullptr, "NAG1LP.NTX|NAG2LP.NTX", "00_ZA2", "DIRPL", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {153, "RACHZLEC", "RACHZLEC.DBF", nullptr, "RACHZLEC.NTX|RACH2.NTX|RACH3.NTX", "00_ZA2", nullptr, "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {154, "ZLECENIA", "ZLECENIA.DBF", nullptr, "ZLECENIA.NTX|ZLEC2.NTX|ZLEC3.NTX", "00_ZA2", nullptr, "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {155, "ABSENC", "ABSENC.DBF", nullptr, "ABDAT.NTX|ABDATD.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {156, "RODZINA", "RODZINA.DBF", nullptr, "RONRE.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {157, "POPS", "POPS.DBF", nullptr, "POPS.NTX", "00_ZA2", "DIRPS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {158, "POPZ", "POPZ.DBF", nullptr, "POPZ.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {159, "MT", "Lrrmmss_.DBF", nullptr, "Lrrmmss_.NTX|LrrmmssR.NTX", "00_ZA2", "DIRMP", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {160, "TY", "TYPY.DBF", nullptr, "TYPY.NTX", "00_ZA2", "DIRTY", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {161, "PLKARTAP", "KARTAP.DBF", nullptr, "KARTAPR.NTX|KARTAPK.NTX|KARTAPL.NTX|KARTAPE.NTX|KARTAPN.NTX", "00_ZA2", "DIRKA", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {162, "MP", "Lrrmmss.DBF", nullptr, "Lrrmmssi.NTX|Lrrmmssn.NTX|Lrrmmssj.NTX|Lrrmmsso.NTX", "00_ZA2", "DIRMP", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {163, "PLASUM", "PLASUM.DBF", nullptr, "PLASUMI.NTX|PLASUMM.NTX|PLASUMN.NTX|PLASUMW.NTX|PLASUMR.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {164, "KODY", "KODY.DBF", nullptr, "KODY.NTX|KODYZUS.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {165, "KALEN", "KALEN.DBF", nullptr, "KALEN.NTX", "00_KAL", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {166, "OPISY", "OPISY.DBF", nullptr, "OPISY.NTX", "00_ZA3", "DIRSYS", "\\TQ\\INSTAL\\", "VANT_KADPLA"},
    {167, "USKARB", "USKARB.DBF", nullptr, "USKOD.NTX|USMIASTO.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {168, "DEFPLK", "DEFPLK.DBF", nullptr, "DEFPLK1.NTX|DEFPLK2.NTX", "15_KPR", "DIR_KSO", "\\TQ\\KPR\\", "VANT_KPR"},
    {169, "PATHDEF", "PATHDEF.DBF", nullptr, "PATHDEF.NTX", "15_KPR", "DIR_KSO", "\\TQ\\KPR\\", "VANT_KPR"},
    {170, "CE", "CE.DBF", nullptr, "CE.NTX|CEN.NTX|CEC.NTX", "00_CEN", "DIRCE", "\\TQ\\CENNIK\\", "VANT_CENNIK"},
    {171, "KALENGR", "KALENGR.DBF", nullptr, "KALENGR.NTX", "00_KAL", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {172, "GC", "GRUPYCEN.DBF", nullptr, "GRUPYCEN.NTX", "00_CEN", "DIRGC", "\\TQ\\CENNIK\\", "VANT_CENNIK"},
    {173, "POL", "WYBPOLCE.DBF", nullptr, "", "00_CEN", "DIRsys", "\\TQ\\CENNIK\\", "VANT_CENNIK"},
    {174, "POL", "WYBPOLKC.DBF", nullptr, "", "00_CEN", "DIRsys", "\\TQ\\CENNIK\\", "VANT_CENNIK"},
    {175, "CZYNNOSC", "CZYNNOSC.DBF", nullptr, "CZYNNOSC.NTX", "00_ZA2", "DIRKA", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {176, "KSIEWID", "KSIEWID.DBF", nullptr, "KSIEWID.NTX|KSIEWIDG.NTX|KSIEWIDN.NTX|KSIEWIDD.NTX|KSIEWIDZ.NTX|KSIEWIDK.NTX", "17_KSI", "\"\\TQ\\KSI\\\"", "\\TQ\\KSI\\", "VANT_KSI"},
    {177, "KSIDOK", "KSIDOK.DBF", nullptr, "KSIDOKD.NTX|KSIDOKN.NTX|KSIDOKR.NTX|KSIDOKZ.NTX|KSIDOKI.NTX|KSIDOKP.NTX", "17_KSI", "", "\\TQ\\KSI\\", "VANT_KSI"},
    {178, "KSIKODY", "KSIKODY.DBF", nullptr, "KSIKODY.NTX|KSIKODO.NTX", "17_KSI", "\"\\TQ\\KSI\\\"", "\\TQ\\KSI\\", "VANT_KSI"},
    {179, "URLOP", "URLOP.DBF", nullptr, "URLOP.NTX|URLOPK.NTX|URLOPR.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {180, "ZP", "ZP.DBF", nullptr, "ZP1.NTX|ZP2.NTX|ZP3.NTX", "13_BA1", "DIRZP", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {181, "ZPP", "ZPP.DBF", nullptr, "ZPP1.NTX|ZPP2.NTX", "13_BA1", "DIRZP", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {182, "KW", "KWYR.DBF", nullptr, "KWYR1.NTX|KWYR2.NTX|KWYR3.NTX", "13_BA1", "DIRKW", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {183, "EL", "EL.DBF", nullptr, "EL1.NTX|EL2.NTX|EL3.NTX", "13_BA1", "DIREL", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {184, "GW", "GWAR.DBF", nullptr, "GWAR1.NTX", "13_BA1", "DIRGW", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {185, "RP", "RPW.DBF", nullptr, "RPW1.NTX|RPW2.NTX|RPW3.NTX|RPW4.NTX", "13_BA1", "DIRRP", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {186, "NA", "NAPR.DBF", nullptr, "NAPR1.NTX|NAPR2.NTX|NAPR3.NTX|NAPR4.NTX", "13_BA4", "DIRNA", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {187, "SNA", "SNAPR.DBF", nullptr, "SNAPR1.NTX|SNAPR2.NTX", "13_BA4", "DIRNA", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {188, "RNA", "RODZNAPR.DBF", nullptr, "RODZNAPR.NTX", "13_BA4", "DIRRNA", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {189, "TE", "TECHN.DBF", nullptr, "TECHN1.NTX", "13_BA1", "DIRTE", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {190, "TEP", "TECHNP.DBF", nullptr, "TECHNP1.NTX|TECHNP2.NTX", "13_BA1", "DIRTEP", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {191, "DZ", "DZIAL.DBF", nullptr, "DZIAL.NTX", "13_BA1", "DIRDZ", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {192, "KOM", "KOM.DBF", nullptr, "KOMK.NTX|KOMN.NTX", "13_BA4", "DIRNA", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {193, "STN", "STAN.DBF", nullptr, "STAN.NTX", "13_BA4", "DIRSTN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {194, "RPL", "RODZPEL.DBF", nullptr, "RODZPEL.NTX", "13_BA4", "DIRRPL", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {195, "PLAN", "PLAN.DBF", nullptr, "PLAND.NTX|PLANZ.NTX|PLANS.NTX|PLANK.NTX|PLANR.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {196, "PRORAP", "RAPN.DBF", nullptr, "RAPN.NTX|RAPNR.NTX|RAPND.NTX|RAPNS.NTX|RAPNNZ.NTX|RAPNRO.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {197, "PRORAPB", "RAPB.DBF", nullptr, "RAPB.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {198, "PRORAPM", "RAPM.DBF", nullptr, "RAPM.NTX|RAPMD.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {199, "PRORAPS", "RAPP.DBF", nullptr, "RAPP.NTX|RAPPN.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {201, "KOSZTY", "KOSZTYP.DBF", nullptr, "KOSZTYD.NTX|KOSZTYT.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {202, "TYPYKO", "TYPYKOSZ.DBF", nullptr, "TYPYKOSZ.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {203, "GRUPYSU", "GRUPYSUR.DBF", nullptr, "GRUPYSUR.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {204, "WKALK", "WKALK.DBF", nullptr, "WKALKN.NTX|WKALKD.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {205, "WKALKW", "WKALKPW.DBF", nullptr, "WKALKPW.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {206, "WKALKS", "WKALKPS.DBF", nullptr, "WKALKPS.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {207, "WKALKZ", "WKALKPZ.DBF", nullptr, "WKALKPZ.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {208, "PRORAPO", "RAPO.DBF", nullptr, "RAPO.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {209, "PRORAPE", "RAPE.DBF", nullptr, "RAPE.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {210, "NK", "NOTYKOR.DBF", nullptr, "NOTYKOR.NTX|NOTYKORD.NTX|NOTYKORP.NTX|NOTYFAK.NTX|NOTYDOS.NTX", "03_BA5", nullptr, nullptr, "VANT_KOREKTY"},
    {211, "UMOWYN", "ZAMOWN.DBF", nullptr, "ZAMOWN.NTX", "03_BA3", nullptr, nullptr, "VANT_UMOWY"},
    {212, "UMOWYN", "UMOWYN.DBF", nullptr, "UMOWYN.NTX", "03_BA4", nullptr, nullptr, "VANT_UMOWY"},
    {213, "KODYXX", "KODYXX.DBF", nullptr, "KODYXX.NTX", "04_KOD", nullptr, nullptr, "VANT_FAKTURY"},
    {214, "KRABATK", "KRABATK.DBF", nullptr, "KRABATK.NTX", "04_BA0", nullptr, nullptr, "VANT_KLIENCI"},
    {215, "OPISYPL", "OPISYPL.DBF", nullptr, "OPISYPL.NTX", "00_ZA3", "DIRSYS", "\\TQ\\INSTAL\\", "VANT_KADPLA"},
    {216, "KL_CEN", "KL_CEN.DBF", nullptr, "KL_CENK.NTX|KL_CENI.NTX", "06_DO1", nullptr, nullptr, "VANT_KLIENCI"},
    {217, "IM", "IMPORT.DBF", nullptr, "IMPORT.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {218, "IMP", "IMPORTP.DBF", nullptr, "IMPORTP.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {219, "IMV", "IMPORTV.DBF", nullptr, "IMPORTV.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {220, "MA", "MASZYNY.DBF", nullptr, "MASZYNYR.NTX|MASZYNYA.NTX|MASZYNYF.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {221, "ST", "STANOW.DBF", nullptr, "STANOWR.NTX|STANOWN.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {222, "STP", "STANOWP.DBF", nullptr, "STANOWPR.NTX|STANOWPS.NTX|STANOWPM.NTX|STANOWPP.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {223, "TESP", "TECHNSP.DBF", nullptr, "TECHNSP.NTX|TECHNSX.NTX", "13_BA1", "DIRPLAN", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {224, "OPZW", "OPAKZZ.DBF", nullptr, "OPAKP.NTX|OPAKPI.NTX|OPAKPD.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {225, "KRAJP", "KRAJP.DBF", nullptr, "KRAJP.NTX", "04_BA0", nullptr, nullptr, "VANT_KLIENCI"},
    {226, "KZP", "KZP.DBF", nullptr, "KZP.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {227, "FAZ", "FAZALICZ.DBF", nullptr, "FAZALICZ.NTX|FAZDATAZ.NTX|FAZKLIUM.NTX", "03_BA1", nullptr, nullptr, "VANT_FAKTURY"},
    {228, "FAZ", "DOZALICZ.DBF", nullptr, "DOZALICZ.NTX|DOZDATAZ.NTX|DOZKLIUM.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {229, "FAW", "FAKWNT.DBF", nullptr, "FAKWNTFA.NTX|FAKWNTKL.NTX|FAKWNTK1.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {230, "FAWP", "FAKWNTP.DBF", nullptr, "FAKWNTP.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {231, "PLANB", "PLANB.DBF", nullptr, "PLANB.NTX", "01_BA1", "DIR_PLANB", "\\TQ\\FK\\", "VANT_FINANSE"},
    {232, "FZF", "FAZALIFA.DBF", nullptr, "FAZALIFA.NTX|FAZALIF1.NTX", "03_BA1", nullptr, nullptr, "VANT_FAKTURY"},
    {233, "FZF", "DOZALIFA.DBF", nullptr, "DOZALIFA.NTX|DOZALIFR.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {234, "WYR", "WYR.DBF", nullptr, "WYR.NTX", "13_BA1", "DIRWYR", "\\TQ\\SPP\\", "VANT_PRODUKCJA"},
    {235, "MA", "LrrmmssA.DBF", nullptr, "LrrmmssA.NTX|LrrmmssB.NTX", "00_ZA2", "DIRMP", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {236, "DEFES", "DEFES.DBF", nullptr, "DEFES.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {237, "EWIDEF", "EWIDEF.DBF", "EWIDEF.DBT", "EWIDEFKO.NTX|EWIDEFNE.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {238, "PROM", "PROMOCJE.DBF", nullptr, "PROM.NTX|PROMD1.NTX|PROMD2.NTX", "06_DO1", nullptr, nullptr, "VANT_KLIENCI"},
    {239, "PROMK", "PROM_KL.DBF", nullptr, "PROM_KLB.NTX|PROM_KLK.NTX|PROM_KL.NTX", "06_DO1", nullptr, nullptr, "VANT_KLIENCI"},
    {240, "PROMP", "PROM_KC.DBF", nullptr, "PROM_KCR.NTX|PROM_KCI.NTX|PROM_KC.NTX", "06_DO1", nullptr, nullptr, "VANT_KLIENCI"},
    {241, "FORMUL", "KAFORMUL.DBF", nullptr, "KAFORMKP.NTX|KAFORMKN.NTX|KAFORMPP.NTX|KAFORMPN.NTX", "00_ZA2", "DIRSYS", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {242, "OPAK", "OPAK_S.DBF", nullptr, "OPAK_SK.NTX|OPAK_SI.NTX", "03_BA1", nullptr, nullptr, "VANT_FAKTURY"},
    {243, "OPAK", "OPAK_Z.DBF", nullptr, "OPAK_ZK.NTX|OPAK_ZI.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {244, "KODP", "KODP.DBF", nullptr, "KODP.NTX", "04_BA0", nullptr, nullptr, "VANT_KLIENCI"},
    {245, "DEROD", "DEROD.DBF", nullptr, "DERODR.NTX", "06_BA6", nullptr, nullptr, "VANT_ZAPLATY"},
    {246, "WYR", "ZASWYR.DBF", nullptr, "ZASWYRL.NTX|ZASWYRT.NTX|ZASWYRR.NTX", "00_ZA2", "DIRPL", "\\TQ\\KADPLA\\", "VANT_KADPLA"},
    {247, "RTOW", "RTOW.DBF", nullptr, "RTOW.NTX", "05_BA2", "DIRKM", "\\TQ\\GM\\", "VANT_MAGAZYN"},
    {248, "FORM_G", "FORM_G.DBF", nullptr, "FORM_G.NTX", nullptr, nullptr, nullptr, kBuiltIn},
    {249, "FAW", "FAKWEW.DBF", nullptr, "FAKWEWFA.NTX|FAKWEWKL.NTX|FAKWEWK1.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
    {250, "FAWP", "FAKWEWP.DBF", nullptr, "FAKWEWP.NTX", "03_BA2", nullptr, nullptr, "VANT_FAKTURY"},
};

struct GroupMember {
  int id;            // 0 when the member is a file or a file mask
  const char* file;
  int level;
  int archive;
};

struct DataGroup {
  const char* code;
  std::string_view description;
  const char* subdir;
  int kind;  // -1: none
  std::vector<GroupMember> members;
};

const std::vector<DataGroup>& data_groups() {
  static const std::vector<DataGroup> groups = {
    {"00_000", "Instalacja"_cp, nullptr, -1, {
        {1, nullptr, 5, 0},
        {3, nullptr, 5, 1},
        {6, nullptr, 5, 0},
        {7, nullptr, 5, 0},
        {20, nullptr, 4, 1},
        {21, nullptr, 4, 1},
        {22, nullptr, 4, 1},
        {23, nullptr, 4, 1},
        {0, "ZAKRES.INS", 0, 0},
        {0, "PRINTERS.CFG", 5, 1}}
    },
    {"05_WAL", "Informacje walutowe"_cp, "GM\\", 0, {{15, nullptr, 5, 1}, {16, nullptr, 5, 1}}},
    {"00_FIN", "Finanse - Parametry"_cp, "FK\\", 0, {{0, "FKMEM.MEM", 5, 1}, {125, nullptr, 5, 1}}},
    {"01_BA1", "Finanse - Bazy"_cp, "FK\\", 0, {
        {131, nullptr, 4, 1},
        {122, nullptr, 4, 1},
        {130, nullptr, 4, 1},
        {133, nullptr, 4, 1},
        {134, nullptr, 4, 1},
        {138, nullptr, 4, 1},
        {128, nullptr, 5, 1},
        {149, nullptr, 5, 1},
        {147, nullptr, 5, 1},
        {148, nullptr, 5, 1},
        {122, nullptr, 5, 1},
        {136, nullptr, 5, 1},
        {117, nullptr, 4, 1},
        {132, nullptr, 0, 2},
        {231, nullptr, 4, 1}}
    },
    {"01_DO2", "Finanse - paczki"_cp, "FK\\", 0, {{135, nullptr, 0, 2}, {124, nullptr, 0, 2}, {0, "PACZKA.MEM", 0, 2}}},
    {"01_DO1", "Finanse - Korbo"_cp, "FK\\", 0, {{129, nullptr, 0, 2}}},
    {"01_RA5", "Finanse - Algorytmy"_cp, "FK\\", 0, {{0, "PAR.WZO", 4, 1}, {0, "ALG.WZO", 4, 1}, {0, "*.ALG", 0, 2}}},
    {"01_RA1", "Finanse - Raporty"_cp, "FK\\", 0, {{120, nullptr, 5, 2}, {0, "*.EDY", 0, 2}, {0, "*.ORA", 0, 2}, {0, "*.RIF", 0, 2}}},
    {"09_FIN", "Finanse - Archiwum"_cp, "ARCH\\FK\\", 0, {{0, "ARCHIWUM.MEM", 0, 2}}},
    {"00_MAG", "Magazyn - Parametry"_cp, "GM\\", 0, {{0, "GMMEM.MEM", 5, 1}, {70, nullptr, 4, 1}}},
    {"05_BA1", "Produkty"_cp, "GM\\", 0, {{0, "KCMEM.MEM", 2, 2}, {71, nullptr, 4, 1}}},
    {"05_BA2", "Magazyn - Kartoteka"_cp, "GM\\", 0, {
        {72, nullptr, 4, 1},
        {73, nullptr, 4, 1},
        {84, nullptr, 4, 1},
        {87, nullptr, 1, 2},
        {85, nullptr, 1, 2},
        {88, nullptr, 1, 2},
        {86, nullptr, 1, 2},
        {90, nullptr, 4, 1},
        {48, nullptr, 4, 1},
        {54, nullptr, 4, 1},
        {57, nullptr, 4, 1},
        {89, nullptr, 4, 1},
        {18, nullptr, 4, 1},
        {247, nullptr, 4, 1}}
    },
    {"05_DO1", "Magazyn - Obroty"_cp, "GM\\", 0, {{76, nullptr, 4, 1}, {77, nullptr, 4, 1}, {78, nullptr, 4, 1}, {79, nullptr, 4, 1}, {80, nullptr, 4, 1}}},
    {"08_KPR", "Magazyn - Kody"_cp, "GM\\", 0, {{75, nullptr, 5, 1}}},
    {"08_KOP", "Magazyn - Operacje"_cp, "GM\\", 0, {{108, nullptr, 4, 1}}},
    {"08_KJO", "Magazyn - Jednostki"_cp, "GM\\", 0, {{83, nullptr, 5, 1}}},
    {"09_MAG", "Magazyn - Archiwum"_cp, "ARCH\\GM\\", 0, {{0, "ARCHIWUM.MEM", 5, 1}, {81, nullptr, 4, 1}, {82, nullptr, 4, 1}}},
    {"04_BA0", "Klienci"_cp, "KLIENCI\\", 0, {
        {0, "KLMEM.MEM", 2, 2},
        {33, nullptr, 4, 1},
        {63, nullptr, 5, 1},
        {214, nullptr, 5, 1},
        {17, nullptr, 4, 1},
        {19, nullptr, 5, 1},
        {225, nullptr, 5, 1},
        {244, nullptr, 5, 1}}
    },
    {"04_BA1", "Klienci - Kontakty"_cp, "KLIENCI\\", 0, {{35, nullptr, 4, 1}, {34, nullptr, 4, 1}, {55, nullptr, 4, 1}}},
    {"04_BA5", "Kontrahenci"_cp, "KLIENCI\\", 0, {{0, "KLMEM.MEM", 2, 2}, {30, nullptr, 4, 1}}},
    {"08_KBR", "Branże"_cp, "KLIENCI\\", 0, {{50, nullptr, 5, 1}}},
    {"00_SE0", "Sprzedaż - Parametry"_cp, "SOT\\", 0, {{0, "SOZMEM.MEM", 5, 1}, {0, "OBMEM.MEM", 2, 2}, {49, nullptr, 5, 1}}},
    {"03_BA2", "Dostawy"_cp, "SOT\\", 0, {
        {40, nullptr, 4, 1},
        {41, nullptr, 4, 1},
        {44, nullptr, 4, 1},
        {45, nullptr, 4, 1},
        {217, nullptr, 4, 1},
        {218, nullptr, 4, 1},
        {219, nullptr, 4, 1},
        {243, nullptr, 4, 1},
        {111, nullptr, 4, 1},
        {224, nullptr, 4, 1},
        {228, nullptr, 4, 1},
        {233, nullptr, 4, 1},
        {229, nullptr, 4, 1},
        {230, nullptr, 4, 1},
        {249, nullptr, 4, 1},
        {250, nullptr, 4, 1},
        {243, nullptr, 4, 1}}
    },
    {"06_DO1", "Oferty"_cp, "SOT\\", 0, {{51, nullptr, 4, 1}, {216, nullptr, 4, 1}, {28, nullptr, 4, 1}, {238, nullptr, 4, 1}, {239, nullptr, 4, 1}, {240, nullptr, 4, 1}, {29, nullptr, 4, 1}}},
    {"03_BA1", "Faktury"_cp, "SOT\\", 0, {
        {36, nullptr, 4, 1},
        {37, nullptr, 4, 1},
        {46, nullptr, 4, 1},
        {47, nullptr, 4, 1},
        {210, nullptr, 4, 1},
        {242, nullptr, 4, 1},
        {110, nullptr, 4, 1},
        {112, nullptr, 4, 1},
        {242, nullptr, 4, 1},
        {227, nullptr, 4, 1},
        {232, nullptr, 4, 1}}
    },
    {"03_BA5", "Noty korygujące"_cp, "SOT\\", 0, {{210, nullptr, 4, 1}}},
    {"03_BA4", "Umowy"_cp, "SOT\\", 0, {{38, nullptr, 4, 1}, {39, nullptr, 4, 1}, {212, nullptr, 4, 1}, {14, nullptr, 4, 1}}},
    {"04_KOD", "Grupy sprzedaży/zakupu"_cp, "SOT\\", 0, {{62, nullptr, 5, 1}, {213, nullptr, 5, 1}}},
    {"06_KAS", "Kasy/banki"_cp, "SOT\\", 0, {{58, nullptr, 5, 1}}},
    {"06_BA6", "Zapłaty"_cp, "SOT\\", 0, {
        {59, nullptr, 5, 1},
        {245, nullptr, 5, 1},
        {64, nullptr, 4, 1},
        {65, nullptr, 4, 1},
        {66, nullptr, 4, 1},
        {67, nullptr, 4, 1},
        {69, nullptr, 4, 1},
        {68, nullptr, 5, 1}}
    },
    {"06_BA7", "Rozrachunki"_cp, "SOT\\", 0, {{61, nullptr, 4, 1}}},
    {"00_ZA2", "Zatrudnienie"_cp, "KADPLA\\", 0, {
        {150, nullptr, 4, 1},
        {164, nullptr, 5, 1},
        {167, nullptr, 5, 1},
        {156, nullptr, 4, 1},
        {158, nullptr, 4, 1},
        {179, nullptr, 4, 1},
        {155, nullptr, 4, 1},
        {157, nullptr, 4, 2},
        {52, nullptr, 4, 2},
        {226, nullptr, 4, 2},
        {151, nullptr, 4, 1},
        {163, nullptr, 4, 1},
        {160, nullptr, 5, 2},
        {153, nullptr, 4, 1},
        {154, nullptr, 4, 1},
        {0, "L*.DBF", 0, 2},
        {0, "ZASWYR.DBF", 4, 2},
        {152, nullptr, 4, 1},
        {161, nullptr, 4, 1},
        {175, nullptr, 4, 1},
        {236, nullptr, 4, 1},
        {237, nullptr, 4, 2},
        {241, nullptr, 5, 1},
        {0, "ZATRMEM.MEM", 5, 2},
        {0, "PLA_.MEM", 0, 2},
        {0, "KADRYUP.MEM", 0, 2},
        {0, "KADRYZAS.MEM", 0, 2},
        {0, "URLWYP.MEM", 0, 2},
        {0, "ZAS.MEM", 5, 2},
        {0, "POD????.MEM", 0, 2},
        {0, "ZUS????.MEM", 0, 2},
        {0, "NOMINAL.TXT", 2, 2},
        {0, "ALGORYTM.TXT", 2, 2}}
    },
    {"00_KAL", "Kalendarze"_cp, "KADPLA\\", 0, {{171, nullptr, 4, 1}, {165, nullptr, 4, 1}}},
    {"00_ZA3", "Zatrudn.-Wydruki def."_cp, "INSTAL\\", 0, {{166, nullptr, 5, 1}, {215, nullptr, 5, 1}}},
    {"00_CEN", "Cennik"_cp, "CENNIK\\", 0, {{0, "CENYMEM.MEM", 5, 1}, {170, nullptr, 4, 1}, {172, nullptr, 4, 1}, {173, nullptr, 5, 1}, {174, nullptr, 5, 1}}},
    {"ZE_EKR", "Ekrany"_cp, "EKRANY\\", 1, {{0, "OBRFA", 5, 1}, {0, "OBRKC", 5, 1}, {0, "OBRKF", 5, 1}, {0, "OBRKL", 5, 1}, {0, "OBRUM", 5, 1}}},
    {"ZR_FKA", "Kadry - formularze"_cp, "EKRANY\\", 1, {
        {0, "$*.DBF", 0, 2},
        {0, "$*.MEM", 0, 2},
        {0, "ANFORM?.DBF", 5, 1},
        {0, "ANFORM?.MEM", 5, 1},
        {0, "P1FORM?.DBF", 5, 1},
        {0, "P1FORM?.MEM", 5, 1},
        {0, "ZMFORM?.DBF", 5, 1},
        {0, "ZMFORM?.MEM", 5, 1},
        {0, "SWFORM.DBF", 5, 1},
        {0, "SWFORM.MEM", 5, 1},
        {0, "PRFORM?.DBF", 5, 1},
        {0, "PRFORM?.MEM", 5, 1}}
    },
    {"ZR_FFA", "Faktury - formularze"_cp, "EKRANY\\", 1, {
        {0, "FAK120.dbf", 5, 1},
        {0, "FAK120.mem", 5, 1},
        {0, "FAK80.dbf", 5, 1},
        {0, "FAK80.mem", 5, 1},
        {0, "FAK96.dbf", 5, 1},
        {0, "FAK96.mem", 5, 1},
        {0, "FRRFORM.dbf", 5, 1},
        {0, "FRRFORM.mem", 5, 1},
        {0, "KOR120.dbf", 5, 1},
        {0, "KOR120.mem", 5, 1},
        {0, "KOR80.dbf", 5, 1},
        {0, "KOR80.mem", 5, 1},
        {0, "KOR96.dbf", 5, 1},
        {0, "KOR96.mem", 5, 1},
        {0, "KRRFORM.dbf", 5, 1},
        {0, "KRRFORM.mem", 5, 1},
        {0, "NKF0.dbf", 5, 1},
        {0, "NKF0.mem", 5, 1},
        {0, "NKD0.dbf", 5, 1},
        {0, "NKD0.mem", 5, 1},
        {0, "WZFORMZ.DBF", 5, 1},
        {0, "WZFORMZ.MEM", 5, 1},
        {0, "FWNT.DBF", 5, 1},
        {0, "FWNT.MEM", 5, 1}}
    },
    {"ZR_FUM", "Umowy - formularze"_cp, "EKRANY\\", 1, {
        {0, "UMFORM.DBF", 5, 1},
        {0, "UMFORM.MEM", 5, 1},
        {0, "UMFFORM.DBF", 5, 1},
        {0, "UMFFORM.MEM", 5, 1},
        {0, "ZAMFORM.DBF", 5, 1},
        {0, "ZAMFORM.MEM", 5, 1}}
    },
    {"ZR_FRO", "Płatności - formularze"_cp, "EKRANY\\", 1, {
        {0, "PO2FORM.DBF", 5, 1},
        {0, "PO2FORM.MEM", 5, 1},
        {0, "NO2FORM.DBF", 5, 1},
        {0, "NO2FORM.MEM", 5, 1},
        {0, "NO3FORM.DBF", 5, 1},
        {0, "NO3FORM.MEM", 5, 1},
        {0, "NO4FORM.DBF", 5, 1},
        {0, "NO4FORM.MEM", 5, 1},
        {0, "NO5FORM.DBF", 5, 1},
        {0, "NO5FORM.MEM", 5, 1}}
    },
    {"ZR_FZA", "Zapłaty - formularze"_cp, "EKRANY\\", 1, {{0, "KPFORM.DBF", 5, 1}, {0, "KPFORM.MEM", 5, 1}, {0, "KWFORM.DBF", 5, 1}, {0, "KWFORM.MEM", 5, 1}}},
    {"ZR_FFK", "Finanse - formularze"_cp, "EKRANY\\", 1, {{0, "FPTWSAL.DBF", 5, 1}, {0, "FPTWSAL.MEM", 5, 1}}},
    {"ZR_FMG", "Magazyn - formularze"_cp, "EKRANY\\", 1, {
        {0, "PZFORM.DBF", 5, 1},
        {0, "PZFORM.MEM", 5, 1},
        {0, "W1FORM.DBF", 5, 1},
        {0, "W1FORM.MEM", 5, 1},
        {0, "WDFORM.DBF", 5, 1},
        {0, "WDFORM.MEM", 5, 1},
        {0, "RWFORM.DBF", 5, 1},
        {0, "RWFORM.MEM", 5, 1},
        {0, "ZWFORM.DBF", 5, 1},
        {0, "ZWFORM.MEM", 5, 1},
        {0, "PWFORM.DBF", 5, 1},
        {0, "PWFORM.MEM", 5, 1},
        {0, "MMFORM.DBF", 5, 1},
        {0, "MMFORM.MEM", 5, 1},
        {0, "PCFORM.DBF", 5, 1},
        {0, "PCFORM.MEM", 5, 1},
        {0, "INFORM.DBF", 5, 1},
        {0, "INFORM.MEM", 5, 1},
        {0, "IWFORM.DBF", 5, 1},
        {0, "IWFORM.MEM", 5, 1}}
    },
    {"ZR_FPL", "Płace - formularze"_cp, "EKRANY\\", 1, {
        {0, "LP.DBF", 5, 1},
        {0, "LP.MEM", 5, 1},
        {0, "OP.DBF", 5, 1},
        {0, "OP.MEM", 5, 1},
        {0, "PI04S1.DBF", 5, 1},
        {0, "PI04S1.MEM", 5, 1},
        {0, "PI04S2.DBF", 5, 1},
        {0, "PI04S2.MEM", 5, 1},
        {0, "PI74S1.DBF", 5, 1},
        {0, "PI74S1.MEM", 5, 1},
        {0, "PI74S2.DBF", 5, 1},
        {0, "PI74S2.MEM", 5, 1},
        {0, "PI840S1.DBF", 5, 1},
        {0, "PI840S1.MEM", 5, 1},
        {0, "PI840S2.DBF", 5, 1},
        {0, "PI840S2.MEM", 5, 1},
        {0, "PI840S3.DBF", 5, 1},
        {0, "PI840S3.MEM", 5, 1},
        {0, "PI84S1.DBF", 5, 1},
        {0, "PI84S1.MEM", 5, 1},
        {0, "PI84S2.DBF", 5, 1},
        {0, "PI84S2.MEM", 5, 1},
        {0, "PI940S1.DBF", 5, 1},
        {0, "PI940S1.MEM", 5, 1},
        {0, "PI940S2.DBF", 5, 1},
        {0, "PI940S2.MEM", 5, 1},
        {0, "PI940S3.DBF", 5, 1},
        {0, "PI940S3.MEM", 5, 1},
        {0, "PI94S1.DBF", 5, 1},
        {0, "PI94S1.MEM", 5, 1},
        {0, "PI94S2.DBF", 5, 1},
        {0, "PI94S2.MEM", 5, 1},
        {0, "PI02S1.DBF", 5, 1},
        {0, "PI02S1.MEM", 5, 1},
        {0, "PI04RS1.DBF", 5, 1},
        {0, "PI04RS1.MEM", 5, 1},
        {0, "PI04RS2.DBF", 5, 1},
        {0, "PI04RS2.MEM", 5, 1},
        {0, "PI04RS3.DBF", 5, 1},
        {0, "PI04RS3.MEM", 5, 1},
        {0, "PI04RS4.DBF", 5, 1},
        {0, "PI04RS4.MEM", 5, 1},
        {0, "PI14RS1.DBF", 5, 1},
        {0, "PI14RS1.MEM", 5, 1},
        {0, "PI14RS2.DBF", 5, 1},
        {0, "PI14RS2.MEM", 5, 1},
        {0, "PI14RS3.DBF", 5, 1},
        {0, "PI14RS3.MEM", 5, 1},
        {0, "PI14RS4.DBF", 5, 1},
        {0, "PI14RS4.MEM", 5, 1},
        {0, "PI011S1.DBF", 5, 1},
        {0, "PI011S1.MEM", 5, 1},
        {0, "PI011S2.DBF", 5, 1},
        {0, "PI011S2.MEM", 5, 1},
        {0, "PI111S1.DBF", 5, 1},
        {0, "PI111S1.MEM", 5, 1},
        {0, "PI111S2.DBF", 5, 1},
        {0, "PI111S2.MEM", 5, 1},
        {0, "PI012S1.DBF", 5, 1},
        {0, "PI012S1.MEM", 5, 1},
        {0, "PI040S1.DBF", 5, 1},
        {0, "PI040S1.MEM", 5, 1},
        {0, "PI040S2.DBF", 5, 1},
        {0, "PI040S2.MEM", 5, 1},
        {0, "PI040S3.DBF", 5, 1},
        {0, "PI040S3.MEM", 5, 1},
        {0, "PI140S1.DBF", 5, 1},
        {0, "PI140S1.MEM", 5, 1},
        {0, "PI140S2.DBF", 5, 1},
        {0, "PI140S2.MEM", 5, 1},
        {0, "PI140S3.DBF", 5, 1},
        {0, "PI140S3.MEM", 5, 1},
        {0, "PI240S1.DBF", 5, 1},
        {0, "PI240S1.MEM", 5, 1},
        {0, "PI240S2.DBF", 5, 1},
        {0, "PI240S2.MEM", 5, 1},
        {0, "PI240S3.DBF", 5, 1},
        {0, "PI240S3.MEM", 5, 1},
        {0, "PI12S1.DBF", 5, 1},
        {0, "PI12S1.MEM", 5, 1},
        {0, "PI340S1.DBF", 5, 1},
        {0, "PI340S1.MEM", 5, 1},
        {0, "PI340S2.DBF", 5, 1},
        {0, "PI340S2.MEM", 5, 1},
        {0, "PI340S3.DBF", 5, 1},
        {0, "PI340S3.MEM", 5, 1},
        {0, "PI28CS1.DBF", 5, 1},
        {0, "PI28CS1.MEM", 5, 1},
        {0, "PI411S1.DBF", 5, 1},
        {0, "PI411S1.MEM", 5, 1},
        {0, "PI411S2.DBF", 5, 1},
        {0, "PI411S2.MEM", 5, 1},
        {0, "PI511S1.DBF", 5, 1},
        {0, "PI511S1.MEM", 5, 1},
        {0, "PI511S2.DBF", 5, 1},
        {0, "PI511S2.MEM", 5, 1},
        {0, "UDFORM.DBF", 5, 1},
        {0, "UDFORM.MEM", 5, 1},
        {0, "UDRFORM.DBF", 5, 1},
        {0, "UDRFORM.MEM", 5, 1},
        {0, "UZRFORM.DBF", 5, 1},
        {0, "UZRFORM.MEM", 5, 1},
        {0, "ZLFORM.DBF", 5, 1},
        {0, "ZLFORM.MEM", 5, 1},
        {0, "ZLRFORM.DBF", 5, 1},
        {0, "ZLRFORM.MEM", 5, 1},
        {0, "ZRFORM.DBF", 5, 1},
        {0, "ZRFORM.MEM", 5, 1}}
    },
    {"ZR_FFZ", "Faktury zagr"_cp, "EKRANY\\", 1, {{0, "SLOWNIK.MEM", 0, 2}}},
    {"00_PRO", "Produkcja - Parametry"_cp, "SPP\\", 0, {{0, "SPPMEM.MEM", 5, 1}}},
    {"13_BA1", "Produkcja - Bazy produkcji"_cp, "SPP\\", 0, {
        {180, nullptr, 4, 1},
        {181, nullptr, 4, 1},
        {182, nullptr, 4, 1},
        {27, nullptr, 4, 1},
        {183, nullptr, 4, 1},
        {184, nullptr, 4, 1},
        {185, nullptr, 4, 1},
        {189, nullptr, 4, 1},
        {190, nullptr, 4, 1},
        {191, nullptr, 4, 1},
        {194, nullptr, 4, 1},
        {195, nullptr, 4, 1},
        {196, nullptr, 4, 1},
        {197, nullptr, 4, 1},
        {198, nullptr, 4, 1},
        {199, nullptr, 4, 1},
        {208, nullptr, 4, 1},
        {209, nullptr, 4, 1},
        {201, nullptr, 4, 1},
        {202, nullptr, 4, 1},
        {203, nullptr, 4, 1},
        {204, nullptr, 4, 1},
        {205, nullptr, 4, 1},
        {206, nullptr, 4, 1},
        {207, nullptr, 4, 1},
        {109, nullptr, 4, 1},
        {26, nullptr, 4, 1},
        {220, nullptr, 4, 1},
        {221, nullptr, 4, 1},
        {222, nullptr, 4, 1},
        {223, nullptr, 4, 1},
        {234, nullptr, 4, 1}}
    },
    {"13_BA4", "Produkcja - Bazy napraw"_cp, "SPP\\", 0, {{186, nullptr, 4, 1}, {187, nullptr, 4, 1}, {188, nullptr, 4, 1}, {192, nullptr, 4, 1}, {193, nullptr, 4, 1}}},
    {"ZR_PRO", "Produkcja - formularze"_cp, "EKRANY\\", 1, {{0, "RAFORM.DBF", 5, 1}, {0, "RAFORM.MEM", 5, 1}}},
    {"ST_DAT", "Środki trwałe "_cp, "ST\\", 0, {
        {104, nullptr, 2, 1},
        {98, nullptr, 4, 1},
        {97, nullptr, 4, 1},
        {102, nullptr, 4, 1},
        {99, nullptr, 2, 1},
        {103, nullptr, 4, 1},
        {96, nullptr, 4, 1},
        {91, nullptr, 4, 1},
        {92, nullptr, 4, 1},
        {93, nullptr, 4, 1},
        {0, "PLAM*.DBF", 0, 2},
        {0, "PLAP*.DBF", 0, 2},
        {105, nullptr, 4, 1},
        {106, nullptr, 4, 1},
        {107, nullptr, 2, 1},
        {94, nullptr, 4, 1},
        {95, nullptr, 4, 1},
        {0, "QevSTMem.MEM", 0, 1}}
    },
    {"ZR_ST0", "Środki trwałe - formularze"_cp, "EKRANY\\", 1, {
        {0, "STKBFOR.dbf", 5, 1},
        {0, "STKBFOR.mem", 5, 1},
        {0, "STKUFOR.dbf", 5, 1},
        {0, "STKUFOR.mem", 5, 1},
        {0, "STMMFOR.dbf", 5, 1},
        {0, "STMMFOR.mem", 5, 1},
        {0, "STPRFOR.dbf", 5, 1},
        {0, "STPRFOR.mem", 5, 1},
        {0, "STROFOR.dbf", 5, 1},
        {0, "STROFOR.mem", 5, 1},
        {0, "STZDFOR.dbf", 5, 1},
        {0, "STZDFOR.mem", 5, 1},
        {0, "STZWFOR.dbf", 5, 1},
        {0, "STZWFOR.mem", 5, 1}}
    },
    {"ST_ARC", "Środki trwałe - archiwum"_cp, "ST\\ARCH\\", 0, {
        {104, nullptr, 0, 1},
        {98, nullptr, 0, 1},
        {97, nullptr, 0, 1},
        {102, nullptr, 0, 1},
        {99, nullptr, 0, 1},
        {103, nullptr, 0, 1},
        {96, nullptr, 0, 1},
        {91, nullptr, 0, 1},
        {92, nullptr, 0, 1},
        {93, nullptr, 0, 1},
        {0, "PLAM*.DBF", 0, 2},
        {0, "PLAP*.DBF", 0, 2},
        {105, nullptr, 0, 1},
        {106, nullptr, 0, 1},
        {107, nullptr, 0, 1},
        {94, nullptr, 0, 1},
        {95, nullptr, 0, 1},
        {0, "QevSTMem.MEM", 0, 1}}
    },
    // The ledger's parameter file goes with its tables: the processing
    // month of a restored book is the one it was archived with.
    {"15_KPR", "Księga podatkowa - dane"_cp, "KPR\\", 0, {{114, nullptr, 4, 1}, {168, nullptr, 4, 1}, {169, nullptr, 4, 1}, {115, nullptr, 4, 1}, {31, nullptr, 4, 1}, {32, nullptr, 4, 1}, {0, "QevKPRme.mem", 0, 1}}},
    {"AR_KPR", "Księga podatkowa - archiwum"_cp, "KPR\\ARCH\\", 0, {{114, nullptr, 0, 1}, {168, nullptr, 0, 1}, {115, nullptr, 0, 1}}},
    {"QV_ALG", "Algorytmy Qev"_cp, "QEVALG\\", 0, {{0, "DS.DBF", 0, 1}, {0, "DT.DBF", 0, 1}, {0, "DR.DBF", 0, 1}, {0, "DA.DBF", 0, 1}}},
    {"17_KSI", "Księgi inwentarzowe - dane"_cp, "KSI\\", 0, {{176, nullptr, 4, 1}, {177, nullptr, 4, 1}, {178, nullptr, 1, 1}, {0, "QevKIMem.MEM", 0, 1}}},
    {"17_KIF", "Księgi inwentarzowe - formularze"_cp, "EKRANY\\", 1, {
        {0, "KSIPFOR.dbf", 5, 1},
        {0, "KSIPFOR.mem", 5, 1},
        {0, "KSIRFOR.dbf", 5, 1},
        {0, "KSIRFOR.mem", 5, 1},
        {0, "KSIMFOR.dbf", 5, 1},
        {0, "KSIMFOR.mem", 5, 1},
        {0, "KSIIFOR.dbf", 5, 1},
        {0, "KSIIFOR.mem", 5, 1},
        {0, "KSINL14.dbf", 5, 1},
        {0, "KSINL14.mem", 5, 1},
        {0, "KSINL21.dbf", 5, 1},
        {0, "KSINL21.mem", 5, 1}}
    },
    {"16_EPP", "Ewidencja przebiegu pojazdów"_cp, nullptr, -1, {}},
    {"AR_EPP", "Ewidencja przebiegu - archiwum"_cp, nullptr, -1, {}},
    {"KP_ARC", "Zatrudnienie - archiwum"_cp, "KADPLA\\ARCH\\", 0, {}},
    {"17_ARC", "Księgi inwentarzowe - archiwum"_cp, "KSI\\ARCH\\", 0, {{176, nullptr, 0, 1}, {177, nullptr, 0, 1}, {178, nullptr, 0, 1}, {0, "QevKIMem.MEM", 0, 1}}},
    {"03_BA3", "Zamówienia w zakupie"_cp, "SOT\\", 0, {{42, nullptr, 4, 1}, {43, nullptr, 4, 1}, {211, nullptr, 4, 1}}},
    {"ZZ_ZZZ", "Katalog bieżący"_cp, nullptr, 0, {}},
  };
  return groups;
}

const FamilyTable* find_row(int id) {
  auto it = std::lower_bound(std::begin(kFamilyTables), std::end(kFamilyTables), id,
                             [](const FamilyTable& t, int i) { return t.id < i; });
  return it != std::end(kFamilyTables) && it->id == id ? it : nullptr;
}

Value text_or_nil(const char* s) { return s ? Value(std::string(s)) : Value(); }

Value index_def(std::string file, std::string key = {}, bool unique = false, std::string for_text = {}) {
  return make_array({std::move(file), std::move(key), unique, std::move(for_text)});
}

// A fill closure is kept as expression text and compiled by the opener when
// it adds or widens the field.
Value field_def(const char* name, const char* type, Value width, int dec = 0, const char* fill = nullptr) {
  Value f = make_array({std::string(name), std::string(type), std::move(width), dec});
  if (fill) f.arr().push_back(std::string(fill));
  return f;
}

void add_fields(Value& fields, std::initializer_list<Value> list) {
  for (auto& f : list) fields.arr().push_back(f);
}

void set_keys(Value& indexes, std::initializer_list<Value> list) {
  indexes.arr().assign(list.begin(), list.end());
}

// Full definitions (keys, FOR texts, minimum fields) of the built-in tables
// and of the other modules' tables that this program opens.
void complete_definition(int id, Value& indexes, Value& fields) {
  const std::string help_key = "FIELD->POLE+STR(FIELD->SYSTEM,2,0)";
  switch (id) {
    case 1:
    case 2:
      if (id == 1) {
        set_keys(indexes, {index_def("VANTHELP.NTX", help_key)});
      } else {
        set_keys(indexes, {index_def("VANTHELP.NTX", help_key),
                           index_def("VANTHEL2.NTX", "STR(FIELD->SYSTEM,2,0)+FIELD->POLE"),
                           index_def("VANTHEL3.NTX", "UPPER(SUBSTR(FIELD->LINIA,1,11))+POLE+STR(FIELD->SYSTEM,2,0)"),
                           index_def("VANTHEL4.NTX", "UPPER(SUBSTR(FIELD->TEKST,1,11))+POLE+STR(FIELD->SYSTEM,2,0)")});
      }
      add_fields(fields, {field_def("POLE", "C", 10), field_def("SYSTEM", "N", 2), field_def("LINIA", "C", 80),
                          field_def("TEKST", "M", 10)});
      break;
    case 3:
      set_keys(indexes, {index_def("UZYTKA.NTX", "FIELD->NR_UZYTK", false, "FIELD->AKTYWNY"),
                         index_def("UZYTKID.NTX", "FIELD->IDENT"), index_def("UZYTKALL.NTX", "FIELD->NR_UZYTK")});
      add_fields(fields, {field_def("NR_UZYTK", "C", 2), field_def("IDENT", "C", 8), field_def("NAZWISKO", "C", 20),
                          field_def("KATALOG", "C", 40), field_def("HASLO", "N", 9), field_def("UPR", "C", 20),
                          field_def("SETS", "C", 100), field_def("GROUPS", "C", 100),
                          field_def("KASAZAPLA", "C", 3), field_def("DR_FISK", "C", 30),
                          field_def("WYDRUK", "C", 26, 0, "REPLICATE(\"1\",26)"),
                          field_def("AKTYWNY", "L", 1, 0, ".T."), field_def("NRMOD", "N", 2)});
      break;
    case 4:
      set_keys(indexes, {index_def("UZYTKP.NTX", "FIELD->NR_UZYTK+FIELD->KATEX")});
      add_fields(fields, {field_def("NR_UZYTK", "C", 2), field_def("KATEX", "C", 15), field_def("UWAGI", "C", 40)});
      break;
    case 5:
      set_keys(indexes, {index_def("SCHEMAT.NTX", "FIELD->TYP_ZB+FIELD->NAZWA_POLA")});
      break;
    case 6:
      set_keys(indexes, {index_def("TYPYZB1.NTX", "FIELD->SYSTEM+FIELD->TYP_ZB+FIELD->NAZWA_ZB+FIELD->ZM_DIR"),
                         index_def("TYPYZB2.NTX", "FIELD->SYSTEM+FIELD->ZM_DIR+FIELD->TYP_ZB+FIELD->NAZWA_ZB")});
      break;
    case 10:
    case 11:
    case 12:
      set_keys(indexes, {index_def("FORM.NTX", "str(FIELD->NRLINII,4,0)")});
      add_fields(fields, {field_def("LINIA", "C", 0), field_def("NRLINII", "N", 4), field_def("ZNAKI", "C", 42)});
      break;
    case 13:
      add_fields(fields, {field_def("NS", "C", 3), field_def("DATE", "D", 8), field_def("TIME", "C", 8),
                          field_def("ERROR", "C", 20), field_def("LOCATION", "C", 20),
                          field_def("OPERATION", "C", 40), field_def("MEMO", "M", 10)});
      break;
    case 15:
      set_keys(indexes, {index_def("WALUTY.NTX", "FIELD->WALUTA")});
      add_fields(fields, {field_def("WALUTA", "C", 3), field_def("NAZWA", "C", 20), field_def("SKROT", "C", 10),
                          field_def("KRAJ", "C", 20), field_def("KURS", "N", 11, 4), field_def("DATA", "D", 8),
                          field_def("P_EURO", "N", 16, 8),
                          field_def("TYP_WAL", "C", 1, 0, "IIF(FIELD->WALUTA $ \"ZLS ZLN\",\"S\",\"P\")"),
                          field_def("JEDNOSTKA", "N", 5, 0, "1")});
      break;
    case 16:
      set_keys(indexes, {index_def("KURS_KOD.NTX", "FIELD->WALUTA+descend(dtos(FIELD->data))"),
                         index_def("KURS_DAT.NTX", "descend(dtos(FIELD->DATA))+FIELD->WALUTA")});
      add_fields(fields, {field_def("WALUTA", "C", 3), field_def("DATA", "D", 8), field_def("TABELA_KUR", "C", 5),
                          field_def("KURS_ZAKUP", "N", 11, 4), field_def("KURS_SPRZE", "N", 11, 4),
                          field_def("KURS_SRED", "N", 11, 4), field_def("JEDNOSTKA", "N", 5, 0, "1")});
      break;
    case 20:
      set_keys(indexes, {index_def("SETHNAME.NTX", "UPPER(FIELD->SETGROUP+FIELD->SYMBOL+FIELD->NAME)"),
                         index_def("SETHSET.NTX", "SSS(FIELD->SET)")});
      add_fields(fields, {field_def("SET", "N", 6), field_def("NAME", "C", 40), field_def("SYSTEMS", "C", 40),
                          field_def("SYMBOL", "C", 4), field_def("SETGROUP", "C", 15)});
      break;
    case 21:
      set_keys(indexes, {index_def("SETISET.NTX", "SSS(FIELD->SET)+FIELD->TYPE"),
                         index_def("SETICLAS.NTX", "SSS(FIELD->CLASS)")});
      add_fields(fields, {field_def("SET", "N", 6), field_def("CLASS", "N", 6), field_def("TYPE", "C", 6)});
      break;
    case 22:
      set_keys(indexes, {index_def("SETCCLAS.NTX", "SSS(FIELD->CLASS)"),
                         index_def("SETCTYPE.NTX", "FIELD->TYPE+UPPER(FIELD->NAME)"),
                         index_def("SETCTPAT.NTX", "FIELD->TYPE+FIELD->PATH"),
                         index_def("SETCTDZI.NTX", "FIELD->TYPE+UPPER(FIELD->NAME)", false,
                                   "FIELD->TYPE$\"03_BA1|03_BA2|03_BA5\"")});
      add_fields(fields, {field_def("CLASS", "N", 6), field_def("NAME", "C", 40), field_def("TYPE", "C", 6),
                          field_def("PATH", "C", 40)});
      break;
    case 23: {
      set_keys(indexes, {index_def("SETGGROU.NTX", "FIELD->SETGROUP+FIELD->NAME"),
                         index_def("SETGNUM.NTX", "SSS(FIELD->GROUP)")});
      add_fields(fields, {field_def("SETGROUP", "C", 15), field_def("NAME", "C", 20, 0, "FIELD->GROUPTYPE"),
                          field_def("PREFIX", "C", 4), field_def("ACCOUNT", "C", 4),
                          field_def("GROUP", "N", 6, 0, "RECNO()"), field_def("PATH", "C", 30),
                          field_def("NAZWA1", "C", 35, 0, "FIELD->SETGROUP"), field_def("NAZWA2", "C", 35),
                          field_def("NAZWA3", "C", 35), field_def("KOD_POCZ", "C", 10), field_def("MIASTO", "C", 20),
                          field_def("ULICA", "C", 50), field_def("TELEFON", "C", 20), field_def("FAX", "C", 20),
                          field_def("NIP", "C", 14), field_def("NAZWAF1", "C", 60, 0, "FIELD->SETGROUP")});
      for (int i = 2; i <= 7; ++i) add_fields(fields, {field_def(("NAZWAF" + std::to_string(i)).c_str(), "C", 60)});
      add_fields(fields, {field_def("WALUTA", "C", 3, 0, "IIF(DTOS(DATE())<\"19950101\",\"ZLS\",\"ZLN\")"),
                          field_def("REGON", "C", 14)});
      break;
    }
    case 24:
      set_keys(indexes, {index_def("SETDDEPT.NTX", "UPPER(FIELD->DEPT)+FIELD->TYPE"),
                         index_def("SETDCLAS.NTX", "SSS(FIELD->CLASS)")});
      add_fields(fields, {field_def("TYPE", "C", 1), field_def("DEPT", "C", 6), field_def("NAME", "C", 20),
                          field_def("CLASS", "N", 6), field_def("BACCOUNT", "C", 5), field_def("STATE", "C", 1)});
      break;
    case 56:
      set_keys(indexes, {index_def("AUTOKASA.NTX", "SSS(FIELD->SET,6)+FIELD->NR_UZYTK+KODF")});
      add_fields(fields, {field_def("SET", "N", 6), field_def("NR_UZYTK", "C", 2), field_def("KODF", "C", 1),
                          field_def("KASAZAPLA", "C", 3), field_def("CZYBANK", "L", 1)});
      break;
    case 248:
      set_keys(indexes, {index_def("FORM_G.NTX", "FIELD->FLAGS+str(FIELD->TOP,5,0)+str(FIELD->LEFT,5,0)")});
      add_fields(fields, {field_def("FLAGS", "C", 1), field_def("PATHF", "C", 80), field_def("LEFT", "N", 5),
                          field_def("TOP", "N", 5), field_def("WIDTH_CH", "N", 5), field_def("HEIGHT_CH", "N", 5),
                          field_def("WIDTH", "N", 5), field_def("HEIGHT", "N", 5), field_def("UNDER_TXT", "L", 1)});
      break;
    case 71: {
      const char* stock = "FIELD->TOWAR==\"N\".OR.FIELD->STANAKT>0";
      set_keys(indexes, {index_def("KC.NTX", "FIELD->SWW"), index_def("KCN.NTX", "UPPER(FIELD->NAZWA)"),
                         index_def("KCS.NTX", "FIELD->SIGP"),
                         index_def("KCO.NTX", "FIELD->SWW", false, "!EMPTY(FIELD->WSK_OP)"),
                         index_def("KC5.NTX", "FIELD->SWW", false, stock),
                         index_def("KC6.NTX", "UPPER(FIELD->NAZWA)", false, stock)});
      add_fields(fields, {field_def("RODZT", "C", 10), field_def("KONTOMAT", "C", 3), field_def("NAZWA", "C", 40),
                          field_def("NAZWA1", "C", 40), field_def("DATAPOCZ", "D", 8), field_def("DATAROZ", "D", 8),
                          field_def("DATAPRZY", "D", 8), field_def("CENAZA", "N", 17, 2),
                          field_def("CENAHB", "N", 17, 2), field_def("CENAH", "N", 17, 2),
                          field_def("CENAD", "N", 17, 2), field_def("CENAAKT", "N", 17, 2),
                          field_def("CENA_ZL", "N", 17, 2), field_def("K_POB", "C", 2), field_def("K_VAT", "C", 2),
                          field_def("UWAGI", "C", 30), field_def("CENA_WAL", "N", 13, 2), field_def("WALUTA", "C", 3),
                          field_def("TOWAR", "C", 1), field_def("SWW_KU", "C", 14), field_def("K_MAD", "C", 2),
                          field_def("K_MAH", "C", 2), field_def("SIGP", "C", 25), field_def("DOSTAWCA", "C", 15),
                          field_def("JEDNMIARY", "C", 6), field_def("JEDNMIARY2", "C", 6),
                          field_def("JEDNMIARY3", "C", 6), field_def("PRZEL_JM2", "N", 9, 4),
                          field_def("PRZEL_JM3", "N", 9, 4), field_def("WSK_MIG", "L", 1),
                          field_def("CENAM", "N", 17, 2), field_def("DATZMCEN", "D", 8),
                          field_def("ZMCEN", "C", 10, 0, "LEFT(FIELD->ZMCEN,5)+\"00000\""),
                          field_def("K_MAM", "C", 2), field_def("WSK_OP", "L", 1)});
      Value opak = make_array({std::string("OPAK"), std::string("C"), std::string("SWW"), std::string("SWW")});
      fields.arr().push_back(opak);
      add_fields(fields, {field_def("IL_OPAK", "N", 4), field_def("WAGA", "N", 12, 3),
                          field_def("KUBATURA", "N", 12, 3), field_def("AKTYWNY", "L", 1), field_def("KODCN", "C", 8),
                          field_def("KRAJPOCH", "C", 2), field_def("JMUE", "C", 1), field_def("KCKONTO4", "C", 13),
                          field_def("DOD", "C", 5), field_def("BEZRAB", "N", 6, 2), field_def("K_FUN", "C", 2),
                          field_def("P_AKCW", "N", 9, 4), field_def("P_TONA", "N", 9, 4, "1"),
                          field_def("VATOO", "L", 1)});
      break;
    }
    case 131: {
      set_keys(indexes, {index_def("KSO.NTX", "FIELD->KONTO"), index_def("KSON.NTX", "UPPER(FIELD->NAZWA)"),
                         index_def("KSOB.NTX", "FIELD->KONTO", false, "FIELD->POZABILANS<>\"T\""),
                         index_def("KSONB.NTX", "UPPER(FIELD->NAZWA)", false, "FIELD->POZABILANS<>\"T\""),
                         index_def("KSOP.NTX", "FIELD->KONTO", false, "FIELD->POZABILANS=\"T\""),
                         index_def("KSONP.NTX", "UPPER(FIELD->NAZWA)", false, "FIELD->POZABILANS=\"T\"")});
      add_fields(fields, {field_def("BOMA", "N", 17, 2), field_def("BOWN", "N", 17, 2)});
      for (const char* side : {"MA", "WN"})
        for (int m = 1; m <= 13; ++m) {
          char name[8];
          std::snprintf(name, sizeof name, "%s%02d", side, m);
          add_fields(fields, {field_def(name, "N", 17, 2)});
        }
      add_fields(fields, {field_def("NAZWA1", "C", 45), field_def("NAZWA2", "C", 45), field_def("NAZWA3", "C", 45),
                          field_def("KOD_POCZ", "C", 10), field_def("MIASTO", "C", 20), field_def("ULICA", "C", 50),
                          field_def("POZABILANS", "C", 1)});
      break;
    }
    case 137:
      set_keys(indexes, {index_def("ROBMC.NTX", "FIELD->KONTO+FIELD->NRDOW"),
                         index_def("ROBMC1.NTX", "FIELD->NRDOW+str(FIELD->NRPOZ,5)")});
      break;
    case 150: {
      set_keys(indexes, {index_def("PRNREK.NTX", "FIELD->ZWOLN+FIELD->NREWID"),
                         index_def("PRNAZK.NTX", "FIELD->ZWOLN+FIELD->NAZWISKO+FIELD->IMIE"),
                         index_def("PRDNAZK.NTX", "FIELD->ZWOLN+FIELD->DZIAL+FIELD->NAZWISKO"),
                         index_def("PRNREP.NTX", "FIELD->AKTYWNY+FIELD->NREWID"),
                         index_def("PRNAZP.NTX", "FIELD->AKTYWNY+FIELD->NAZWISKO+FIELD->IMIE"),
                         index_def("PRDNRP.NTX", "FIELD->AKTYWNY+FIELD->DZIAL+FIELD->NREWID"),
                         index_def("PRDNAZP.NTX", "FIELD->AKTYWNY+FIELD->DZIAL+FIELD->NAZWISKO"),
                         index_def("PRNREWID.NTX", "FIELD->NREWID"),
                         index_def("PRNAZWIM.NTX", "FIELD->NAZWISKO+FIELD->IMIE")});
      // POZOSTAJE's first value comes from a payroll function this program
      // does not have; the field is added empty.
      add_fields(fields, {field_def("NRRACH", "C", 40), field_def("BANK", "C", 40), field_def("URLDOD", "N", 2),
                          field_def("POZOSTAJE", "N", 4), field_def("PROC3FILAR", "N", 5, 2),
                          field_def("KWOT3FILAR", "N", 13, 2), field_def("PPE", "C", 1, 0, "\"N\""),
                          field_def("ROCZPODST", "C", 1), field_def("TYTUB", "C", 4), field_def("WOJEWOD", "C", 20),
                          field_def("POWIAT", "C", 20),
                          field_def("TYTUB", "C", 6, 0,
                                    "LEFT(FIELD->TYTUB,4)+IIF(FIELD->EMERYT==\"T\",\"1\",\"0\")+"
                                    "IIF(FIELD->INWALIDA==0,\"0\",STR(4-FIELD->INWALIDA,1))"),
                          field_def("KALEN", "C", 3, 0, "\"S\""), field_def("PROPURL", "L", 1, 0, ".F."),
                          field_def("KASACH", "C", 3), field_def("NAZWISKO", "C", 31), field_def("NRDOM", "C", 7),
                          field_def("NRMIE", "C", 4), field_def("URLOPZ", "N", 2), field_def("FP", "N", 5, 2),
                          field_def("FO", "N", 5, 2), field_def("UBEZ", "N", 13, 2), field_def("URLDOT", "N", 2),
                          field_def("POZOSTRBG", "N", 7, 2), field_def("URLOPZRBG", "N", 6, 2),
                          field_def("PWPISOWE", "N", 13, 2), field_def("PWLP", "C", 6),
                          field_def("PSKLADKA", "N", 13, 2), field_def("PSLP", "C", 6),
                          field_def("PWKLAD", "N", 13, 2), field_def("DO_DWYD", "D", 8), field_def("DO_WA", "D", 8),
                          field_def("KKOD", "C", 5), field_def("KMIASTO", "C", 20), field_def("KULICA", "C", 25),
                          field_def("KNRDOM", "C", 7), field_def("KNRMIE", "C", 4), field_def("NR_UZYTK", "C", 2),
                          field_def("DATAPOCZ", "D", 8), field_def("ZGODA", "L", 1),
                          field_def("URLDODRBG", "N", 7, 2), field_def("NRDOK3", "C", 15),
                          field_def("NRDOK4", "C", 15), field_def("ZKOD", "C", 5), field_def("ZGMINA", "C", 25),
                          field_def("ZMIASTO", "C", 20), field_def("ZULICA", "C", 25), field_def("ZNRDOM", "C", 7),
                          field_def("ZNRMIE", "C", 4), field_def("WSPDOCH", "C", 1), field_def("EMEPRPL", "N", 5, 2),
                          field_def("EMEPRUB", "N", 5, 2), field_def("RENPRPL", "N", 5, 2),
                          field_def("RENPRUB", "N", 5, 2), field_def("WYPPR", "N", 5, 2),
                          field_def("CHORPR", "N", 5, 2), field_def("ZDROPPR", "N", 5, 2),
                          field_def("ZDROPR", "N", 5, 2), field_def("FPMIN", "C", 1), field_def("FPZWOD", "C", 6),
                          field_def("FPZWDO", "C", 6), field_def("FPZWILMC", "N", 3), field_def("FPZWZLEC", "C", 1),
                          field_def("FEP", "C", 1), field_def("FEPPR", "N", 5, 2), field_def("CZYNIP", "C", 1),
                          field_def("EMAIL", "C", 50)});
      break;
    }
    default:
      break;
  }
}

// The algorithm and report tables take their file names from the caller's
// AZB and NAZWADBF variables.
void computed_names(int id, Value& file, Value& indexes) {
  std::string azb = vars::get("AZB").text();
  std::string rep = vars::get("NAZWADBF").text();
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  azb = trim(azb), rep = trim(rep);
  switch (id) {
    case 140:
      file = rep + ".RIF";
      set_keys(indexes, {index_def(rep + ".RX1"), index_def(rep + ".RX2"), index_def(rep + ".RX3")});
      break;
    case 141:
      file = azb + ".ALG";
      set_keys(indexes, {index_def(azb + ".NTX")});
      break;
    case 142:
      set_keys(indexes, {index_def(azb + ".NTX")});
      break;
    case 144:
      file = rep + ".EDY";
      set_keys(indexes, {index_def(rep + ".EX1")});
      break;
    default:
      break;
  }
}

bool is_builtin(int id) {
  const FamilyTable* r = find_row(id);
  return r && r->entry == kBuiltIn;
}

Value provider_answer(std::string_view provider, int id) {
  Value args[] = {id};
  if (functions::exists(provider)) return functions::call(provider, args);
  return {};
}

std::string trim_upper(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = s.find_first_not_of(' ');
  s = b == std::string::npos ? std::string() : s.substr(b);
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The value of a directory variable element: a variable's name, or (for a
// few tables) a quoted directory.
Value directory_from_variable(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
    return t.substr(1, t.size() - 2);
  Value* v = vars::find(t);
  return v ? *v : Value();
}

}  // namespace

Value family_table_definition(int id) {
  const FamilyTable* r = find_row(id);
  if (!r) return {};
  Value indexes = Value::array();
  if (*r->indexes) {
    std::string all = r->indexes;
    size_t p = 0;
    while (p <= all.size()) {
      size_t q = all.find('|', p);
      if (q == std::string::npos) q = all.size();
      indexes.arr().push_back(index_def(all.substr(p, q - p)));
      p = q + 1;
    }
  }
  Value fields = Value::array();
  Value file = text_or_nil(r->file);
  complete_definition(id, indexes, fields);
  computed_names(id, file, indexes);
  Value dir_var = r->dir_var ? Value(std::string(r->dir_var)) : Value();
  return make_array({id == 2 ? 1 : id, std::string(r->alias), dir_var, text_or_nil(r->default_dir), file,
                     text_or_nil(r->memo), text_or_nil(r->type), indexes, fields});
}

Value VANTFILE(int id) {
  // AZB and NAZWADBF name the algorithm and report files; a caller that did
  // not create them gets "FILE" for the length of the call.
  PrivateScope scope;
  for (const char* name : {"AZB", "NAZWADBF"})
    if (!vars::get(name).is_text()) scope.declare(name, std::string("FILE"));
  if (id < 1 || id > 250) return {};
  if (is_builtin(id)) return family_table_definition(id);
  for (std::string_view provider : kFamilyProviders) {
    Value v = provider_answer(provider, id);
    if (!v.is_nil()) return v;
  }
  // A module that registered its provider for the few tables it defines
  // whole leaves the rest of its ids to the family list, as before.
  return family_table_definition(id);
}

Value VANTFILE(int id, const Value& alias, const Value& directory, const Value& file, const Value& memo,
               const Value& type, const Value& indexes, const Value& fields) {
  if (id <= 250) return VANTFILE(id);
  if (!file.is_text()) return {};
  auto copy = [](const Value& list) {
    Value c = Value::array();
    if (list.is_array())
      for (auto& e : list.arr()) c.arr().push_back(e.is_array() ? Value::array(e.arr()) : e);
    return c;
  };
  return make_array({id, alias, directory.is_nil() ? Value(std::string(".\\")) : directory, Value(), file,
                     memo, type, copy(indexes), copy(fields)});
}

Value VANTPREPARE(Value def, const Value& alias, const Value& renames, const Value& path) {
  if (!def.is_array()) return def;
  if (def.arr().size() < 9) def.arr().resize(9);
  if (renames.is_array()) {
    const Value& f = at(renames, 1);
    if (f.is_text()) {
      std::string t = f.text();
      while (!t.empty() && t.back() == ' ') t.pop_back();
      at_ref(def, td::File) = t;
    }
    const Value& names = at(renames, 2);
    Value& indexes = at_ref(def, td::Indexes);
    if (names.is_array() && indexes.is_array())
      for (size_t i = 1; i <= names.arr().size() && i <= indexes.arr().size(); ++i) {
        std::string t = at(names, i).text();
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (at(indexes, i).is_array()) at_ref(at_ref(indexes, i), idx::File) = t;
      }
  }
  if (alias.is_text() && !trim_upper(alias.text()).empty()) at_ref(def, td::Alias) = trim_upper(alias.text());

  Value dir;
  const Value& var = at(def, td::DirVar);
  if (var.is_text() && !trim_upper(var.text()).empty()) dir = directory_from_variable(var.text());
  if (!dir.is_text()) dir = at(def, td::DefaultDir);
  const Value& type = at(def, td::Type);
  if (type.is_text() && !type.text().empty()) {
    Value args[] = {type};
    dir = functions::exists("SETDRVRPATH") ? functions::call("SETDRVRPATH", args) : Value(std::string());
  }
  if (path.is_text()) dir = path;
  if (!dir.is_text()) dir = std::string(".\\");
  at_ref(def, td::DirVar) = trim_upper(dir.text());
  return def;
}

Value VANT_HELP(std::string_view name) {
  if (trim_upper(std::string(name)) != "VANTHELP") return {};
  Value indexes = make_array(
      {index_def("QEVHLP.NTX", "FIELD->POLE+STR(FIELD->SYSTEM,2,0)"),
       index_def("QEVHLPSY.NTX", "STR(FIELD->SYSTEM,2,0)+FIELD->POLE"),
       index_def("QEVHLPL.NTX", "UPPER(SUBSTR(FIELD->LINIA,1,11))+POLE+STR(FIELD->SYSTEM,2,0)"),
       index_def("QEVHLPTX.NTX", "UPPER(SUBSTR(FIELD->TEKST,1,11))+POLE+STR(FIELD->SYSTEM,2,0)")});
  Value fields = make_array({field_def("POLE", "C", 10), field_def("SYSTEM", "N", 2), field_def("LINIA", "C", 80),
                             field_def("TEKST", "M", 10)});
  return make_array({Value(), std::string("VANTHELP"), std::string("\\TQ\\INSTAL\\"),
                     std::string("\\TQ\\INSTAL\\"), std::string("QEVHELP.DBF"), Value(), Value(), indexes, fields});
}

Value VANT_MAKE(std::string_view name) {
  std::string n = trim_upper(std::string(name));
  if (n == "QEVMAKE") {
    Value indexes = make_array(
        {index_def("MKSYMBOL.NTX", "FIELD->SYMBOL"),
         index_def("MKWER.NTX", "FIELD->SYMBOL+sss(FIELD->WERSJA)+sss(FIELD->WERSOFT)"),
         index_def("MKSMBDT.NTX", "FIELD->SYMBOL+DTOS(FIELD->DATA)+FIELD->CZAS")});
    Value fields = make_array({field_def("SYMBOL", "C", 4), field_def("WERSJA", "N", 4, 1),
                               field_def("WERSOFT", "N", 4), field_def("DATA", "D", 8), field_def("CZAS", "C", 8),
                               field_def("KLASYFIK", "C", 1), field_def("OPIS", "M", 1)});
    return make_array({Value(), std::string("QEVMAKE"), std::string("\\QEVMAKE\\"), std::string("\\QEVMAKE\\"),
                       std::string("QEVMAKE.DBF"), Value(), Value(), indexes, fields});
  }
  if (n == "QEVMOD") {
    Value indexes = make_array({index_def("MDSYMBOL.NTX", "FIELD->SYMBOL"), index_def("MDNAZWA.NTX", "FIELD->NAZWA")});
    Value fields = make_array({field_def("SYMBOL", "C", 4), field_def("NAZWA", "C", 78)});
    return make_array({Value(), std::string("QEVMOD"), std::string("\\QEVMAKE\\"), std::string("\\QEVMAKE\\"),
                       std::string("QEVMOD.DBF"), Value(), Value(), indexes, fields});
  }
  return {};
}

Value QEVFILE(std::string_view name) {
  Value def;
  Value args[] = {std::string(name)};
  if (functions::exists("VANT_SOU")) def = functions::call("VANT_SOU", args);
  if (def.is_nil()) def = VANT_HELP(name);
  if (def.is_nil()) def = VANT_MAKE(name);
  // VANT_GENER, VANT_RAK and VANT_IW answer nothing.
  if (def.is_nil()) return {};
  def = VANTPREPARE(def);
  // The first free work area that no numbered table owns: areas 1 to 250
  // are the fixed areas of the table ids and 8 is the opener's scratch area,
  // so only the ids without a table (other than 8) and the areas above 250
  // are handed out.
  auto area_free = [](int area) { return table::alias_of(area).empty(); };
  int chosen = 0;
  for (int area = 1; area <= 255 && !chosen; ++area) {
    if (area == 8 || (area <= 250 && find_row(area))) continue;
    if (area_free(area)) chosen = area;
  }
  at_ref(def, td::Id) = chosen ? chosen : 255;
  return def;
}

Value VANTSETSYSTEMS(int module) {
  static const std::vector<std::pair<std::vector<int>, std::vector<const char*>>> kSystems = {
      {{1},
       {"08_KJO", "05_BA2", "08_KPR", "05_DO1", "08_KOP", "05_BA1", "00_SE0", "08_KBR", "ZE_EKR", "03_BA1", "03_BA5",
        "ZR_FFA", "ZR_FFZ", "ZR_FRO", "ZR_FUM", "ZR_FZA", "04_BA0", "04_BA1", "04_KOD", "03_BA4", "06_BA6", "06_KAS",
        "06_DO1", "03_BA3"}},
      {{2},
       {"08_KJO", "05_BA2", "08_KPR", "05_DO1", "08_KOP", "05_BA1", "00_SE0", "08_KBR", "03_BA2", "03_BA5", "ZE_EKR",
        "ZR_FRO", "ZR_FUM", "ZR_FZA", "04_BA0", "04_BA1", "04_KOD", "06_DO1", "06_BA6", "06_KAS", "ZR_FFA", "03_BA3"}},
      {{3}, {"00_SE0", "ZR_FRO", "ZR_FZA", "06_BA6", "06_KAS", "04_BA0"}},
      {{4}, {"00_FIN", "01_RA5", "09_FIN", "01_BA1", "01_DO1", "ZR_FFK", "01_RA1"}},
      {{5},
       {"00_MAG", "09_MAG", "ZR_FMG", "08_KJO", "05_BA2", "08_KPR", "05_DO1", "08_KOP", "05_BA1", "08_KBR", "04_BA0",
        "04_BA1", "03_BA4"}},
      {{6, 7}, {"00_ZA2", "ZR_FKA", "ZR_FZA", "06_KAS", "ZR_FPL", "00_ZA3", "00_KAL", "KP_ARC"}},
      {{8}, {"00_CEN", "08_KPR", "05_BA1"}},
      {{11}, {"00_SE0", "04_BA0", "04_BA1", "08_KBR", "ZE_EKR"}},
      {{12}, {"08_KPR", "05_DO1", "05_BA1", "00_SE0", "ZE_EKR", "03_BA1", "03_BA2", "ZR_FFA", "04_BA0"}},
      {{13},
       {"00_PRO", "13_BA1", "13_BA4", "ZR_PRO", "08_KJO", "05_BA2", "08_KPR", "05_DO1", "08_KOP", "05_BA1", "08_KBR",
        "04_BA0", "00_ZA2", "03_BA4"}},
      {{14}, {"ST_DAT", "ST_ARC", "ZR_ST0", "QV_ALG"}},
      {{15}, {"15_KPR", "AR_KPR", "01_RA5", "04_BA0", "08_KBR", "04_BA1"}},
      {{17}, {"17_KSI", "17_KIF", "17_ARC"}},
  };
  for (auto& [modules, codes] : kSystems)
    if (std::find(modules.begin(), modules.end(), module) != modules.end()) {
      Value list = Value::array();
      for (const char* c : codes) list.arr().push_back(std::string(c));
      list.arr().push_back(std::string("05_WAL"));
      return list;
    }
  return {};
}

Value VANTSETFILES(std::string_view code) {
  for (const DataGroup& g : data_groups()) {
    if (code != g.code) continue;
    Value members = Value::array();
    for (const GroupMember& m : g.members)
      members.arr().push_back(
          make_array({m.id ? Value(m.id) : Value(std::string(m.file)), m.level, m.archive}));
    return make_array({std::string(g.code), std::string(g.description), text_or_nil(g.subdir),
                       g.kind < 0 ? Value() : Value(g.kind), members});
  }
  return {};
}

std::vector<std::string> data_group_codes() {
  std::vector<std::string> r;
  for (const DataGroup& g : data_groups()) r.emplace_back(g.code);
  return r;
}

std::vector<int> ids_sharing_alias(int id) {
  std::vector<int> r;
  const FamilyTable* me = find_row(id);
  if (!me) return r;
  for (const FamilyTable& t : kFamilyTables)
    if (t.id != id && std::string_view(t.alias) == me->alias) r.push_back(t.id);
  return r;
}

void register_table_catalogue_functions() {
  // The family providers answer their ids from the family list until a
  // module registers its own provider under the same name.
  for (std::string_view provider : kFamilyProviders) {
    std::string name(provider);
    if (functions::exists(name)) continue;
    functions::add(name, [name](std::span<Value> a) -> Value {
      int id = to_int(arg(a, 1).number());
      const FamilyTable* r = find_row(id);
      return r && r->entry != kBuiltIn && name == r->entry ? family_table_definition(id) : Value();
    });
  }
  functions::add("VANTFILE", [](std::span<Value> a) -> Value {
    int id = to_int(arg(a, 1).number());
    if (id > 250) return VANTFILE(id, arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6), arg(a, 7), arg(a, 8));
    return VANTFILE(id);
  });
  functions::add("VANTPREPARE", [](std::span<Value> a) -> Value {
    return VANTPREPARE(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4));
  });
  functions::add("QEVFILE", [](std::span<Value> a) -> Value { return QEVFILE(arg(a, 1).text()); });
  functions::add("VANT_HELP", [](std::span<Value> a) -> Value { return VANT_HELP(arg(a, 1).text()); });
  functions::add("VANT_MAKE", [](std::span<Value> a) -> Value { return VANT_MAKE(arg(a, 1).text()); });
  for (const char* none : {"VANT_GENER", "VANT_RAK", "VANT_IW"})
    functions::add(none, [](std::span<Value>) -> Value { return {}; });
  functions::add("VANTSETSYSTEMS", [](std::span<Value> a) -> Value {
    return arg(a, 1).is_number() ? VANTSETSYSTEMS(to_int(arg(a, 1).number())) : Value();
  });
  functions::add("VANTSETFILES", [](std::span<Value> a) -> Value { return VANTSETFILES(arg(a, 1).text()); });
}

}  // namespace kpr
