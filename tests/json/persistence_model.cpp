/*
 * Registers the model classes with the run-time type information, which gives their members the
 * property names that the JSON text uses. Each registration ends by stating how instances are
 * made: directly, as a collection item or through a factory. A member without an entry, such as
 * the click counter of TPanel, has no property name to match. The constructor and destructor of
 * TDoc form a pair around its containers, and MakeExampleItem fills a TItem with the fixed values
 * that many tests expect.
 */
#include "persistence_model.h"

namespace ptest {

RTTI_CLASS(TSub, rtl::TPersistent, "x.test", [](auto& c) { c.published("Value", &TSub::Value).creatable(); })
RTTI_CLASS(TItem, rtl::TPersistent, "x.test", [](auto& c) {
  // The order of these entries is not the order of the saved text: Tags and Name come first here,
  // yet a save writes Count right after the class name.
  c.published("Tags", &TItem::Tags)
      .published("Name", &TItem::Name)
      .published("Count", &TItem::Count)
      .published("Enabled", &TItem::Enabled)
      .published("Ratio", &TItem::Ratio)
      .published("Kind", &TItem::Kind)
      .published("Flags", &TItem::Flags)
      .published("Stamp", &TItem::Stamp)
      .published("Sub", &TItem::Sub)
      .creatable();
})
RTTI_CLASS(TStringHolder, rtl::TPersistent, "x.test", [](auto& c) {
  c.published("Text", &TStringHolder::Text).published("Size", &TStringHolder::Size).creatable();
})
RTTI_CLASS(TRow, rtl::TCollectionItem, "x.test", [](auto& c) { c.published("Cells", &TRow::Cells).collectionItem(); })
RTTI_CLASS(TDoc, rtl::TPersistent, "x.test", [](auto& c) {
  // Missing is published although it holds null, so that the reader meets a list property with no
  // list behind it.
  c.published("Title", &TDoc::Title)
      .published("Lines", &TDoc::Lines)
      .published("After", &TDoc::After)
      .published("Ints", &TDoc::Ints)
      .published("Bigs", &TDoc::Bigs)
      .published("Names", &TDoc::Names)
      .published("Nums", &TDoc::Nums)
      .published("Dict", &TDoc::Dict)
      .published("Rows", &TDoc::Rows)
      .published("Plain", &TDoc::Plain)
      .published("Picture", &TDoc::Picture)
      .published("Missing", &TDoc::Missing)
      .creatable();
})
RTTI_CLASS(TPanel, rtl::TPersistent, "x.test", [](auto& c) {
  // A write-only property has just a setter, so its type is spelled out, and the word template is
  // needed because c has a dependent type. Clicked is registered as a method so that an event can
  // be found by its name in the text.
  c.published("Color", &TPanel::Color)
      .published("V", &TPanel::V)
      .published("Where", &TPanel::Where)
      .published("OnClick", &TPanel::OnClick)
      .published("Font", &TPanel::Font)
      .published("Ref", &TPanel::Ref)
      .published("Comp", &TPanel::Comp)
      .published("Letter", &TPanel::Letter)
      .published("Big", &TPanel::Big)
      .template published_wo<int32_t>("WriteOnly", &TPanel::SetWriteOnly)
      .published("ReadOnly", &TPanel::ReadOnly)
      .method("Clicked", &TPanel::Clicked)
      .creatable();
})
RTTI_CLASS(TMessage, rtl::TPersistent, "x.test", [](auto& c) {
  c.published("guid", &TMessage::guid)
      .published("kind", &TMessage::kind)
      .published("from", &TMessage::from)
      .published("to", &TMessage::to)
      .published("text", &TMessage::text)
      .published("stamp", &TMessage::stamp)
      .published("channel", &TMessage::channel)
      .published("data", &TMessage::data)
      .creatable();
})
RTTI_CLASS(TSettingsDemo, xjson::TAO, "x.test", [](auto& c) {
  // A factory stands in place of creatable(), so instances come from TAO::Construct.
  c.published("Title", &TSettingsDemo::Title)
      .published("Count", &TSettingsDemo::Count)
      .factory(rtl::TCreateWay::SelfPersisting, &xjson::TAO::Construct<TSettingsDemo>);
})

TDoc::TDoc()
    : Lines(new rtl::TObjectList<TStringHolder>),
      Ints(new rtl::TList<int32_t>),
      Bigs(new rtl::TList<int64_t>),
      Names(new rtl::TList<std::string>),
      Nums(new rtl::TList<double>),
      Dict(new rtl::TObjectDictionary<std::string, TStringHolder*>),
      Rows(new rtl::TCollection(TRow::StaticClass())),
      Plain(new xjson::TPlainList),
      Picture(new xjson::TBitmap) {
  // The typed lists carry their element class in their own type. This one has no such parameter
  // and must be told.
  Plain->SetItemClass(TSub::StaticClass());
}

// A container added to the constructor needs its delete here too. Missing has none, so whoever
// assigns a list to it keeps the duty to free it.
TDoc::~TDoc() {
  delete Lines;
  delete Ints;
  delete Bigs;
  delete Names;
  delete Nums;
  delete Dict;
  delete Rows;
  delete Plain;
  delete Picture;
}

// The caller owns the result. Tests compare these values literally, so a change here means
// changing them too; 0.5 and 45000.25 are exact in binary and can be compared with ==.
TItem* MakeExampleItem() {
  auto* item = new TItem;
  item->Name = "a";
  item->Count = 3;
  item->Enabled = true;
  item->Ratio = 0.5;
  item->Kind = TKind::kThree;
  // The set leaves out kTwo, so a reader or writer that took it for a range from first to last
  // would be noticed.
  item->Flags = {TKind::kOne, TKind::kThree};
  item->Stamp = rtl::TDateTime{45000.25};
  item->Sub->Value = 7;
  item->Tags->Add("x");
  item->Tags->Add("y");
  return item;
}

}  // namespace ptest
