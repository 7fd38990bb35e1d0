/*
 * Links items to the collection that owns them and copies collections item by item. Construction,
 * destruction and Add all go through SetCollection, which updates the item's pointer and the
 * collection's list together, so deleting an item also takes it out of its list.
 */
#include "korvane/rtl/collection.h"

#include <algorithm>

#include "korvane/rtl/rtti.h"

namespace rtl {

RTTI_CLASS(TCollectionItem, TPersistent, "System.Classes", [](auto& c) { c.collectionItem(); })
RTTI_CLASS(TCollection, TPersistent, "System.Classes", [](auto& c) {
  c.property("Count", &TCollection::Count, nullptr, TMemberVisibility::mvPublic);
})

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection_ == collection) return;
  if (collection_) std::erase(collection_->items_, this);
  collection_ = collection;
  if (collection_) collection_->items_.push_back(this);
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  auto& items = collection_->items_;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

TCollection::TCollection(TClass itemClass) : itemClass_(itemClass) {}

TCollection::~TCollection() { Clear(); }

TCollectionItem* TCollection::Add() {
  // The class may be null or may create something that is not an item; such an object is deleted
  // here and the caller gets null.
  TObject* obj = itemClass_ ? itemClass_->CreateInstance() : nullptr;
  auto* item = dynamic_cast<TCollectionItem*>(obj);
  if (!item) {
    delete obj;
    return nullptr;
  }
  item->SetCollection(this);
  return item;
}

// A negative index becomes a huge size_t, so at() throws for it as it does past the end.
void TCollection::Delete(int index) { delete items_.at(static_cast<size_t>(index)); }

// Each item's destructor removes it from items_, which is what ends the loop.
void TCollection::Clear() {
  while (!items_.empty()) delete items_.back();
}

void TCollection::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TCollection*>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  Clear();
  for (TCollectionItem* from : other->items_)
    if (TCollectionItem* to = Add()) to->Assign(from);
}

}  // namespace rtl
