/*
 * Pins down the behaviour of Variant: the type code each way of building one yields, arrays with
 * bounds per dimension, payload readers that throw on the wrong kind, and conversion to text. Most
 * checks are tables of a value and its expected result. Failures in the value type surface as
 * EVariantError.
 */
#include "korvane/rtl/variant.h"

#include <gtest/gtest.h>

namespace {

using rtl::Variant;

TEST(Variant, TypeCodesOfConstructors) {
  struct {
    Variant v;
    uint16_t type;
  } const cases[] = {
      {Variant(), Variant::varEmpty},
      {Variant::Null(), Variant::varNull},
      {Variant(int16_t{1}), Variant::varSmallint},
      {Variant(5), Variant::varInteger},
      {Variant(1.5f), Variant::varSingle},
      {Variant(1.5), Variant::varDouble},
      {Variant::Currency(1), Variant::varCurrency},
      {Variant(rtl::TDateTime(1.5)), Variant::varDate},
      {Variant::Text("a", Variant::varOleStr), Variant::varOleStr},
      {Variant::Error(255), Variant::varError},
      {Variant(true), Variant::varBoolean},
      {Variant(int8_t{-1}), Variant::varShortInt},
      {Variant(uint8_t{1}), Variant::varByte},
      {Variant(uint16_t{1}), Variant::varWord},
      {Variant(uint32_t{1}), Variant::varLongWord},
      {Variant(int64_t{1}), Variant::varInt64},
      {Variant(uint64_t{1}), Variant::varUInt64},
      {Variant::Text("a", Variant::varString), Variant::varString},
      {Variant("text"), Variant::varUString},
      {Variant(std::string("text")), Variant::varUString},
      {Variant::ByRef(Variant(5)), 0x4003},
      {Variant::Array({{0, 1}}), 0x200C},
      {Variant::ByRef(Variant::Array({{0, 1}}, Variant::varInteger)), 0x6003},
  };
  // Arrays and references show up as bits added to the element type: 0x2000 for an array and
  // 0x4000 for a reference, so a reference to an array of type 3 is 0x6003.
  for (const auto& c : cases) EXPECT_EQ(c.v.VType(), c.type) << std::hex << c.type;
}

TEST(Variant, ArraysHaveValueSemanticsAndCheckedIndexes) {
  // Each pair is an inclusive low and high bound, so 1..2 by -1..0 holds 2 * 2 = 4 elements.
  // Dimensions are numbered from 1.
  Variant a = Variant::Array({{1, 2}, {-1, 0}});
  EXPECT_EQ(a.DimCount(), 2);
  EXPECT_EQ(a.LowBound(2), -1);
  EXPECT_EQ(a.ElementCount(), 4u);
  a.SetElement({1, -1}, 1);
  a.SetElement({2, 0}, "x");
  Variant copy = a;
  // The copy has its own elements: writing 99 here leaves the 1 in a as it was.
  copy.SetElement({1, -1}, 99);
  EXPECT_EQ(a.GetElement({1, -1}), Variant(1));
  EXPECT_EQ(copy.GetElement({2, 0}).AsString(), "x");
  EXPECT_TRUE(a.GetElement({1, 0}).IsEmpty());
  EXPECT_FALSE(a == copy);
  Variant moved = std::move(copy);
  EXPECT_EQ(moved.GetElement({1, -1}), Variant(99));

  EXPECT_THROW(a.GetElement({3, 0}), rtl::EVariantError);
  // The number of indexes must match the number of dimensions, and a value that is no array
  // refuses an index altogether.
  EXPECT_THROW(a.GetElement({1}), rtl::EVariantError);
  EXPECT_THROW(Variant(5).GetElement({0}), rtl::EVariantError);
  EXPECT_THROW(a.Bounds(3), rtl::EVariantError);
  EXPECT_THROW(Variant::Array({}), rtl::EVariantError);
  // Two dimensions of 1048577 elements each would make about 1.1e12, so the size is refused with
  // an error.
  EXPECT_THROW(Variant::Array({{0, 1 << 20}, {0, 1 << 20}}), rtl::EVariantError);
  // A high bound one below the low bound is allowed and means an empty dimension.
  EXPECT_EQ(Variant::Array({{5, 4}}).ElementCount(), 0u);
}

TEST(Variant, PayloadReadersRefuseOtherKinds) {
  EXPECT_EQ(Variant(-7).AsInt64(), -7);
  EXPECT_EQ(Variant::Error(-1).ErrorCode(), -1);
  // Readers look through a reference to the value behind it.
  EXPECT_DOUBLE_EQ(Variant::ByRef(Variant(2.5)).AsDouble(), 2.5);
  // Currency is held as a whole number of ten-thousandths: 1.23456 becomes 12345.6 and rounds to
  // 12346.
  EXPECT_EQ(Variant::CurrencyFromDouble(1.23456).AsCurrency(), 12346);
  // Readers do not convert between numbers and text. VarToStr is the way to get text from a
  // number.
  EXPECT_THROW(Variant(1.5).AsString(), rtl::EVariantError);
  EXPECT_THROW(Variant("1").AsInt64(), rtl::EVariantError);
  EXPECT_THROW(Variant::CurrencyFromDouble(1e300), rtl::EVariantError);
  EXPECT_THROW(Variant::Text("x", Variant::varInteger), rtl::EVariantError);
}

TEST(Variant, PlainConversion) {
  // The 45 milliseconds do not appear in the text below, and a date at midnight is shown without a
  // time.
  const auto dt = rtl::EncodeDateTime(2024, 3, 5, 14, 3, 7, 45);
  struct {
    Variant v;
    const char* text;
  } const cases[] = {
      {Variant(), ""},
      {Variant::Null(), ""},
      {Variant(-42), "-42"},
      {Variant(uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Variant(0.1f), "0.1"},
      {Variant(1e20), "1E20"},
      {Variant::Currency(12345000), "1234.5"},
      {Variant(dt), "3/5/2024 2:03:07 PM"},
      {Variant(rtl::EncodeDate(2024, 3, 5)), "3/5/2024"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant("héllo"), "héllo"},
      {Variant::ByRef(Variant(dt)), "3/5/2024 2:03:07 PM"},
      {Variant::Error(255), "Error($FF)"},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::VarToStr(c.v), c.text) << c.text;
  Variant grid = Variant::Array({{0, 1}, {0, 1}});
  grid.SetElement({1, 1}, 4);
  // Each row of a two-dimensional array starts with a carriage return, and empty elements print as
  // nothing, which leaves just the commas.
  EXPECT_EQ(rtl::VarToStr(grid), "[\r[,]\r[,4]]");
  EXPECT_EQ(rtl::VarToStr(Variant::ArrayOf({1, Variant::ArrayOf({"a", 2.5})})), "[1,[a,2.5]]");
  // A day number far outside the calendar cannot be shown as a date, so the plain number comes
  // out.
  EXPECT_EQ(rtl::VarToStr(Variant(rtl::TDateTime(-1e9))), "-1000000000");
}

}  // namespace
