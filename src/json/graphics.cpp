/*
 * Registers a font, with family and size published, and a bitmap with the run-time type system as
 * creatable.
 */
#include "korvane/json/graphics.h"

#include "korvane/rtl/rtti.h"

namespace xjson {

RTTI_CLASS(TFont, rtl::TPersistent, "x.Graphics", [](auto& c) {
  c.published("Family", &TFont::Family).published("Size", &TFont::Size).creatable();
})

RTTI_CLASS(TBitmap, rtl::TPersistent, "x.Graphics", [](auto& c) { c.creatable(); })

}  // namespace xjson
