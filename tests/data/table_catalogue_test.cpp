#include <gtest/gtest.h>

#include "data/table_catalogue.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"

using namespace kpr;

namespace {

struct CatalogueTest : ::testing::Test {
  void SetUp() override { register_table_catalogue_functions(); }
};

std::vector<std::string> texts(const Value& list) {
  std::vector<std::string> r;
  for (auto& v : list.arr()) r.push_back(v.text());
  return r;
}

}  // namespace

TEST_F(CatalogueTest, HelpIdsShareWorkAreaOne) {
  Value d1 = VANTFILE(1), d2 = VANTFILE(2);
  EXPECT_EQ(at(d1, td::Id).number(), 1);
  EXPECT_EQ(at(d2, td::Id).number(), 1);
  EXPECT_EQ(at(d2, td::Indexes).arr().size(), 4u);
  EXPECT_EQ(at(at(at(d2, td::Indexes), 3), idx::Key).text(),
            "UPPER(SUBSTR(FIELD->LINIA,1,11))+POLE+STR(FIELD->SYSTEM,2,0)");
}

TEST_F(CatalogueTest, IdsWithoutATableAnswerNothing) {
  for (int id : {8, 9, 25, 30, 53, 127, 200, 0, 251}) EXPECT_TRUE(VANTFILE(id).is_nil()) << id;
  for (int id = 1; id <= 250; ++id) {
    bool none = id == 8 || id == 9 || id == 25 || id == 30 || id == 53 || id == 127 || id == 200;
    EXPECT_EQ(VANTFILE(id).is_nil(), none) << id;
  }
}

TEST_F(CatalogueTest, UsersTableCarriesItsKeysForTextAndFills) {
  Value d = VANTFILE(3);
  EXPECT_EQ(at(d, td::Alias).text(), "UZ");
  EXPECT_EQ(at(d, td::File).text(), "UZYTK.DBF");
  Value first = at(at(d, td::Indexes), 1);
  EXPECT_EQ(at(first, idx::File).text(), "UZYTKA.NTX");
  EXPECT_EQ(at(first, idx::For).text(), "FIELD->AKTYWNY");
  const Value& fields = at(d, td::Fields);
  bool found = false;
  for (auto& f : fields.arr())
    if (at(f, fld::Name).text() == "WYDRUK") {
      found = true;
      EXPECT_EQ(at(f, fld::Width).number(), 26);
      EXPECT_EQ(at(f, fld::Fill).text(), "REPLICATE(\"1\",26)");
    }
  EXPECT_TRUE(found);
}

TEST_F(CatalogueTest, EveryCallGivesAnIndependentDefinition) {
  Value a = VANTFILE(16);
  at_ref(a, td::Alias) = "ZMIENIONY";
  at_ref(at_ref(at_ref(a, td::Indexes), 1), idx::File) = "X.NTX";
  Value b = VANTFILE(16);
  EXPECT_EQ(at(b, td::Alias).text(), "WKR");
  EXPECT_EQ(at(at(at(b, td::Indexes), 1), idx::File).text(), "KURS_KOD.NTX");
}

TEST_F(CatalogueTest, ProvidersAnswerTheirIdsAndARegisteredOneTakesOver) {
  Value d = VANTFILE(115);
  EXPECT_EQ(at(d, td::Alias).text(), "OR");
  EXPECT_EQ(at(d, td::Indexes).arr().size(), 7u);
  functions::add("VANT_KPR", [](std::span<Value> a) -> Value {
    return arg(a, 1).number() == 115 ? make_array({115, "OWN"}) : Value();
  });
  EXPECT_EQ(at(VANTFILE(115), td::Alias).text(), "OWN");
  // An id the provider leaves is still answered, from the family's list.
  EXPECT_EQ(at(VANTFILE(114), td::File).text(), "KPRKSO.DBF");
  functions::add("VANT_KPR", [](std::span<Value> a) -> Value { return family_table_definition(int(arg(a, 1).number())); });
}

TEST_F(CatalogueTest, AlgorithmFilesFollowTheCallersAzb) {
  vars::reset();
  EXPECT_EQ(at(VANTFILE(141), td::File).text(), "FILE.ALG");
  PrivateScope s;
  s.declare("AZB", "KPR01   ");
  Value d = VANTFILE(141);
  EXPECT_EQ(at(d, td::File).text(), "KPR01.ALG");
  EXPECT_EQ(at(at(at(d, td::Indexes), 1), idx::File).text(), "KPR01.NTX");
}

