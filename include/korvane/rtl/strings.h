#pragma once
// TStrings / TStringList: an ordered list of text lines, each with an attached object,
// with name=value access, sorting, duplicate handling and comma/delimited text.
//
// Ownership: a list owns its lines; an attached object is owned only when OwnsObjects is set.
// Threading: none; a list belongs to one thread at a time. Failure: an index out of range or a
// duplicate under dupError throws EStringListError.
#include <string>
#include <string_view>
#include <vector>

#include "korvane/rtl/persistent.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class EStringListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStrings : public TPersistent {
  RTTI_DECLARE(TStrings)

  // ---- the storage a concrete list provides
  virtual int Count() const = 0;
  virtual const std::string& Get(int index) const = 0;
  virtual void Put(int index, const std::string& s) = 0;
  virtual TObject* GetObject(int index) const = 0;
  virtual void PutObject(int index, TObject* obj) = 0;
  virtual void InsertObject(int index, const std::string& s, TObject* obj) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  // -1 when absent; compares as the list's case rule says.
  virtual int IndexOf(std::string_view s) const;
  virtual int Add(const std::string& s) { return AddObject(s, nullptr); }
  virtual int AddObject(const std::string& s, TObject* obj);

  const std::string& operator[](int index) const { return Get(index); }
  void Insert(int index, const std::string& s) { InsertObject(index, s, nullptr); }
  void AddStrings(const TStrings& other);
  bool Empty() const { return Count() == 0; }

  // ---- name=value lines
  char NameValueSeparator() const { return nameValueSeparator_; }
  void SetNameValueSeparator(char c) { nameValueSeparator_ = c; }
  int IndexOfName(std::string_view name) const;
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(std::string_view name) const;
  // Replaces the line of that name, appends one, or deletes it for an empty value.
  void SetValue(std::string_view name, const std::string& value);
  int IndexOfObject(const TObject* obj) const;

  // ---- whole text: lines ended by CR LF; setting splits on CR LF, LF or CR
  std::string Text() const;
  void SetText(std::string_view text);
  // Items joined by ","; an item holding a blank, a control character, a comma or a
  // double quote is enclosed in double quotes (inner quotes doubled).
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(char c) { quoteChar_ = c; }
  bool StrictDelimiter() const { return strictDelimiter_; }
  void SetStrictDelimiter(bool b) { strictDelimiter_ = b; }
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);

  std::vector<std::string> ToVector() const;
  void Assign(const TPersistent* source) override;

  // Compares two lines by the list's case rule (<0, 0, >0).
  virtual int CompareStrings(std::string_view a, std::string_view b) const;

 private:
  char nameValueSeparator_ = '=';
  char delimiter_ = ',';
  char quoteChar_ = '"';
  bool strictDelimiter_ = false;
};

class TStringList : public TStrings {
  RTTI_DECLARE(TStringList)

  TStringList() = default;
  explicit TStringList(bool ownsObjects) : ownsObjects_(ownsObjects) {}
  TStringList(TDuplicates dup, bool sorted, bool caseSensitive);
  ~TStringList() override;

  int Count() const override { return static_cast<int>(items_.size()); }
  const std::string& Get(int index) const override { return at(index).text; }
  void Put(int index, const std::string& s) override;
  TObject* GetObject(int index) const override { return at(index).object; }
  void PutObject(int index, TObject* obj) override { at(index).object = obj; }
  void InsertObject(int index, const std::string& s, TObject* obj) override;
  void Delete(int index) override;
  void Clear() override;
  int IndexOf(std::string_view s) const override;
  int AddObject(const std::string& s, TObject* obj) override;
  int CompareStrings(std::string_view a, std::string_view b) const override;

  // Exchanges the lines (and their objects) of two unsorted lists that own no objects;
  // each keeps its own settings. Raises EStringListError for any other pair.
  void SwapLines(TStringList& other);

  // Binary search in a sorted list: true and the index when found, else the insert point.
  bool Find(std::string_view s, int& index) const;
  void Sort();

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool b);
  bool OwnsObjects() const { return ownsObjects_; }
  void SetOwnsObjects(bool b) { ownsObjects_ = b; }

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  Item& at(int index);
  const Item& at(int index) const;

  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  bool ownsObjects_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

}  // namespace rtl

#pragma GCC visibility pop
