/*
 * Pins down the text that log lines show for variants, by comparing the formatter's results with
 * literal strings. Two helpers build array variants, which go through the same calls as the plain
 * values, so nesting, bounds and delimiters are covered along with scalars. The tests share the
 * process-wide format settings: one changes them and must put them back, since the date texts
 * elsewhere depend on them.
 */
#include "log/variant_format.h"

#include <gtest/gtest.h>

#include "korvane/rtl/datetime.h"
#include "korvane/rtl/format_settings.h"

namespace {

using rtl::Variant;

Variant Array1(std::vector<Variant> items) { return Variant::ArrayOf(std::move(items)); }

// Rows count from 0 but columns from 1, so a formatter that ignores the lower bounds would fail.
// Values run on row by row: Array2(2, 3, 1) holds 1,2,3 and then 4,5,6.
Variant Array2(int rows, int cols, int first) {
  Variant a = Variant::Array({{0, rows - 1}, {1, cols}});
  for (int r = 0; r < rows; ++r)
    for (int c = 1; c <= cols; ++c) a.SetElement({r, c}, first++);
  return a;
}

TEST(VariantFormat, VariantToStrTable) {
  // The 45 milliseconds appear as .045 after the PM marker in the plain case, while the
  // by-reference case expects none.
  const auto dt = rtl::EncodeDateTime(2024, 3, 5, 14, 3, 7, 45);
  struct {
    Variant v;
    bool includeType;
    std::string text;
  } const cases[] = {
      {Variant(), false, "#EMPTY"},
      {Variant::Null(), false, "#NULL"},
      {Variant(), true, "#EMPTY{Default}"},
      {Variant::Error(255), false, "Error($FF)"},
      {Variant::Error(-1), false, "Error($FFFFFFFF)"},
      {Variant(5), true, "5{Integer}"},
      {Variant("abc"), true, "abc{258}"},
      {Variant::Text("abc", Variant::varString), true, "abc{string}"},
      {Variant::Text("abc", Variant::varOleStr), true, "abc{OleStr}"},
      {Variant(true), false, "True"},
      {Variant(2.5), true, "2.5{Double}"},
      {Variant(uint64_t{7}), true, "7{21}"},
      {Variant(dt), false, "3/5/2024 2:03:07 PM.045"},
      {Variant(rtl::EncodeDate(2024, 3, 5)), false, "3/5/2024 12:00:00 AM.000"},
      {Variant::ByRef(Variant(dt)), true, "3/5/2024 2:03:07 PM{Date (Reference)}"},
      {Variant::ByRef(Variant(5)), true, "5{Integer (Reference)}"},
      {Array1({1, 2, 3}), false, "[1,2,3]"},
      {Array1({1, 2, 3}), true, "[1,2,3]{Array of Variant}"},
      {Variant::Array({{1, 0}}), false, "[]"},
      {Array1({Variant(), Variant::Null(), "x"}), false, "[#EMPTY,#NULL,x]"},
      {Array1({1, Array1({2, 3})}), false, "[1,[2,3]]"},
      {Array2(2, 2, 1), false, "[\r[1,2]\r[3,4]]"},
      {Array2(2, 3, 1), false, "[\r[1,2,3]\r[4,5,6]]"},
      {Variant::Array({{0, 1}, {0, -1}}), false, "[]"},
      {Variant::Array({{0, 0}, {0, 0}, {0, 0}}), false, "[Array Dim=3]"},
      {Variant(rtl::TDateTime(1e12)), false, "1000000000000"},  // outside the calendar
  };
  for (const auto& c : cases) EXPECT_EQ(applog::VariantToStr(c.v, c.includeType), c.text) << c.text;
}

TEST(VariantFormat, DatesTakeSeparatorsAndMarkersFromProcessSettings) {
  auto& fs = rtl::FormatSettings();
  const rtl::TFormatSettings saved = fs;
  fs.DateSeparator = '.';
  fs.TimePMString = "pm";
  fs.ShortDateFormat = "dd.MM.yyyy";  // ignored: the pattern is the en-US one
  const auto dt = rtl::EncodeDateTime(2024, 3, 5, 14, 3, 7, 45);
  // Month and day keep their en-US order without leading zeros, whereas the plain conversion below
  // follows ShortDateFormat and gives 05.03.2024.
  EXPECT_EQ(applog::VariantToStr(Variant(dt), false), "3.5.2024 2:03:07 pm.045");
  EXPECT_EQ(applog::VarToStr(Variant(dt)), "05.03.2024 2:03:07 pm");
  // The checks above are EXPECT, not ASSERT, so a failed one still reaches this restore.
  fs = saved;
}

TEST(VariantFormat, PlainConversion) {
  EXPECT_EQ(applog::VarToStr(Variant()), "");
  EXPECT_EQ(applog::VarToStr(Variant::Null()), "");
  EXPECT_EQ(applog::VarToStr(Variant(1.5)), "1.5");
  EXPECT_EQ(applog::VarToStr(Array1({1, 2})), "[1,2]");  // no exception from a log line
}

TEST(VariantFormat, VarArrayToStrDelimiters) {
  EXPECT_EQ(applog::VarArrayToStr(Array1({1, 2}), ';', '\n'), "[1;2]");
  // A zero row delimiter comes out as a comma before each row; with one column, the item delimiter
  // never shows.
  EXPECT_EQ(applog::VarArrayToStr(Array2(2, 1, 7), '\0', '\0'), "[,[7],[8]]");
  EXPECT_EQ(applog::VarArrayToStr(Array2(1, 2, 7), '|', '\n'), "[\n[7|8]]");
  EXPECT_EQ(applog::VarArrayToStr(Variant(42), ',', '\r'), "42");
}

// Array and reference are flag bits, 0x2000 and 0x4000, on top of a base code. 0x6102 carries
// both, leaving 0x102, which has no name and is printed as decimal 258.
TEST(VariantFormat, TypeNames) {
  struct {
    int code;
    const char* name;
  } const cases[] = {
      {0x200C, "Array of Variant"}, {0x4003, "Integer (Reference)"}, {0x2100, "Array of OleStr"},
      {0x6003, "Array of Integer (Reference)"}, {0x0015, "21"}, {0x0100, "string"},
      {0x0102, "258"}, {0x000F, "Undefined"}, {0x0014, "Int64"}, {0x0FFF, "4095"},
      {0x6102, "Array of 258 (Reference)"},
  };
  for (const auto& c : cases) EXPECT_EQ(applog::VarTypeToString(c.code), c.name) << c.code;
  EXPECT_EQ(applog::VarTypeToPsVarDataType(0x0100), 8);
  // The array flag is dropped first: 0x2014 leaves 0x14, which is 20.
  EXPECT_EQ(applog::VarTypeToPsVarDataType(0x2014), 20);
  // An unnamed code maps to 21, the last index of the 22-entry name table.
  EXPECT_EQ(applog::VarTypeToPsVarDataType(0x0101), 21);
  EXPECT_EQ(applog::SPsVarDataTypes.size(), 22u);
  EXPECT_EQ(applog::SPsVarDataTypes[15], "Undefined");
}

}  // namespace
