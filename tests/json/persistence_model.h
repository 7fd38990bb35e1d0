#pragma once
// Classes the persistence tests write and read: one of every property kind and container.
#include <memory>
#include <string>
#include <vector>

#include "korvane/json/graphics.h"
#include "korvane/json/persistence.h"
#include "korvane/json/plain_list.h"
#include "korvane/json/self_persisting.h"
#include "korvane/rtl/collection.h"
#include "korvane/rtl/component.h"
#include "korvane/rtl/generics.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strings.h"

namespace ptest {

enum class TKind { kOne, kTwo, kThree };
RTTI_ENUM(TKind, "x.test", "kOne", "kTwo", "kThree")

struct TPoint {
  int x = 0;
};
RTTI_RECORD(TPoint, "x.test")

class TSub : public rtl::TPersistent {
  RTTI_DECLARE(TSub)
  int32_t Value = 0;
};

// The example object: every scalar kind, a nested object and a string list.
class TItem : public rtl::TPersistent {
  RTTI_DECLARE(TItem)
  TItem() : Sub(new TSub), Tags(new rtl::TStringList) {}
  ~TItem() override {
    delete Sub;
    delete Tags;
  }
  std::string Name;
  int32_t Count = 0;
  bool Enabled = false;
  double Ratio = 0;
  TKind Kind = TKind::kOne;
  rtl::TSet<TKind> Flags;
  rtl::TDateTime Stamp;
  TSub* Sub;
  rtl::TStringList* Tags;
};

// An element of lists, named so that a test on its class name would take it for text.
class TStringHolder : public rtl::TPersistent {
  RTTI_DECLARE(TStringHolder)
  std::string Text;
  int32_t Size = 0;
};

class TRow : public rtl::TCollectionItem {
  RTTI_DECLARE(TRow)
  using TCollectionItem::TCollectionItem;
  int32_t Cells = 0;
};

// Containers of every kind under properties.
class TDoc : public rtl::TPersistent {
  RTTI_DECLARE(TDoc)
  TDoc();
  ~TDoc() override;
  std::string After;
  std::string Title;
  rtl::TObjectList<TStringHolder>* Lines;
  rtl::TList<int32_t>* Ints;
  rtl::TList<int64_t>* Bigs;
  rtl::TList<std::string>* Names;
  rtl::TList<double>* Nums;
  rtl::TObjectDictionary<std::string, TStringHolder*>* Dict;
  rtl::TCollection* Rows;
  xjson::TPlainList* Plain;
  xjson::TBitmap* Picture;
  rtl::TObjectList<TStringHolder>* Missing = nullptr;  // a list property holding nothing
};

// The odd kinds: colours, variants, records, events, fonts, references, components.
class TPanel : public rtl::TPersistent {
  RTTI_DECLARE(TPanel)
  TPanel() : Font(new xjson::TFont) {}
  ~TPanel() override { delete Font; }
  rtl::TAlphaColor Color;
  rtl::Variant V;
  TPoint Where;
  rtl::TNotifyEvent OnClick;
  xjson::TFont* Font;
  TSub* Ref = nullptr;  // not owned
  rtl::TComponent* Comp = nullptr;  // not owned
  char16_t Letter = u'a';
  int64_t Big = 0;
  int32_t WriteOnlyValue = 0;
  void SetWriteOnly(int32_t v) { WriteOnlyValue = v; }
  int32_t ReadOnly() const { return 42; }
  int clicks = 0;
  void Clicked(rtl::TObject*) { ++clicks; }
};

// A message-like object: seven texts and a nested object.
class TMessage : public rtl::TPersistent {
  RTTI_DECLARE(TMessage)
  TMessage() : data(new TSub) {}
  ~TMessage() override { delete data; }
  std::string guid, kind, from, to, text, stamp, channel;
  TSub* data;
};

class TSettingsDemo : public xjson::TAO {
  RTTI_DECLARE(TSettingsDemo)
  std::string Title;
  int32_t Count = 0;
  int created = 0;
  void AfterCreate() override { ++created; }
};

// The example object of the format: Name "a", Count 3, Enabled, Ratio 0.5, Kind kThree,
// Flags {kOne, kThree}, Stamp 45000.25, Sub.Value 7, Tags "x" and "y".
TItem* MakeExampleItem();

}  // namespace ptest
