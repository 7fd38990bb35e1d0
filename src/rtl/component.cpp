#include "rtl/component.h"

#include <algorithm>
#include <cctype>

#include "rtl/rtti.h"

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
    c->owner_ = nullptr;
    delete c;
  }
  if (owner_) owner_->remove(this);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (TComponent* c : components_)
    if (same(c->name_, name)) return c;
  return nullptr;
}

void TComponent::remove(TComponent* c) { std::erase(components_, c); }

}  // namespace rtl
