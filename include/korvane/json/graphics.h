#pragma once
// Small stand-ins for the GUI toolkit's font and bitmap classes, which this module has no
// toolkit for. The persistence engine knows them by class name: a font gets the member
// "IsPixelSize" after its "Size", a bitmap is written as the hexadecimal text of its stream.
//
// Ownership: a bitmap owns its bytes. Threading: none. Failure: nothing throws.
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/rtl/persistent.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

class TFont : public rtl::TPersistent {
  RTTI_DECLARE(TFont)

  TFont() = default;

  std::string Family;
  double Size = 12;  // in pixels
};

class TBitmap : public rtl::TPersistent {
  RTTI_DECLARE(TBitmap)

  TBitmap() = default;

  bool IsEmpty() const { return FData.empty(); }
  // The bitmap's stream form.
  const std::vector<uint8_t>& SaveToStream() const { return FData; }
  void LoadFromStream(std::vector<uint8_t> AData) { FData = std::move(AData); }
  void Clear() { FData.clear(); }

 private:
  std::vector<uint8_t> FData;
};

}  // namespace xjson

#pragma GCC visibility pop
