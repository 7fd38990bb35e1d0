#pragma once
// The text form of variant values in log lines: the plain conversion used by most send
// paths, and VariantToStr for "label = value" lines, which marks empty and null values,
// writes date-times with milliseconds and arrays in brackets.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvane/rtl/variant.h"

namespace applog {

// Type names indexed by VarTypeToPsVarDataType; entry 21 is never used as a name.
extern const std::array<std::string_view, 22> SPsVarDataTypes;

// The plain conversion is the run time's.
using rtl::VarToStr;

std::string VariantToStr(const rtl::Variant& V, bool IncludeType = false);

// Character 0 as either delimiter stands for the en-US list separator ",".
std::string VarArrayToStr(const rtl::Variant& v, char Delimiter, char LineDelimiter);

std::string VarTypeToString(int varType);

// 0..21: the low twelve bits when below 21, 8 for 0x100 (8-bit text), 21 otherwise.
int VarTypeToPsVarDataType(uint16_t Value);

}  // namespace applog