TEST_F(CatalogueTest, PrepareResolvesTheDirectory) {
  vars::reset();
  // No variable: the default directory.
  EXPECT_EQ(at(VANTPREPARE(VANTFILE(3)), td::DirVar).text(), "\\TQ\\INSTAL\\");
  vars::declare_public("DIRINST", std::string("c:\\tq\\instal2\\ "));
  EXPECT_EQ(at(VANTPREPARE(VANTFILE(3)), td::DirVar).text(), "C:\\TQ\\INSTAL2\\");
  // A data group missing from the data set prepares to the empty directory.
  EXPECT_EQ(at(VANTPREPARE(VANTFILE(114)), td::DirVar).text(), "");
  functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
    return arg(a, 1).text() == "15_KPR" ? Value("\\dane\\kpr\\") : Value("");
  });
  EXPECT_EQ(at(VANTPREPARE(VANTFILE(114)), td::DirVar).text(), "\\DANE\\KPR\\");
  // An explicit path wins; renames replace as many index names as given.
  Value d = VANTPREPARE(VANTFILE(115), "kpr", make_array({"ROK2008.DBF ", make_array({"A.NTX", "B.NTX"})}),
                        "\\ARCH\\");
  EXPECT_EQ(at(d, td::Alias).text(), "KPR");
  EXPECT_EQ(at(d, td::File).text(), "ROK2008.DBF");
  EXPECT_EQ(at(d, td::DirVar).text(), "\\ARCH\\");
  EXPECT_EQ(at(at(at(d, td::Indexes), 2), idx::File).text(), "B.NTX");
  EXPECT_EQ(at(at(at(d, td::Indexes), 3), idx::File).text(), "KPRROCZ2.NTX");
  // A quoted directory in place of a variable name.
  EXPECT_EQ(at(VANTPREPARE(VANTFILE(176)), td::DirVar).text(), "");  // data group wins
}

TEST_F(CatalogueTest, AdHocIdsAboveTwoHundredFifty) {
  Value d = VANTFILE(300, "TMP", Value(), "$123.DBF", Value(), Value(), Value(), make_array({make_array({"A", "C", 1, 0})}));
  EXPECT_EQ(at(d, td::Id).number(), 300);
  EXPECT_EQ(at(d, td::DirVar).text(), ".\\");
  EXPECT_TRUE(VANTFILE(300, "TMP", Value(), Value(), Value(), Value(), Value(), Value()).is_nil());
}

TEST_F(CatalogueTest, ByNameCatalogueNeverHandsOutAFixedArea) {
  Value d = QEVFILE("vanthelp");
  ASSERT_TRUE(d.is_array());
  EXPECT_EQ(at(d, td::File).text(), "QEVHELP.DBF");
  int area = int(at(d, td::Id).number());
  EXPECT_TRUE(VANTFILE(area).is_nil());
  EXPECT_NE(area, 8);
  EXPECT_TRUE(QEVFILE("NOSUCH").is_nil());
  EXPECT_TRUE(VANT_MAKE("QEVMOD").is_array());
}

TEST_F(CatalogueTest, ModulesAndDataGroups) {
  EXPECT_EQ(texts(VANTSETSYSTEMS(15)),
            (std::vector<std::string>{"15_KPR", "AR_KPR", "01_RA5", "04_BA0", "08_KBR", "04_BA1", "05_WAL"}));
  EXPECT_EQ(texts(VANTSETSYSTEMS(7)).front(), "00_ZA2");
  for (int m : {9, 10, 16}) EXPECT_TRUE(VANTSETSYSTEMS(m).is_nil());
  EXPECT_EQ(data_group_codes().size(), 63u);
  Value g = VANTSETFILES("15_KPR");
  EXPECT_EQ(at(g, 2).text(), std::string("Księga podatkowa - dane"_cp));
  EXPECT_EQ(at(g, 3).text(), "KPR\\");
  EXPECT_EQ(at(at(at(g, 5), 1), 1).number(), 114);
  Value ffa = VANTSETFILES("ZR_FFA");
  EXPECT_EQ(at(at(at(ffa, 5), 1), 1).text(), "FAK120.dbf");
  EXPECT_EQ(at(at(at(ffa, 5), 2), 1).text(), "FAK120.mem");
  EXPECT_TRUE(VANTSETFILES("XX_XXX").is_nil());
  EXPECT_TRUE(at(VANTSETFILES("16_EPP"), 3).is_nil());
}

TEST_F(CatalogueTest, SharedAliases) {
  EXPECT_EQ(ids_sharing_alias(114), (std::vector<int>{131}));
  EXPECT_EQ(ids_sharing_alias(110), (std::vector<int>{111, 112, 224}));
  EXPECT_EQ(ids_sharing_alias(249), (std::vector<int>{229}));
  EXPECT_TRUE(ids_sharing_alias(3).empty());
}
