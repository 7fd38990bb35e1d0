#pragma once
// XWriter turns an object into the engine's JSON text: one compact object per object, the
// class-type member first, then one member per published property in name order. It
// decides per property whether it is written (bare names in mode 0, dotted paths with an
// exclude or include list in modes 1 and 2, or callbacks), nests contained objects, lists,
// collections, dictionaries, string lists and bitmaps, logs its decisions and collects the
// paths of the properties it let through. One writer serves one document on one thread; it
// runs with its own copy of the run's settings (run_settings.h), made from the XRunConfig
// it is given, so writers on other threads neither see nor change them.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/json/json_writer.h"
#include "korvane/json/persistence.h"
#include "run_settings.h"
#include "korvane/rtl/strings.h"

namespace xjson {

// The paths a run let through with their objects, collected in one text rather than a
// string list per run: what a record keeps of a run until someone asks for its lists.
struct TPropPaths {
  std::string text;  // the paths one after another
  std::vector<std::pair<std::size_t, rtl::TObject*>> ends;  // where each path ends; its object

  void Add(std::string_view path, rtl::TObject* object) {
    text += path;
    ends.emplace_back(text.size(), object);
  }
  // Adds every path with its object to `list`, in the order they were let through.
  void AppendTo(rtl::TStringList& list) const;
};

class XWriter : public rtl::TObject, public XRunSettings {
  RTTI_DECLARE(XWriter)

  // The run's settings (its callback included) come from AConfig, or from a copy of the
  // process-wide ones taken now.
  XWriter(std::ostream& AStream, const XRunConfig& AConfig);
  XWriter(std::string& ATarget, const XRunConfig& AConfig);  // appended to when the writer goes
  explicit XWriter(std::ostream& AStream);
  explicit XWriter(std::string& ATarget);
  ~XWriter() override;  // hands the text to the target

  // Writes AObject as the document's root value.
  void Write(rtl::TObject* AObject);
  // An object with the single member AName: an array of the elements, each as an object.
  void WriteArray(const std::string& AName, const XObjectArray& AArray);

  XJSONWriter& JSONWriter() { return FWriter; }
  // Takes a run's options (log flags, selection) and writes numbers as documents do. Set
  // Log and onLog first: the settings log what they switch.
  void UseRunOptions(const XRunOptions& o);


  XWriterCustomWritePropertyEvent OnCustomWriteProperty;
  XWriterCustomIsAssignablePropertyEvent OnCustomIsAssignableProperty;
  bool& Log = FLog;
  bool& LogOnlyExcluded = FLogOnlyExcluded;
  bool& LogEvents = FLogEvents;
  bool DoPropList = true;
  // When set, the paths let through go here instead of PropList (not owned).
  TPropPaths* PathSink = nullptr;
  txjLogEvent& onLog = FOnLog;

  // Prefixes from the patterns (built by Write in modes 1 and 2).
  rtl::TStringList* WildIncs() const { return FWildIncs.get(); }
  // Full path and object of every property the path test let through.
  rtl::TStringList* PropList() { return fPropList.get(); }
  // Hands the path list over; the writer keeps none afterwards.
  std::unique_ptr<rtl::TStringList> TakePropList() { return std::move(fPropList); }

  // The path test of modes 1 and 2.
  bool CheckProp(rtl::TObject* AObject, const rtl::TPropInfo* AProp) override;
  bool CheckWild(std::string_view aname) override;

 private:
  void Init();
  void GetWildIncs();
  // A value of the nested-value table; AName is the member it stands under (empty at the root).
  void WriteObject(rtl::TObject* AObject, const std::string& AName);
  void WriteSingleObject(rtl::TObject* AObject);
  void WriteProperties(rtl::TObject* AObject);
  // The selection of one property (logged when asked) and the writing of one let through.
  bool SelectProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp);
  void WriteProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp);
  void WriteClassProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp);
  void WritePropInfoValue(rtl::TObject* AObject, const rtl::TPropInfo* AProp);
  void WriteGenericList(rtl::TObject* AList, const std::string& AName);
  void WriteDictionary(rtl::TObject* ADictionary);
  void WriteBitmap(rtl::TObject* ABitmap);
  // What this dialect writes of an object's properties and of a list's elements
  // (rtl/property_walk.h).
  struct TPropertyWriting;
  struct TElementWriting;

  XJSONWriter FWriter;  // owned; hands its text over when the writer goes
  std::unique_ptr<rtl::TStringList> FWildIncs;
  std::unique_ptr<rtl::TStringList> fPropList;
  int FDepth = 0;  // objects open (TNestingStep)
};

}  // namespace xjson
