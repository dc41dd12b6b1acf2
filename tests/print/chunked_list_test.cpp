// The chunked list across its chunk boundary.
#include "print/reports/chunked_list.h"

#include <gtest/gtest.h>

namespace kpr {
namespace {

TEST(ChunkedList, EntriesCrossTheChunkBoundaryInOrder) {
  Value list;
  EXPECT_EQ(LEN2ARRAY(list), 0u);
  EXPECT_EQ(FINDFIRSTINDEX(list), 1u) << "an empty list starts with one empty chunk";
  for (int i = 1; i <= 4097; ++i) AADD2ARRAY(list, Value(i));
  EXPECT_EQ(list.arr().size(), 2u);
  EXPECT_EQ(list.arr()[0].arr().size(), 4096u);
  EXPECT_EQ(LEN2ARRAY(list), 4097u);
  struct Case {
    size_t position;
    double value;  // 0: nil
  } cases[] = {{1, 1}, {4096, 4096}, {4097, 4097}, {4098, 0}, {0, 0}};
  for (const Case& c : cases) {
    Value v = GET2ARRAY(list, c.position);
    if (c.value == 0)
      EXPECT_TRUE(v.is_nil()) << c.position;
    else
      EXPECT_EQ(v.number(), c.value) << c.position;
  }
  Value target;
  ACOPY2ARRAY(list, target, 4095, 10);  // cut to the three left
  ASSERT_EQ(target.arr().size(), 3u);
  EXPECT_EQ(target.arr()[0].number(), 4095);
  EXPECT_EQ(target.arr()[2].number(), 4097);
  double sum = 0, last_position = 0;
  AEVAL2ARRAY(list, Value::block([&](std::span<Value> a) -> Value {
    sum += a[0].number();
    last_position = a[1].number();
    return {};
  }));
  EXPECT_EQ(sum, 4097.0 * 4098 / 2);
  EXPECT_EQ(last_position, 4097);
}

}  // namespace
}  // namespace kpr
