#pragma once
// TComponent: a named object that may own other components and frees them with itself.
//
// Threading: none; a component tree belongs to one thread at a time. Failure: nothing throws;
// FindComponent of an unknown name gives nullptr.
#include <string>
#include <string_view>
#include <vector>

#include "korvane/rtl/persistent.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class TComponent : public TPersistent {
  RTTI_DECLARE(TComponent)

  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
  // The owned component of that name (ASCII case ignored), or nullptr.
  TComponent* FindComponent(std::string_view name) const;

 private:
  void insert(TComponent* c) { components_.push_back(c); }
  void remove(TComponent* c);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;  // owned
};

}  // namespace rtl

#pragma GCC visibility pop
