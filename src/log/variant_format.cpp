/*
 * Turns variant values into the text used in log lines, and variant type codes into readable
 * names. VariantToStr marks special values itself and hands arrays to VarArrayToStr, which calls
 * it back for each element so that those are marked in the same way. The type names come from a
 * table whose index VarTypeToPsVarDataType works out from the code. The functions keep no state,
 * but date text depends on the process-wide format settings.
 */
#include "variant_format.h"

#include "korvane/rtl/datetime.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/format_settings.h"
#include "korvane/rtl/strutils.h"

namespace applog {

using rtl::Variant;

// The position is the type code itself, so entries must not be reordered.
const std::array<std::string_view, 22> SPsVarDataTypes = {
    "Default", "Null",     "Smallint", "Integer", "Single",  "Double",    "Currency", "Date",
    "OleStr",  "Dispatch", "Error",    "Boolean", "Variant", "Unknown",   "Decimal",  "Undefined",
    "Shortint", "Byte",    "Word",     "LongWord", "Int64",  "Unsupported"};

namespace {

// Serves both as the first code without a name and as the index of the last table entry; the two
// must stay equal.
constexpr int kUnsupported = 21;

// A date-time outside the calendar has no date text; its day count is still worth logging.
std::string DateWithMilliseconds(const Variant& v) {
  // Read outside the try block, because the fallback needs the value too.
  const rtl::TDateTime dt = v.AsDateTime();
  try {
    // en-US patterns, but separators, names and AM/PM from the process-wide settings.
    const auto& en = rtl::InvariantFormatSettings();
    return rtl::FormatDateTime(en.ShortDateFormat + " " + en.LongTimeFormat + ".zzz", dt);
  } catch (const rtl::EConvertError&) {
    return rtl::FloatToStr(dt.value);
  }
}

}  // namespace

std::string VariantToStr(const Variant& V, bool IncludeType) {
  std::string result;
  if (V.IsArray()) {
    // The zero character becomes the list separator, and a carriage return separates lines.
    result = VarArrayToStr(V, '\0', '\r');
  } else {
    switch (V.VType()) {  // the whole code: a value held by reference takes the plain path
      case Variant::varEmpty:
        result = "#EMPTY";
        break;
      case Variant::varNull:
        result = "#NULL";
        break;
      case Variant::varDate:
        result = DateWithMilliseconds(V);
        break;
      case Variant::varError:
        // The cast shows the code as unsigned hexadecimal without padding, so 10 gives
        // "Error($A)".
        result = "Error($" + rtl::IntToHex(static_cast<uint32_t>(V.ErrorCode()), 1) + ")";
        break;
      default:
        result = rtl::VarToStr(V);
        break;
    }
  }
  // The suffix follows the value directly: a null value gives "#NULL{Null}".
  if (IncludeType) result += "{" + VarTypeToString(V.VType()) + "}";
  return result;
}

std::string VarArrayToStr(const Variant& v, char Delimiter, char LineDelimiter) {
  if (!v.IsArray()) return rtl::VarToStr(v);
  const char listSep = rtl::InvariantFormatSettings().ListSeparator;
  if (Delimiter == '\0') Delimiter = listSep;
  if (LineDelimiter == '\0') LineDelimiter = listSep;

  return rtl::FormatVarArray(v, Delimiter, LineDelimiter,
                             [](const Variant& e) { return VariantToStr(e, false); });
}

std::string VarTypeToString(int varType) {
  // Tested first, since the index lookup would map this code to "OleStr".
  if (varType == Variant::varString) return "string";
  const auto code = static_cast<uint16_t>(varType);
  const int k = VarTypeToPsVarDataType(code);
  // A code without a name is shown as its number, after the array and reference bits are masked
  // off.
  std::string name = k == kUnsupported ? std::to_string(code & Variant::varTypeMask)
                                       : std::string(SPsVarDataTypes[static_cast<std::size_t>(k)]);
  // Both flags can apply: an integer code with the two bits set gives "Array of Integer
  // (Reference)".
  if (code & Variant::varArray) name = "Array of " + name;
  if (code & Variant::varByRef) name += " (Reference)";
  return name;
}

int VarTypeToPsVarDataType(uint16_t Value) {
  const int b = Value & Variant::varTypeMask;
  if (b < kUnsupported) return b;
  if (b == Variant::varString) return Variant::varOleStr;
  return kUnsupported;
}

}  // namespace applog
