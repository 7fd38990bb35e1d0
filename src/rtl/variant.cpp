/*
 * Implements a value whose type is chosen at run time: type_ holds the type code and flags, and
 * the data sits in num_, str_ or array_. Payload maps the type code to the member that counts, and
 * the typed getters throw EVariantError on a mismatch instead of converting. Conversion to text is
 * left to VarToStr, which handles arrays through FormatVarArray and is called again for their
 * elements. Copies are deep, and a move leaves the source empty.
 */
#include "korvane/rtl/variant.h"

#include <algorithm>
#include <cmath>

#include "korvane/rtl/float_text.h"
#include "korvane/rtl/hex.h"

namespace rtl {

// Null is a type code without data. Two nulls compare equal, but a null and a varEmpty value
// differ, because operator== compares the codes first.
Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

// Changes only the type code; the characters are stored the same way for all three. Equal
// characters under different codes still compare unequal.
Variant Variant::Text(std::string s, uint16_t textType) {
  if (textType != varUString && textType != varString && textType != varOleStr)
    throw EVariantError("Not a text type");
  Variant v(std::move(s));
  v.type_ = textType;
  return v;
}

// The raw number counts ten-thousandths, so 12.5 is passed as 125000.
Variant Variant::Currency(int64_t raw) {
  Variant v;
  v.type_ = varCurrency;
  v.num_.i = raw;
  return v;
}

Variant Variant::CurrencyFromDouble(double d) {
  // Rounds to four decimals, with halves going away from zero: 1.23456 scales to 12345.6 and is
  // stored as 12346.
  const double scaled = std::round(d * 10000.0);
  // The limits are -2^63 and 2^63, and the upper one is excluded because it no longer fits
  // int64_t. Writing the test as a negated range also rejects NaN, for which both comparisons are
  // false.
  if (!(scaled >= -9.2233720368547758e18 && scaled < 9.2233720368547758e18))
    throw EVariantError("Currency value out of range");
  return Currency(static_cast<int64_t>(scaled));
}

Variant Variant::Error(int32_t code) {
  Variant v;
  v.type_ = varError;
  v.num_.i = code;
  return v;
}

// Only adds a flag to the type code. The variant goes on owning its value and keeps no reference
// to the caller's.
Variant Variant::ByRef(Variant v) {
  v.type_ |= varByRef;
  return v;
}

// Allocates one flat vector for all dimensions; Offset maps an index tuple to a place in it.
Variant Variant::Array(std::vector<TBounds> bounds, uint16_t elementType) {
  if (bounds.empty()) throw EVariantError("An array needs at least one dimension");
  std::size_t count = 1;
  for (const auto& b : bounds) {
    const auto n = static_cast<std::size_t>(b.Count());
    // Dividing the limit of 2^28 elements before multiplying keeps the product from overflowing.
    // With dimensions of 2^20 and 2^10, the second step compares 2^20 with 2^28 / 2^10 = 2^18 and
    // throws. An empty dimension skips the division by zero and makes the count 0.
    if (n != 0 && count > (std::size_t{1} << 28) / n) throw EVariantError("Array too large");
    count *= n;
  }
  Variant v;
  // The mask drops any flags from the element type before the array flag is added.
  v.type_ = static_cast<uint16_t>(varArray | (elementType & varTypeMask));
  v.array_ = std::make_unique<TArrayData>();
  v.array_->bounds = std::move(bounds);
  v.array_->elements.resize(count);
  return v;
}

Variant Variant::ArrayOf(std::vector<Variant> elements) {
  // Three elements get the bounds 0..2, and an empty vector gets 0..-1. The elements Array makes
  // here are then replaced by the caller's, of which there are just as many.
  Variant v = Array({TBounds{0, static_cast<int>(elements.size()) - 1}});
  v.array_->elements = std::move(elements);
  return v;
}

// The array sits behind a unique_ptr, so it has to be cloned. Arrays nested in its elements are
// cloned in turn by this same constructor.
Variant::Variant(const Variant& other) : type_(other.type_), num_(other.num_), str_(other.str_) {
  if (other.array_) array_ = std::make_unique<TArrayData>(*other.array_);
}

Variant::Variant(Variant&& other) noexcept
    : type_(other.type_), num_(other.num_), str_(std::move(other.str_)),
      array_(std::move(other.array_)) {
  // Without this the source would keep a text or array code whose data has moved away.
  other.type_ = varEmpty;
}

Variant& Variant::operator=(const Variant& other) {
  // The copy is finished before the move assignment touches this object, so a failed allocation
  // leaves the old value in place.
  if (this != &other) *this = Variant(other);
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  // Moving a variant onto itself would otherwise end by marking it empty.
  if (this != &other) {
    type_ = other.type_;
    num_ = other.num_;
    str_ = std::move(other.str_);
    array_ = std::move(other.array_);
    other.type_ = varEmpty;
  }
  return *this;
}

Variant::~Variant() = default;

Variant::TPayload Variant::Payload() const {
  // An array's type code also carries its element type, so the array is tested first; an array of
  // integers would pass for a single integer otherwise.
  if (array_) return TPayload::Array;
  switch (BaseType()) {
    // Booleans and error codes share num_.i with the signed integers, so AsInt64 reads them too.
    case varSmallint: case varInteger: case varShortInt: case varInt64: case varBoolean:
    case varError:
      return TPayload::Signed;
    case varByte: case varWord: case varLongWord: case varUInt64:
      return TPayload::Unsigned;
    case varSingle: case varDouble: case varDate: case varDecimal:
      return TPayload::Float;
    // Kept apart from the signed integers so that AsInt64 cannot return the scaled number as if it
    // were whole units.
    case varCurrency:
      return TPayload::Currency;
    case varOleStr: case varString: case varUString:
      return TPayload::Text;
    default:
      return TPayload::None;
  }
}

int64_t Variant::AsInt64() const {
  if (Payload() != TPayload::Signed) throw EVariantError("Variant holds no signed integer");
  return num_.i;
}

uint64_t Variant::AsUInt64() const {
  if (Payload() != TPayload::Unsigned) throw EVariantError("Variant holds no unsigned integer");
  return num_.u;
}

double Variant::AsDouble() const {
  if (Payload() != TPayload::Float) throw EVariantError("Variant holds no floating-point value");
  return num_.d;
}

int64_t Variant::AsCurrency() const {
  if (Payload() != TPayload::Currency) throw EVariantError("Variant holds no currency");
  return num_.i;
}

bool Variant::AsBoolean() const {
  // Payload cannot tell a Boolean from the other signed codes, so the type code is compared
  // directly. The array_ test shuts out an array of Booleans. AsDateTime and ErrorCode follow the
  // same pattern.
  if (BaseType() != varBoolean || array_) throw EVariantError("Variant holds no Boolean");
  return num_.i != 0;
}

TDateTime Variant::AsDateTime() const {
  if (BaseType() != varDate || array_) throw EVariantError("Variant holds no date-time");
  return TDateTime(num_.d);
}

int32_t Variant::ErrorCode() const {
  if (BaseType() != varError || array_) throw EVariantError("Variant holds no error code");
  return static_cast<int32_t>(num_.i);
}

const std::string& Variant::AsString() const {
  if (Payload() != TPayload::Text) throw EVariantError("Variant holds no text");
  return str_;
}

int Variant::DimCount() const { return array_ ? static_cast<int>(array_->bounds.size()) : 0; }

// Dimensions count from 1, while the bounds vector counts from 0.
Variant::TBounds Variant::Bounds(int dim) const {
  if (!array_ || dim < 1 || dim > DimCount()) throw EVariantError("Variant array index out of bounds");
  return array_->bounds[static_cast<std::size_t>(dim - 1)];
}

std::size_t Variant::ElementCount() const { return array_ ? array_->elements.size() : 0; }

// Turns one index for each dimension into a position in the flat vector, with the last index
// varying fastest. For bounds 0..1 and 1..3, the index {1,2} gives 0 * 2 + 1 = 1, then 1 * 3 + (2
// - 1) = 4.
std::size_t Variant::Offset(std::span<const int> index) const {
  if (!array_ || index.size() != array_->bounds.size())
    throw EVariantError("Variant array index out of bounds");
  std::size_t offset = 0;
  for (std::size_t d = 0; d < index.size(); ++d) {
    const auto& b = array_->bounds[d];
    // Checked before the subtraction below, which is cast to an unsigned type and must not be
    // negative.
    if (index[d] < b.low || index[d] > b.high)
      throw EVariantError("Variant array index out of bounds");
    offset = offset * static_cast<std::size_t>(b.Count()) +
             static_cast<std::size_t>(index[d] - b.low);
  }
  return offset;
}

const Variant& Variant::GetElement(std::span<const int> index) const {
  const std::size_t at = Offset(index);  // checks that this is an array at all
  return array_->elements[at];
}

// The value's type is not compared with the array's element type, so an element may hold any kind
// of value, another array included.
void Variant::SetElement(std::span<const int> index, Variant value) {
  const std::size_t at = Offset(index);
  array_->elements[at] = std::move(value);
}

bool operator==(const Variant& a, const Variant& b) {
  // Nothing is converted for the comparison: the integer 1 and the double 1.0 are unequal, and so
  // are a value and its varByRef form.
  if (a.type_ != b.type_) return false;
  switch (a.Payload()) {
    case Variant::TPayload::None:
      return true;
    case Variant::TPayload::Signed:
    case Variant::TPayload::Currency:
      return a.num_.i == b.num_.i;
    case Variant::TPayload::Unsigned:
      return a.num_.u == b.num_.u;
    case Variant::TPayload::Float:
      return a.num_.d == b.num_.d;
    case Variant::TPayload::Text:
      return a.str_ == b.str_;
    case Variant::TPayload::Array:
      // The bounds count as well as the elements, since the same six elements can form two rows of
      // three or three rows of two. Comparing the elements comes back to this operator.
      return a.array_->bounds.size() == b.array_->bounds.size() &&
             std::equal(a.array_->bounds.begin(), a.array_->bounds.end(), b.array_->bounds.begin(),
                        [](const auto& x, const auto& y) { return x.low == y.low && x.high == y.high; }) &&
             a.array_->elements == b.array_->elements;
  }
  return false;
}

std::string FormatVarArray(const Variant& v, char Delimiter, char LineDelimiter,
                           const std::function<std::string(const Variant&)>& element) {
  // A value that is not an array is passed to the callback alone and gets no brackets.
  if (!v.IsArray()) return element(v);
  std::string text;
  switch (v.DimCount()) {
    case 1: {
      const auto b = v.Bounds(1);
      for (int i = b.low; i <= b.high; ++i) {
        text += element(v.GetElement({i}));
        text += Delimiter;
      }
      // Every element was followed by a delimiter, so the last one is dropped. An empty array has
      // no text to trim and ends as "[]".
      if (!text.empty()) text.pop_back();
      break;
    }
    case 2: {
      const auto rows = v.Bounds(1);
      const auto cols = v.Bounds(2);
      // Besides giving "[]" for a table without cells, this makes sure that each row below has a
      // trailing delimiter to remove.
      if (rows.Count() == 0 || cols.Count() == 0) break;
      for (int r = rows.low; r <= rows.high; ++r) {
        std::string row;
        for (int c = cols.low; c <= cols.high; ++c) {
          row += element(v.GetElement({r, c}));
          row += Delimiter;
        }
        row.pop_back();
        // The line delimiter goes before each row, the first included. With ',' and ';', the rows
        // 1,2 and 3,4 give "[;[1,2];[3,4]]".
        text += LineDelimiter;
        text += '[';
        text += row;
        text += ']';
      }
      break;
    }
    default:
      // Arrays of three or more dimensions are only summarised, as in "[Array Dim=3]".
      text = "Array Dim=" + std::to_string(v.DimCount());
      break;
  }
  return "[" + text + "]";
}

std::string VarToStr(const Variant& v) {
  // The separator comes from the invariant settings, while the elements are formatted with the
  // current ones by the recursive call.
  if (v.IsArray()) return FormatVarArray(v, InvariantFormatSettings().ListSeparator, '\r',
                          [](const Variant& e) { return VarToStr(e); });
  const auto& fs = FormatSettings();
  switch (v.BaseType()) {
    case Variant::varSmallint: case Variant::varInteger: case Variant::varShortInt:
    case Variant::varInt64:
      return std::to_string(v.AsInt64());
    case Variant::varByte: case Variant::varWord: case Variant::varLongWord:
    case Variant::varUInt64:
      return std::to_string(v.AsUInt64());
    case Variant::varSingle:
      // A single carries about seven significant digits; more would show the noise from widening
      // it to double.
      return FloatToStrGeneral(v.AsDouble(), 7, fs);
    case Variant::varDouble: case Variant::varDecimal:
      return FloatToStr(v.AsDouble(), fs);
    case Variant::varCurrency:
      return CurrToStr(v.AsCurrency(), fs);
    case Variant::varDate:
      // A number that cannot be shown as a date is written as a plain number, so the conversion
      // error does not reach the caller.
      try {
        return DateTimeToStr(v.AsDateTime(), fs);
      } catch (const EConvertError&) {
        return FloatToStr(v.AsDouble(), fs);
      }
    case Variant::varBoolean:
      return v.AsBoolean() ? "True" : "False";
    case Variant::varOleStr: case Variant::varString: case Variant::varUString:
      return v.AsString();
    case Variant::varError: {
      std::string s = "Error($";
      // The cast keeps a negative code at its 32-bit pattern of eight digits. The code 5 gives
      // "Error($5)", without padding.
      AppendHexMin(s, static_cast<uint32_t>(v.ErrorCode()), 1);
      return s + ")";
    }
    default:  // empty, null, interfaces, any
      return {};
  }
}

}  // namespace rtl
