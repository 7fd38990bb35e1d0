#pragma once
// Classes the serializer tests write and read.
#include <memory>
#include <stdexcept>
#include <string>

#include "korvane/rtl/generics.h"
#include "korvane/rtl/persistent.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strings.h"
#include "korvane/serial/xlist_string.h"

namespace sample {

enum TShade : int32_t { shLight, shMedium, shDark };
RTTI_ENUM(TShade, "serial.sample", "shLight", "shMedium", "shDark")

class TItem : public rtl::TObject {
  RTTI_DECLARE(TItem)
  TItem() = default;
  TItem(std::string n, int32_t v) : Name(std::move(n)), Value(v) {}
  std::string Name;
  int32_t Value = 0;
};

// Excluded by default through its class name.
class TApplication : public rtl::TObject {
  RTTI_DECLARE(TApplication)
  int32_t Tag = 7;
};

class TSample : public rtl::TPersistent {
  RTTI_DECLARE(TSample)
  TSample();
  ~TSample() override;

  std::string Name;
  int32_t Count = 0;
  int64_t Big = 0;
  double Ratio = 0;
  bool Flag = false;
  TShade Shade = shLight;
  rtl::TSet<TShade> Shades;
  std::string Canvas = "never written";
  rtl::TDateTime When;
  rtl::Variant Extra;
  rtl::TNotifyEvent onChange;
  TApplication* App = nullptr;   // not owned
  TItem* Ref = nullptr;          // not owned
  int32_t Secret = 0;            // public, not published
  TItem* Child() const { return child_.get(); }
  rtl::TObjectList<TItem>* Items() const { return items_.get(); }
  rtl::TStringList* Tags() const { return tags_.get(); }
  serial::TXListString* Words() const { return words_.get(); }

 private:
  std::unique_ptr<TItem> child_;
  std::unique_ptr<rtl::TObjectList<TItem>> items_;
  std::unique_ptr<rtl::TStringList> tags_;
  std::unique_ptr<serial::TXListString> words_;
};

// A property whose getter fails.
class TFaulty : public rtl::TObject {
  RTTI_DECLARE(TFaulty)
  int32_t Good = 1;
  int32_t Bad() const { throw std::runtime_error("getter failed"); }
};

// Leads back to itself: a node with a published node property.
class TNode : public rtl::TObject {
  RTTI_DECLARE(TNode)
  TNode() = default;
  ~TNode() override { delete Next; }
  std::string Label;
  TNode* Next = nullptr;  // owned
};

// Characters and integers whose range comes from their type.
class TKinds : public rtl::TObject {
  RTTI_DECLARE(TKinds)
  char16_t Letter = u'a';
  uint8_t Small = 0;
  uint64_t Huge = 0;
  rtl::TAlphaColor Color{};
};

}  // namespace sample
