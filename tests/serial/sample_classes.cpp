/*
 * Registers the sample classes with the RTTI system, so that the serializer and the property
 * listings can reach their members by name. Each registration pairs a name with a field or a
 * getter method, and the order of the calls is the order in which properties are listed and
 * written. Members given through published are seen at the default level, while property leaves
 * Secret public only. The TSample constructor creates the objects behind its getters, so these are
 * never null.
 */
#include "serial/sample_classes.h"

namespace sample {

RTTI_CLASS(TItem, rtl::TObject, "serial.sample", [](auto& c) {
  c.published("Name", &TItem::Name).published("Value", &TItem::Value).creatable();
})

RTTI_CLASS(TKinds, rtl::TObject, "serial.sample", [](auto& c) {
  c.published("Letter", &TKinds::Letter)
      .published("Small", &TKinds::Small)
      .published("Huge", &TKinds::Huge)
      .published("Color", &TKinds::Color);
})

RTTI_CLASS(TApplication, rtl::TObject, "serial.sample", [](auto& c) {
  c.published("Tag", &TApplication::Tag).creatable();
})

RTTI_CLASS(TSample, rtl::TPersistent, "serial.sample", [](auto& c) {
  // The key order and property count tests depend on this list. Ref stands before Child, which
  // decides which of them is written when both point at one item.
  c.published("Name", &TSample::Name)
      .published("Count", &TSample::Count)
      .published("Big", &TSample::Big)
      .published("Ratio", &TSample::Ratio)
      .published("Flag", &TSample::Flag)
      .published("Shade", &TSample::Shade)
      .published("Shades", &TSample::Shades)
      .published("Canvas", &TSample::Canvas)
      .published("When", &TSample::When)
      .published("Extra", &TSample::Extra)
      .published("onChange", &TSample::onChange)
      .published("App", &TSample::App)
      .published("Ref", &TSample::Ref)
      .published("Child", &TSample::Child)
      .published("Items", &TSample::Items)
      .published("Tags", &TSample::Tags)
      .published("Words", &TSample::Words)
      .property("Secret", &TSample::Secret)
      .creatable();
})

TSample::TSample()
    : child_(std::make_unique<TItem>()),
      items_(std::make_unique<rtl::TObjectList<TItem>>()),
      tags_(std::make_unique<rtl::TStringList>()),
      words_(std::make_unique<serial::TXListString>(rtl::dupIgnore, true, true)) {}

TSample::~TSample() = default;

RTTI_CLASS(TFaulty, rtl::TObject, "serial.sample", [](auto& c) {
  // Bad is registered through a method that throws, so the failure comes when the value is read,
  // not at registration.
  c.published("Good", &TFaulty::Good).published("Bad", &TFaulty::Bad).creatable();
})

RTTI_CLASS(TNode, rtl::TObject, "serial.sample", [](auto& c) {
  c.published("Label", &TNode::Label).published("Next", &TNode::Next).creatable();
})

}  // namespace sample
