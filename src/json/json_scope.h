#pragma once
// What the streaming writer and reader (and the property writer and reader above them)
// share about where they are in a document: the scope stack's entries, the dotted path of
// the open object, the naming of array elements in that path and the count of objects
// open. Internal to json. The path and count types edit strings and counters their owner
// holds and own nothing; one owner, one thread.
// Nothing here fails except by running out of memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "korvane/json/json_limits.h"

namespace xjson {

enum XJSONScope : std::uint8_t {
  jscEmptyDocument,
  jscEmptyArray,
  jscEmptyObject,
  jscNonEmptyDocument,
  jscNonEmptyArray,
  jscNonEmptyObject,
  jscDanglingName,
};

// The dotted path of the object a streaming writer or reader has open: "root", then one
// ".member" per named object ("root.Font.Style"); an unnamed object (an array element)
// opens as "root." plus the element's name (fObjName: "Items.Item0"). The text lives in
// the owner's public fFullName, which tests and the property writer and reader read; this
// type is the one place that edits it. Made per call around that string, never kept.
class TDottedPath {
 public:
  explicit TDottedPath(std::string& text) noexcept : text_(text) {}

  // An object opens: as the member `member` when a name is pending, else as the element
  // `element` below root when one is named, else as the root itself.
  void Enter(std::string_view member, std::string_view element) {
    if (!member.empty()) {
      text_ += '.';
      text_ += member;
    } else if (!element.empty()) {
      text_ = "root.";
      text_ += element;
    } else {
      text_ = "root";
    }
  }

  // The object closes: the path of the enclosing one.
  void Leave() {
    const std::size_t keep = ParentLength(text_);
    if (keep == std::string_view::npos)
      text_ = "root";
    else
      text_.resize(keep);
  }

  const std::string& Text() const noexcept { return text_; }

  // Where leaving cuts the path `s`, or npos when the path becomes "root" (a path of none
  // or one dot). Looks only at the first and the last dot, so closing an object costs the
  // length of its own name, not of the whole path.
  static std::size_t ParentLength(std::string_view s) {
    const std::size_t last = s.rfind('.');
    if (last == std::string_view::npos || s.find('.') == last) return std::string_view::npos;
    return last;
  }

 private:
  std::string& text_;
};

// Names the elements of one array for the path: each unnamed object opened while it lives
// is "root." + prefix + its number. When the array ends, however it ends, the owner's path
// is what it was before and no element name is left pending.
class TElementNaming {
 public:
  TElementNaming(std::string& fullName, std::string& objName, std::string prefix)
      : fullName_(fullName), objName_(objName), saved_(fullName), prefix_(std::move(prefix)) {}
  ~TElementNaming() {
    objName_.clear();
    fullName_ = saved_;
  }
  TElementNaming(const TElementNaming&) = delete;
  TElementNaming& operator=(const TElementNaming&) = delete;

  void Name(int number) {
    objName_ = prefix_;
    objName_ += std::to_string(number);
  }

 private:
  std::string& fullName_;
  std::string& objName_;
  std::string saved_;
  std::string prefix_;
};

// One level of object nesting for as long as it lives: the property writer and reader
// count the objects they have open, the bound their walks check (rtl/property_walk.h).
class TNestingStep {
 public:
  explicit TNestingStep(int& depth) : depth_(depth) { ++depth_; }
  ~TNestingStep() { --depth_; }
  TNestingStep(const TNestingStep&) = delete;
  TNestingStep& operator=(const TNestingStep&) = delete;

 private:
  int& depth_;
};

}  // namespace xjson
