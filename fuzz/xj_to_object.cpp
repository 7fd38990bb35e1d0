// Arbitrary text read by xjtoObject into an object with a property of every kind and every
// container, then written again with xj: nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "korvane/json/graphics.h"
#include "korvane/json/plain_list.h"
#include "korvane/json/xj_ops.h"
#include "korvane/json/xj_settings.h"
#include "korvane/rtl/collection.h"
#include "korvane/rtl/generics.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strings.h"

namespace fuzzxj {

// A scoped enum, whose values need the TFuzzKind qualifier; the names registered below are the
// bare ones.
enum class TFuzzKind { fkA, fkB, fkC };
RTTI_ENUM(TFuzzKind, "x.fuzz", "fkA", "fkB", "fkC")

struct TFuzzPoint {
  int x = 0;
};
RTTI_RECORD(TFuzzPoint, "x.fuzz")

class TFuzzElement : public rtl::TPersistent {
  RTTI_DECLARE(TFuzzElement)
  std::string Text;
  int32_t Size = 0;
};

// The inherited constructors let a row be built the way its base class is, as a member of a
// collection.
class TFuzzRow : public rtl::TCollectionItem {
  RTTI_DECLARE(TFuzzRow)
  using TCollectionItem::TCollectionItem;
  double Cell = 0;
};

class TFuzzTarget : public rtl::TPersistent {
  RTTI_DECLARE(TFuzzTarget)
  TFuzzTarget() { Plain.SetItemClass(TFuzzElement::StaticClass()); }

  std::string Name;
  // Two integer widths side by side: 3000000000 fits Big but is beyond the range of Count, whose
  // largest value is 2147483647.
  int32_t Count = 0;
  int64_t Big = 0;
  double Ratio = 0;
  bool Flag = false;
  TFuzzKind Kind = TFuzzKind::fkA;
  rtl::TSet<TFuzzKind> Kinds;
  rtl::TDateTime Stamp;
  // A single UTF-16 unit, so a character above U+FFFF, which takes two, cannot fit.
  char16_t Letter = u'a';
  rtl::TAlphaColor Color;
  rtl::Variant V;
  TFuzzPoint Where;
  rtl::TNotifyEvent OnChange;
  // Does nothing. It is registered by name as a method below, giving the class a handler with a
  // sender parameter to go with OnChange.
  void Changed(rtl::TObject*) {}
  int32_t Hidden = 0;
  // Hidden is registered with this setter alone, so the property can be written but offers no way
  // to read it, while Fixed is registered with a getter alone and stays at 1.
  void SetHidden(int32_t v) { Hidden = v; }
  int32_t Fixed() const { return 1; }

