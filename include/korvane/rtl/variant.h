#pragma once
// Tagged values with OLE Automation type codes, as the logger and the persistence engine
// take them: empty, null, numbers, currency, date-time, Boolean, text, error codes, values
// flagged as held by reference, and arrays of variants with any number of dimensions.
//
// Ownership: a variant owns its text and array elements. Threading: a value type; one variant
// belongs to one thread at a time. Failure: a conversion that has no meaning (text that is no
// number, an index outside an array) throws EVariantError.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/rtl/datetime.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class EVariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Variant {
 public:
  static constexpr uint16_t varEmpty = 0x0000;
  static constexpr uint16_t varNull = 0x0001;
  static constexpr uint16_t varSmallint = 0x0002;
  static constexpr uint16_t varInteger = 0x0003;
  static constexpr uint16_t varSingle = 0x0004;
  static constexpr uint16_t varDouble = 0x0005;
  static constexpr uint16_t varCurrency = 0x0006;
  static constexpr uint16_t varDate = 0x0007;
  static constexpr uint16_t varOleStr = 0x0008;
  static constexpr uint16_t varDispatch = 0x0009;
  static constexpr uint16_t varError = 0x000A;
  static constexpr uint16_t varBoolean = 0x000B;
  static constexpr uint16_t varVariant = 0x000C;
  static constexpr uint16_t varUnknown = 0x000D;
  static constexpr uint16_t varDecimal = 0x000E;
  static constexpr uint16_t varShortInt = 0x0010;
  static constexpr uint16_t varByte = 0x0011;
  static constexpr uint16_t varWord = 0x0012;
  static constexpr uint16_t varLongWord = 0x0013;
  static constexpr uint16_t varInt64 = 0x0014;
  static constexpr uint16_t varUInt64 = 0x0015;
  static constexpr uint16_t varString = 0x0100;
  static constexpr uint16_t varAny = 0x0101;
  static constexpr uint16_t varUString = 0x0102;
  static constexpr uint16_t varTypeMask = 0x0FFF;
  static constexpr uint16_t varArray = 0x2000;
  static constexpr uint16_t varByRef = 0x4000;

  struct TBounds {
    int low = 0;
    int high = -1;  // inclusive; high < low means no elements
    int Count() const { return high >= low ? high - low + 1 : 0; }
  };

  Variant() = default;  // varEmpty
  Variant(int8_t v) : type_(varShortInt) { num_.i = v; }
  Variant(uint8_t v) : type_(varByte) { num_.u = v; }
  Variant(int16_t v) : type_(varSmallint) { num_.i = v; }
  Variant(uint16_t v) : type_(varWord) { num_.u = v; }
  Variant(int32_t v) : type_(varInteger) { num_.i = v; }
  Variant(uint32_t v) : type_(varLongWord) { num_.u = v; }
  Variant(long v) : type_(varInt64) { num_.i = v; }
  Variant(long long v) : type_(varInt64) { num_.i = v; }
  Variant(unsigned long v) : type_(varUInt64) { num_.u = v; }
  Variant(unsigned long long v) : type_(varUInt64) { num_.u = v; }
  Variant(float v) : type_(varSingle) { num_.d = v; }
  Variant(double v) : type_(varDouble) { num_.d = v; }
  Variant(bool v) : type_(varBoolean) { num_.i = v ? 1 : 0; }
  Variant(TDateTime v) : type_(varDate) { num_.d = v.value; }
  Variant(std::string v) : type_(varUString), str_(std::move(v)) {}
  Variant(std::string_view v) : type_(varUString), str_(v) {}
  Variant(const char* v) : type_(varUString), str_(v ? v : "") {}

  static Variant Null();
  // Text as 8-bit string (varString) or OLE string (varOleStr) instead of varUString.
  static Variant Text(std::string v, uint16_t textType = varUString);
  static Variant Currency(int64_t raw);  // count of 1/10000 units
  static Variant CurrencyFromDouble(double v);
  static Variant Error(int32_t code);
  // The same value flagged as held by reference (its VType gains varByRef).
  static Variant ByRef(Variant v);
  // An array with the given bounds per dimension; every element starts empty. The VType
  // is varArray | elementType.
  static Variant Array(std::vector<TBounds> bounds, uint16_t elementType = varVariant);
  // A one-dimensional array 0..n-1 of the given values.
  static Variant ArrayOf(std::vector<Variant> elements);

  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  uint16_t VType() const { return type_; }
  // The type without the array and by-reference flags.
  uint16_t BaseType() const { return type_ & varTypeMask; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsArray() const { return (type_ & varArray) != 0; }
  bool IsByRef() const { return (type_ & varByRef) != 0; }

  // Payload readers; they read the stored payload without conversion and throw
  // EVariantError when the variant does not hold that kind of payload.
  int64_t AsInt64() const;     // signed integers, Boolean (0/1), error codes
  uint64_t AsUInt64() const;   // unsigned integers
  double AsDouble() const;     // single, double, decimal, date-time
  int64_t AsCurrency() const;  // raw 1/10000 units
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  int32_t ErrorCode() const;
  const std::string& AsString() const;  // any text kind

  // Arrays. Indexes are given per dimension, inside each dimension's bounds; anything
  // else throws EVariantError.
  int DimCount() const;
  TBounds Bounds(int dim) const;  // dim counts from 1
  int LowBound(int dim) const { return Bounds(dim).low; }
  int HighBound(int dim) const { return Bounds(dim).high; }
  std::size_t ElementCount() const;
  const Variant& GetElement(std::span<const int> index) const;
  void SetElement(std::span<const int> index, Variant value);
  const Variant& GetElement(std::initializer_list<int> index) const {
    return GetElement(std::span<const int>(index.begin(), index.size()));
  }
  void SetElement(std::initializer_list<int> index, Variant value) {
    SetElement(std::span<const int>(index.begin(), index.size()), std::move(value));
  }

  // Same type code and same payload (arrays element by element).
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  struct TArrayData;
  enum class TPayload : uint8_t { None, Signed, Unsigned, Float, Currency, Text, Array };
  TPayload Payload() const;
  std::size_t Offset(std::span<const int> index) const;

  uint16_t type_ = varEmpty;
  union {
    int64_t i;
    uint64_t u;
    double d;
  } num_{0};
  std::string str_;
  std::unique_ptr<TArrayData> array_;
};

struct Variant::TArrayData {
  std::vector<TBounds> bounds;
  std::vector<Variant> elements;  // the last dimension varies fastest
};

// The run time's plain conversion to text: empty and null give "", integers in decimal,
// floating-point, currency and date-time values in the process-wide format settings (a
// date-time as short date and long time, the time left out at midnight; one outside the
// calendar as its day count), Booleans "True"/"False", text unchanged, by-reference values
// as the value, an error code as "Error($hex)", and an array as FormatVarArray with ","
// and CR, its elements converted the same way. Never throws, so a log line cannot fail.
std::string VarToStr(const Variant& v);

// The bracketed text of an array: one dimension "[a,b,c]"; two dimensions one
// "LineDelimiter[a,b]" row after the other inside brackets; more "[Array Dim=n]". Elements
// go through `element`; a non-array goes through it whole.
std::string FormatVarArray(const Variant& v, char Delimiter, char LineDelimiter,
                           const std::function<std::string(const Variant&)>& element);

}  // namespace rtl

#pragma GCC visibility pop
