#pragma once
// TCollection: an owning, ordered set of items of one item class; TCollectionItem: an item
// that knows its collection.
//
// Threading: none; a collection belongs to one thread at a time. Failure: an index out of range
// throws EListError.
#include <vector>

#include "korvane/rtl/persistent.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class TCollection;

class TCollectionItem : public TPersistent {
  RTTI_DECLARE(TCollectionItem)

  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;

  TCollection* Collection() const { return collection_; }
  void SetCollection(TCollection* collection);
  int Index() const;

 private:
  TCollection* collection_ = nullptr;
};

class TCollection : public TPersistent {
  RTTI_DECLARE(TCollection)

  explicit TCollection(TClass itemClass = TCollectionItem::StaticClass());
  ~TCollection() override;

  TClass ItemClass() const { return itemClass_; }
  // A new item of the item class, appended; nullptr when the class cannot be made.
  TCollectionItem* Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  void Delete(int index);
  void Clear();
  void Assign(const TPersistent* source) override;

 private:
  friend class TCollectionItem;
  TClass itemClass_;
  std::vector<TCollectionItem*> items_;  // owned
};

}  // namespace rtl

#pragma GCC visibility pop