  TFuzzElement Sub;
  // The getters named with Ptr hand out the address of a member held by value. The target keeps
  // ownership, so a caller must not delete the result, and it is valid only as long as the target
  // lives. The const_cast is well defined because the target itself is not a const object.
  TFuzzElement* SubPtr() const { return const_cast<TFuzzElement*>(&Sub); }
  // Starts as null, unlike Sub, whose getter always yields an object, so both cases of an object
  // property are covered.
  TFuzzElement* Missing = nullptr;
  rtl::TStringList Lines;
  rtl::TStringList* LinesPtr() const { return const_cast<rtl::TStringList*>(&Lines); }
  rtl::TList<int32_t> Ints;
  rtl::TList<int32_t>* IntsPtr() const { return const_cast<rtl::TList<int32_t>*>(&Ints); }
  rtl::TList<int64_t> Bigs;
  rtl::TList<int64_t>* BigsPtr() const { return const_cast<rtl::TList<int64_t>*>(&Bigs); }
  rtl::TList<double> Nums;
  rtl::TList<double>* NumsPtr() const { return const_cast<rtl::TList<double>*>(&Nums); }
  rtl::TList<std::string> Names;
  rtl::TList<std::string>* NamesPtr() const { return const_cast<rtl::TList<std::string>*>(&Names); }
  rtl::TObjectList<TFuzzElement> Elements;
  rtl::TObjectList<TFuzzElement>* ElementsPtr() const { return const_cast<rtl::TObjectList<TFuzzElement>*>(&Elements); }
  rtl::TObjectDictionary<std::string, TFuzzElement*> Dict;
  auto* DictPtr() const { return const_cast<rtl::TObjectDictionary<std::string, TFuzzElement*>*>(&Dict); }
  // The item class is passed at construction here, while Plain is given its own in the constructor
  // body; neither member's type names its elements.
  rtl::TCollection Rows{TFuzzRow::StaticClass()};
  rtl::TCollection* RowsPtr() const { return const_cast<rtl::TCollection*>(&Rows); }
  xjson::TPlainList Plain;
  xjson::TPlainList* PlainPtr() const { return const_cast<xjson::TPlainList*>(&Plain); }
  xjson::TBitmap Picture;
  xjson::TBitmap* PicturePtr() const { return const_cast<xjson::TBitmap*>(&Picture); }
  xjson::TFont Font;
  xjson::TFont* FontPtr() const { return const_cast<xjson::TFont*>(&Font); }
};

// Registered as creatable, so that an element can be made from its class information alone, which
// is what the constructor passes to Plain.
RTTI_CLASS(TFuzzElement, rtl::TPersistent, "x.fuzz", [](auto& c) {
  c.published("Text", &TFuzzElement::Text).published("Size", &TFuzzElement::Size).creatable();
})
RTTI_CLASS(TFuzzRow, rtl::TCollectionItem, "x.fuzz", [](auto& c) {
  // Marked as a collection item instead of creatable, matching the constructors it takes from
  // TCollectionItem.
  c.published("Cell", &TFuzzRow::Cell).collectionItem();
})
RTTI_CLASS(TFuzzTarget, rtl::TPersistent, "x.fuzz", [](auto& c) {
  // The strings are the property names and need not match the C++ members: Sub is reached through
  // SubPtr and Hidden through SetHidden. A new member takes part in the run only once it is
  // registered here.
  c.published("Name", &TFuzzTarget::Name)
      .published("Count", &TFuzzTarget::Count)
      .published("Big", &TFuzzTarget::Big)
      .published("Ratio", &TFuzzTarget::Ratio)
      .published("Flag", &TFuzzTarget::Flag)
      .published("Kind", &TFuzzTarget::Kind)
      .published("Kinds", &TFuzzTarget::Kinds)
      .published("Stamp", &TFuzzTarget::Stamp)
      .published("Letter", &TFuzzTarget::Letter)
      .published("Color", &TFuzzTarget::Color)
      .published("V", &TFuzzTarget::V)
      .published("Where", &TFuzzTarget::Where)
      .published("OnChange", &TFuzzTarget::OnChange)
      .template published_wo<int32_t>("Hidden", &TFuzzTarget::SetHidden)
      .published("Fixed", &TFuzzTarget::Fixed)
      .published("Sub", &TFuzzTarget::SubPtr)
      .published("Missing", &TFuzzTarget::Missing)
      .published("Lines", &TFuzzTarget::LinesPtr)
      .published("Ints", &TFuzzTarget::IntsPtr)
      .published("Bigs", &TFuzzTarget::BigsPtr)
      .published("Nums", &TFuzzTarget::NumsPtr)
      .published("Names", &TFuzzTarget::NamesPtr)
      .published("Elements", &TFuzzTarget::ElementsPtr)
      .published("Dict", &TFuzzTarget::DictPtr)
      .published("Rows", &TFuzzTarget::RowsPtr)
      .published("Plain", &TFuzzTarget::PlainPtr)
      .published("Picture", &TFuzzTarget::PicturePtr)
      .published("Font", &TFuzzTarget::FontPtr)
      .method("Changed", &TFuzzTarget::Changed)
      .creatable();
})

}  // namespace fuzzxj

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xjson::StartJsonSettings();  // the JSON classes' loggers stay quiet
  // Copied into a string because the fuzzer's buffer is not null-terminated and belongs to the
  // caller.
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A fresh target for each input, so nothing read in one run shows up in the next and a failing
  // input can be replayed alone.
  fuzzxj::TFuzzTarget target;
  // The read stands outside the try block, so an exception from it ends the run as a failure,
  // whereas a false result just skips the writing.
  if (xjson::xjtoObject(text, &target)) {
    try {
      xjson::xj(&target);  // an empty dictionary key, say, is the writer's error
    } catch (const std::exception&) {
    }
  }
  return 0;
}
