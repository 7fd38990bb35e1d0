#pragma once
// tSerializeroptions: the switches and exclusion lists that steer the JSON serializer, and
// its log.
//
// Ownership: the options own their lists; aObject is not owned. Threading: one run at a time
// uses one options object. Failure: nothing throws.
#include <memory>
#include <string>

#include "korvane/rtl/persistent.h"
#include "korvane/rtl/strings.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace serial {

class tSerializeroptions : public rtl::TPersistent {
  RTTI_DECLARE(tSerializeroptions)

  // The five lists with the default entries.
  tSerializeroptions();
  ~tSerializeroptions() override;

  // Appends a line to Log; the serializer writes its log lines through it.
  void d(const std::string& s);
  // Excludes every property name of aObject's class (nothing when aObject is unset).
  void ExAll();
  // The same with the dotted paths of aObject's class.
  void ExAllR();
  // Takes a name out of ExProps again.
  void IncP(const std::string& apropname);
  // True when the name is not excluded; then also logs it as allowed.
  bool isAlllowed(const std::string& apropname);

  // Comparisons against the four lists ignore case, since the lists are so made.
  bool IsExcludedProp(const std::string& name) const { return fExProps->IndexOf(name) >= 0; }
  bool IsExcludedRec(const std::string& name) const { return fExRecs->IndexOf(name) >= 0; }
  bool IsExcludedClass(const std::string& name) const { return fExClasses->IndexOf(name) >= 0; }
  bool IsExcludedField(const std::string& name) const { return fExFields->IndexOf(name) >= 0; }

  rtl::TStringList* ExProps() const { return fExProps.get(); }
  rtl::TStringList* ExRecs() const { return fExRecs.get(); }
  rtl::TStringList* ExClasses() const { return fExClasses.get(); }
  rtl::TStringList* ExFields() const { return fExFields.get(); }
  rtl::TStringList* Log() const { return flog.get(); }

  bool fLogErrors = false;
  bool fLogInfo = false;
  bool fIncEx = false;
  bool fIncErrors = false;
  bool fUnique = true;
  bool fLevelpublic = false;
  std::string fJS;
  rtl::TObject* faObject = nullptr;  // not owned

 private:
  std::unique_ptr<rtl::TStringList> fExProps;
  std::unique_ptr<rtl::TStringList> fExRecs;
  std::unique_ptr<rtl::TStringList> fExClasses;
  std::unique_ptr<rtl::TStringList> fExFields;
  std::unique_ptr<rtl::TStringList> flog;
};

}  // namespace serial

#pragma GCC visibility pop
