#pragma once
// tAJC: a value converter for annotated JSON. A field hinted "$<field>-dtype": "<name>" has
// its value replaced by what the converter registered under <name> makes of it.
//
// A converter registers itself when its name is set (usually in init) and stays registered
// until it is destroyed; a later converter of the same name takes the name over. C++ runs
// no code after the most derived constructor, so converters are made with tAJC::New<T>(),
// which calls init once construction has finished:
//
//   class TUpper : public xjson::tAJC {
//     void init() override { setname("upper"); }
//     xjson::TJSONValue Convert(const xjson::TJSONValue& jv) override;
//   };
//   auto upper = xjson::tAJC::New<TUpper>();
//
// Ownership: a registered converter is owned by the process-wide list until the process ends.
// Threading: register at start-up; Convert runs on the caller's thread. Failure: what Convert
// throws reaches parse's caller.
#include <memory>
#include <string>
#include <utility>

#include "korvane/json/annotation_info.h"
#include "korvane/rtl/generics.h"
#include "korvane/rtl/object.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

class tAJC : public rtl::TObject {
  RTTI_DECLARE(tAJC)

  template <class T, class... A>
  static std::unique_ptr<T> New(A&&... args) {
    std::unique_ptr<T> converter(new T(std::forward<A>(args)...));
    converter->init();
    return converter;
  }

  ~tAJC() override;  // gives up every name it still holds
  tAJC(const tAJC&) = delete;
  tAJC& operator=(const tAJC&) = delete;

  const std::string& name() const { return Fname; }
  // Stores the name and registers this converter under it, replacing any other.
  void setname(const std::string& value);

  virtual void init() {}
  // The value that replaces jv.
  virtual TJSONValue Convert(const TJSONValue& jv) = 0;

 protected:
  tAJC() = default;

 private:
  std::string Fname;
};

// The converters by name (compared exactly); made on first use and kept until the process
// ends. It owns none of them.
rtl::TDictionary<std::string, tAJC*>& ajcList();

}  // namespace xjson

#pragma GCC visibility pop
