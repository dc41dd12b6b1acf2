// What keys and conditions read of a record, told from their texts: the
// bytes a change must touch to move a key, and keys taken straight from
// the record, which must equal the evaluated key byte for byte.
#include "platform/table/key_reads.h"

#include "platform/core/dates.h"
#include "platform/ntx/ntx_file.h"
#include "table_fixture.h"

namespace kpr::table::testing {
namespace {

class KeyReads : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    create(path("k.dbf"), {{"KONTO", 'C', 13, 0}, {"MM", 'C', 2, 0}, {"DATA_OP", 'D', 8, 0},
                           {"WARTOSC", 'N', 17, 2}, {"UWAGI", 'M', 10, 0}});
    ASSERT_TRUE(use(path("k.dbf"), "K", true));
  }
  std::vector<FieldInfo> fields() {
    std::vector<FieldInfo> out;
    uint32_t at = 1;
    for (const FieldDef& f : current().structure()) {
      FieldInfo i;
      static_cast<FieldDef&>(i) = f;
      i.offset = at;
      at += uint32_t(f.width);
      out.push_back(i);
    }
    return out;
  }
};

TEST_F(KeyReads, OnlyFieldsAndPlainFunctionsAreKnownReads) {
  struct Case {
    const char* text;
    bool reads_known;
    size_t ranges;
    bool from_bytes;
  };
  const Case cases[] = {
      {"FIELD->KONTO+FIELD->MM+DTOS(FIELD->DATA_OP)", true, 3, true},
      {"KONTO + mm", true, 2, true},
      {"DATA_OP", true, 1, true},
      {"left(FIELD->KONTO,2) $ \"00;07;08\"", true, 1, false},
      {"STR(WARTOSC,17,2)+UPPER(KONTO)", true, 2, false},
      {"FIELD->KONTO+M->PREFIX", false, 0, false},     // a variable
      {"K->KONTO", false, 0, false},                   // an alias
      {"KONTO+NIEZNANE", false, 0, false},             // no such field
      {"KONTO+MYFUNC(MM)", false, 0, false},           // a function of the program
      {"UWAGI", false, 0, false},                      // a memo lies elsewhere
      {"KONTO+[x]", false, 0, false},                  // brackets: text or index
      {"DATA_OP+KONTO", true, 2, false},               // a date joined to text
      {"KONTO+\"A", false, 0, false},                  // unterminated text
      {"!DELETED() .AND. KONTO > \"1\"", false, 0, false},
  };
  const auto f = fields();
  for (const Case& c : cases) {
    auto reads = bytes_read_by(c.text, f);
    EXPECT_EQ(reads.has_value(), c.reads_known) << c.text;
    if (reads) {
      EXPECT_EQ(reads->size(), c.ranges) << c.text;
    }
    EXPECT_EQ(key_from_bytes(c.text, f).has_value(), c.from_bytes) << c.text;
  }
}

TEST_F(KeyReads, KeysFromTheRecordEqualTheEvaluatedKeys) {
  Area& a = current();
  const auto f = fields();
  const char* dates[] = {"20240229", "20230229", "20241301", "        ", "2024 1 1", "00010101", "99991231", "20240431"};
  for (size_t i = 0; i < std::size(dates); ++i) {
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(std::string("07001")));
    a.put("MM", Value(std::string("03")));
  }
  a.close();
  // The dates written as another program might have left them.
  std::string bytes = read_file(host("k.dbf"));
  const size_t header = size_t(uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8);
  const size_t length = size_t(uint8_t(bytes[10]) | uint8_t(bytes[11]) << 8);
  for (size_t i = 0; i < std::size(dates); ++i) bytes.replace(header + i * length + f[2].offset, 8, dates[i]);
  write_file(host("k.dbf"), bytes);
  ASSERT_TRUE(use(path("k.dbf"), "K", true));
  const char* keys[] = {"FIELD->KONTO+FIELD->MM+DTOS(FIELD->DATA_OP)", "DATA_OP", "MM+KONTO"};
  for (const char* text : keys) {
    auto plan = key_from_bytes(text, f);
    ASSERT_TRUE(plan.has_value()) << text;
    Value block = compile_expression(text);
    for (uint32_t r = 1; r <= std::size(dates); ++r) {
      current().go_to(r);
      for (size_t size : {10u, 30u}) {
        std::string mine;
        key_of_record(*plan, bytes.data() + header + (r - 1) * length, size, mine);
        EXPECT_EQ(mine, ntx::encode_key(block.call(), int(size), 0)) << text << " " << dates[r - 1];
        // Made again from the previous record's key: the two differ in
        // the date alone.
        if (r == 1) continue;
        std::string patched;
        key_of_record(*plan, bytes.data() + header + (r - 2) * length, size, patched);
        patch_key_of_record(*plan, bytes.data() + header + (r - 1) * length, size, patched.data(),
                            {uint32_t(f[2].offset), 8});
        EXPECT_EQ(patched, mine) << text << " " << dates[r - 2] << " to " << dates[r - 1];
      }
    }
  }
}

}  // namespace
}  // namespace kpr::table::testing
