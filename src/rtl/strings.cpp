/*
 * Keeps an ordered list of strings, each with an object pointer, and converts it to and from line
 * text, delimited text and name/value lines. The base class builds its searches and conversions on
 * a few primitives such as Get, Put, InsertObject, Delete and Clear, and TStringList backs them
 * with a vector of items. Once that list is sorted, it finds strings by binary search, so Put and
 * InsertObject refuse to work and AddObject picks the position itself. The items must then stay in
 * the order CompareStrings defines, so turning sorting on or changing the case rule sorts them
 * again.
 */
#include "korvane/rtl/strings.h"

#include <algorithm>

#include "korvane/rtl/rtti.h"

namespace rtl {

RTTI_CLASS(TStrings, TPersistent, "System.Classes", [](auto& c) {
  c.property("Count", &TStrings::Count, nullptr, TMemberVisibility::mvPublic);
})
RTTI_CLASS(TStringList, TStrings, "System.Classes", [](auto& c) { c.creatable(); })

namespace {

// Folds ASCII letters only, independent of the locale. Bytes above 127 pass unchanged, so UTF-8
// sequences stay intact but accented letters keep their case.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Orders by the first differing folded byte, and a string that is a prefix of the other comes
// first. For "ab" and "ABC" the two shared positions match, then 2 < 3 gives -1.
int compareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, because a signed char would put bytes above 127 before the ASCII ones.
    unsigned char x = static_cast<unsigned char>(lower(a[i]));
    unsigned char y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// In non-strict mode blanks and control characters also force quotes, since SetDelimitedText would
// end an unquoted item at them. An empty string reports false.
bool needsQuotes(std::string_view s, char delimiter, char quote, bool strict) {
  for (char c : s) {
    if (c == delimiter || c == quote) return true;
    if (!strict && static_cast<unsigned char>(c) <= ' ') return true;
  }
  return false;
}

}  // namespace

// ---- TStrings ----------------------------------------------------------------------------

int TStrings::CompareStrings(std::string_view a, std::string_view b) const { return compareText(a, b); }

int TStrings::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

int TStrings::AddObject(const std::string& s, TObject* obj) {
  int index = Count();
  InsertObject(index, s, obj);
  return index;
}

// Copies the object pointers but not the objects, so both lists then refer to the same ones.
void TStrings::AddStrings(const TStrings& other) {
  for (int i = 0; i < other.Count(); ++i) AddObject(other.Get(i), other.GetObject(i));
}

// Compares the part before the first separator and skips lines that have none, even if the whole
// line equals the name.
int TStrings::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = Get(i);
    size_t p = line.find(nameValueSeparator_);
    if (p != std::string::npos && CompareStrings(std::string_view(line).substr(0, p), name) == 0) return i;
  }
  return -1;
}

std::string TStrings::Names(int index) const {
  const std::string& line = Get(index);
  size_t p = line.find(nameValueSeparator_);
  return p == std::string::npos ? std::string() : line.substr(0, p);
}

// Splits at the first separator only, so the value may contain more of them: with '=' as
// separator, "a=b=c" yields "b=c".
std::string TStrings::ValueFromIndex(int index) const {
  const std::string& line = Get(index);
  size_t p = line.find(nameValueSeparator_);
  return p == std::string::npos ? std::string() : line.substr(p + 1);
}

// A missing name and a name with an empty value both give an empty string; IndexOfName tells them
// apart.
std::string TStrings::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value removes the line instead of storing "name=". Replacing an existing value goes
// through Put, which a sorted TStringList rejects, while adding and removing still work there.
void TStrings::SetValue(std::string_view name, const std::string& value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(name) + nameValueSeparator_ + value;
  if (i < 0) Add(line);
  else Put(i, line);
}

int TStrings::IndexOfObject(const TObject* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

// The last line gets a line break too; SetText adds no empty item for it, so the text reads back
// to the same number of lines.
std::string TStrings::Text() const {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    r += Get(i);
    r += "\r\n";
  }
  return r;
}

// Takes CR, LF or CRLF as one break, so "a\r\n\nb" becomes "a", "" and "b". The text must not view
// a string held by this list, because Clear runs before it is read.
void TStrings::SetText(std::string_view text) {
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
    Add(std::string(text.substr(i, j - i)));
    if (j < text.size() && text[j] == '\r') ++j;
    if (j < text.size() && text[j] == '\n') ++j;
    i = j;
  }
}

std::string TStrings::DelimitedText() const {
  // A single empty item would otherwise produce the same text as an empty list. The pair of quotes
  // reads back as one empty item.
  if (Count() == 1 && Get(0).empty()) return std::string(2, quoteChar_);
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    if (i) r += delimiter_;
    const std::string& s = Get(i);
    if (!needsQuotes(s, delimiter_, quoteChar_, strictDelimiter_)) {
      r += s;
      continue;
    }
    r += quoteChar_;
    for (char c : s) {
      // Quotes inside a quoted item are doubled, which the parser turns back into one.
      if (c == quoteChar_) r += quoteChar_;
      r += c;
    }
    r += quoteChar_;
  }
  return r;
}

