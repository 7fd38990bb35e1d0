/*
 * Maintains a tree of components in which an owner deletes its children and a child that dies
 * first takes itself off the owner's list.
 */
#include "korvane/rtl/component.h"

#include <algorithm>
#include <cctype>

#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"

namespace rtl {

RTTI_CLASS(TComponent, TPersistent, "System.Classes", [](auto& c) {
  c.published("Name", &TComponent::Name, &TComponent::SetName).component();
})

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->insert(this);
}

TComponent::~TComponent() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    // With owner_ cleared, the child's destructor does not call back into the list being emptied
    // here.
    c->owner_ = nullptr;
    delete c;
  }
  if (owner_) owner_->remove(this);
}

// Searches direct children, not deeper levels.
TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, name)) return c;
  return nullptr;
}

void TComponent::remove(TComponent* c) { std::erase(components_, c); }

}  // namespace rtl
