#pragma once
// XReader fills objects from the engine's JSON text (property_writer.h). It reads into an
// existing object, creates the objects held in lists, collections and dictionaries from the
// class names in the text, filters properties as the writer does, records object references
// for later resolution and logs its decisions. A failure on one property is logged and that
// value skipped, so one bad member does not stop the rest of the object from loading.
// One reader serves one document on one thread, with its own copy of the run's settings
// (run_settings.h), made from the XRunConfig it is given.
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/json/json_reader.h"
#include "korvane/json/persistence.h"
#include "run_settings.h"
#include "korvane/rtl/generics.h"
#include "korvane/rtl/strings.h"

namespace xjson {

// A class-typed property whose object is looked up after the load.
class XObjectReference : public rtl::TObject {
  RTTI_DECLARE(XObjectReference)

  XObjectReference(rtl::TObject* AInstance, const rtl::TPropInfo* AProp, std::string AId)
      : Instance(AInstance), Prop(AProp), Id(std::move(AId)) {}

  rtl::TObject* Instance;
  const rtl::TPropInfo* Prop;
  std::string Id;
};

class XReader : public rtl::TObject, public XRunSettings {
  RTTI_DECLARE(XReader)

  // The run's settings (its callback included) come from AConfig, or from a copy of the
  // process-wide ones taken now. The stream is copied from its current position; the
  // text is copied.
  XReader(std::istream& AStream, const XRunConfig& AConfig);
  XReader(std::string_view AText, const XRunConfig& AConfig);
  explicit XReader(std::istream& AStream);
  explicit XReader(std::string_view AText);
  ~XReader() override;

  // Reads the document's root value into AObject.
  void Read(rtl::TObject* AObject);
  // Reads the root object as a new instance of AClass (or the class the text names).
  rtl::TObject* Read(rtl::TClass AClass);
  // Reads a document written by XWriter::WriteArray: the member AName of the root object
  // as an array of new objects; other members are skipped. The caller owns the objects.
  XObjectArray ReadArray(const std::string& AName);
  // Sets the recorded reference properties through the resolver's FindObject.
  void SolveReferences();

  XJSONReader& JSONReader() { return *FReader; }
  // Takes a run's options (log flags, selection) and reads numbers as documents write
  // them. Set log and onlog first: the settings log what they switch.
  void UseRunOptions(const XRunOptions& o);

  tXJMode mode() const { return Mode(); }

  XReaderCustomReadPropertyEvent OnCustomReadProperty;
  XWriterCustomIsAssignablePropertyEvent OnCustomIsAssignableProperty;
  txjLogEvent& onlog = FOnLog;
  bool& log = FLog;
  bool& logOnlyExcluded = FLogOnlyExcluded;
  bool& logevents = FLogEvents;

  rtl::TStringList* WildIncs() const { return FWildIncs.get(); }
  size_t PendingReferences() const { return FReferences.size(); }

  // The path test of modes 1 and 2.
  bool CheckProp(rtl::TObject* AObject, const rtl::TPropInfo* AProp) override;
  bool CheckWild(std::string_view aname) override;
  // As the writer's, and every ".." in the result becomes ".".
  static std::string ChopIndex(std::string_view s, std::string_view aid);

 private:
  void GetWildIncs();
  void ReadObject(rtl::TObject* AObject);
  void ReadSingleObject(rtl::TObject* AObject);
  void ReadExistingObject(rtl::TObject* AObject);
  rtl::TObject* ReadSingleObject(rtl::TClass ABaseClass);
  rtl::TObject* MakeObject(const std::string& AClassName, rtl::TClass ABaseClass);
  void ReadClassTypeMember(std::string* AClassName);
  void ReadProperties(rtl::TObject* AObject);
  // The selection of one property (a value not let through is passed by) and the reading
  // of one let through; a failure of either is logged and the value passed by.
  bool SelectProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp);
  void ReadProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp);
  void SkipFailedProperty(const rtl::TPropInfo* AProp, const std::exception& AError);
  void ReadClassProperty(rtl::TObject* AObject, const rtl::TPropInfo* AProp);
  void ReadPropInfoValue(rtl::TObject* AInstance, const rtl::TPropInfo* AProp);
  void SetPropInfoValue(rtl::TObject* AInstance, const rtl::TPropInfo* AProp);
  // Containers; each returns false when the object is none of its kind.
  bool ReadContainer(rtl::TObject* AObject, rtl::TClass AClass);
  void ReadGenericList(rtl::TObject* AList);
  rtl::TClass GenericListElementClass(rtl::TObject* AList, const rtl::IGenericList& AGeneric);
  void ReadDictionary(rtl::TObject* ADictionary);
  void ReadPlainList(rtl::TObject* AList);
  void ReadCollection(rtl::TObject* ACollection);
  void ReadBitmap(rtl::TObject* ABitmap);
  void ReadStrings(rtl::TObject* AStrings);
  void TellOwner(rtl::TObject* AObject, rtl::TObject* AList);
  // What this dialect reads of an object's members and of a list's elements
  // (rtl/property_walk.h).
  struct TMemberReading;
  struct TElementReading;

  std::vector<std::unique_ptr<XObjectReference>> FReferences;
  std::unique_ptr<XJSONReader> FReader;
  std::unique_ptr<rtl::TStringList> FWildIncs;
  int FDepth = 0;  // objects open (TNestingStep)
};

}  // namespace xjson