// In non-strict mode blanks separate items as well, so with a comma as delimiter "a b,c" gives
// "a", "b" and "c"; strict mode gives "a b" and "c".
void TStrings::SetDelimitedText(std::string_view text) {
  Clear();
  auto blank = [&](char c) { return !strictDelimiter_ && static_cast<unsigned char>(c) <= ' '; };
  size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  while (i < text.size()) {
    std::string item;
    if (text[i] == quoteChar_) {
      ++i;
      while (i < text.size()) {
        // A doubled quote stands for one literal quote and a single one closes the item. If none
        // closes it, the item runs to the end of the text.
        if (text[i] == quoteChar_) {
          if (i + 1 < text.size() && text[i + 1] == quoteChar_) {
            item += quoteChar_;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != delimiter_ && !blank(text[i])) item += text[i++];
    }
    Add(item);
    while (i < text.size() && blank(text[i])) ++i;
    if (i < text.size() && text[i] == delimiter_) {
      ++i;
      while (i < text.size() && blank(text[i])) ++i;
      if (i == text.size()) Add("");  // a trailing delimiter ends with an empty item
    }
  }
}

std::string TStrings::CommaText() const {
  // The settings are swapped for the call and put back afterwards, so this writes to the object
  // although the method is const. Calls from several threads on one list need a lock outside.
  auto* self = const_cast<TStrings*>(this);
  char d = delimiter_, q = quoteChar_;
  bool strict = strictDelimiter_;
  self->delimiter_ = ',';
  self->quoteChar_ = '"';
  self->strictDelimiter_ = false;
  std::string r = DelimitedText();
  self->delimiter_ = d;
  self->quoteChar_ = q;
  self->strictDelimiter_ = strict;
  return r;
}

void TStrings::SetCommaText(std::string_view text) {
  char d = delimiter_, q = quoteChar_;
  bool strict = strictDelimiter_;
  delimiter_ = ',';
  quoteChar_ = '"';
  strictDelimiter_ = false;
  SetDelimitedText(text);
  delimiter_ = d;
  quoteChar_ = q;
  strictDelimiter_ = strict;
}

std::vector<std::string> TStrings::ToVector() const {
  std::vector<std::string> r;
  r.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) r.push_back(Get(i));
  return r;
}

void TStrings::Assign(const TPersistent* source) {
  if (auto* other = dynamic_cast<const TStrings*>(source)) {
    // Without this return, Clear would empty the source before it is copied.
    if (other == this) return;
    Clear();
    AddStrings(*other);
    return;
  }
  TPersistent::Assign(source);
}

// ---- TStringList -------------------------------------------------------------------------

TStringList::TStringList(TDuplicates dup, bool sorted, bool caseSensitive)
    : sorted_(sorted), caseSensitive_(caseSensitive), duplicates_(dup) {}

// Goes through Clear so that owned objects are deleted with the list.
TStringList::~TStringList() { Clear(); }

TStringList::Item& TStringList::at(int index) {
  if (index < 0 || index >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<size_t>(index)];
}

const TStringList::Item& TStringList::at(int index) const {
  return const_cast<TStringList*>(this)->at(index);
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return caseSensitive_ ? a.compare(b) : compareText(a, b);
}

// Changes the text only; the item keeps its object pointer.
void TStringList::Put(int index, const std::string& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  at(index).text = s;
}

void TStringList::InsertObject(int index, const std::string& s, TObject* obj) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, Item{s, obj});
}

void TStringList::Delete(int index) {
  TObject* obj = at(index).object;
  // The item leaves the list before its object is deleted, so the object's destructor no longer
  // finds it there.
  items_.erase(items_.begin() + index);
  if (ownsObjects_) delete obj;
}

void TStringList::Clear() {
  std::vector<Item> old;
  // The items move to a local vector first, so the list is already empty while the destructors of
  // owned objects run.
  old.swap(items_);
  if (ownsObjects_)
    for (auto& i : old) delete i.object;
}

// Exchanges the items alone; each list keeps its own settings. Sorted lists are refused because
// the two may order strings differently.
void TStringList::SwapLines(TStringList& other) {
  if (sorted_ || other.sorted_ || ownsObjects_ || other.ownsObjects_)
    throw EStringListError("Only unsorted lists that own no objects exchange their lines");
  items_.swap(other.items_);
}

// Needs items in CompareStrings order. Without a match, index is the insertion point: for "d" in
// a, c, e the search sets lo to 2, then hi to 1, and returns index 2.
bool TStringList::Find(std::string_view s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(items_[static_cast<size_t>(mid)].text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Setting lo to mid ends the loop at this match. With dupAccept the search goes on to the
        // left, so index ends at the first of several equal items.
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

int TStringList::IndexOf(std::string_view s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int i;
  return Find(s, i) ? i : -1;
}

int TStringList::AddObject(const std::string& s, TObject* obj) {
  if (!sorted_) {
    items_.push_back(Item{s, obj});
    return Count() - 1;
  }
  int index;
  if (Find(s, index)) {
    // The existing item keeps its own object and obj is not stored. Duplicates are checked only in
    // a sorted list.
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  items_.insert(items_.begin() + index, Item{s, obj});
  return index;
}

void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
}

void TStringList::SetSorted(bool sorted) {
  // Sorts before the flag is set, since Find relies on the order. Duplicates already present are
  // kept.
  if (sorted && !sorted_) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool b) {
  if (b == caseSensitive_) return;
  caseSensitive_ = b;
  // The order depends on the case rule, and a binary search over the old order could miss items.
  if (sorted_) Sort();
}

}  // namespace rtl
