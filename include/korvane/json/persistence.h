#pragma once
// XPersistence: the persistence engine's shared declarations. Its class functions classify
// properties and objects for the property writer and reader, create objects by class name,
// and hold the engine's process-wide settings; its save and load operations (the facade,
// persistence_facade.cpp) drive the writer and reader.
//
// Threading: the process-wide settings are defaults. Every save or load copies them when
// it starts (XRunConfig) and runs with its copy alone, so runs on different threads do not
// see each other and none leaves anything behind. The defaults themselves are not guarded:
// set them before other threads start runs.
//
// Ownership: the facade's writer and reader are made and freed by each call; the lists it
// returns belong to the caller; IOReference and RootObject are not owned. Failure: the type
// tests throw nothing; CreateObject and the reader throw EXReaderException with the class or
// member at fault; a failed save may leave a partial text in the target.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/json/json_error.h"
#include "korvane/rtl/color.h"
#include "korvane/rtl/object.h"
#include "korvane/rtl/persistent.h"
#include "korvane/rtl/strings.h"
#include "korvane/rtl/typeinfo.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

class XJSONWriter;
class XJSONReader;

using XExcludePropertyListArray = std::vector<std::string>;
using XObjectArray = std::vector<rtl::TObject*>;

// (object, property name, kind, writer, in/out ACanWrite)
using XWriterCustomWritePropertyEvent =
    std::function<void(rtl::TObject*, const std::string&, rtl::TTypeKind, XJSONWriter&, bool&)>;
// (object, property name, in/out AIsAssignable)
using XWriterCustomIsAssignablePropertyEvent =
    std::function<void(rtl::TObject*, const std::string&, bool&)>;
// (object, property name, kind, reader, in/out ACanRead)
using XReaderCustomReadPropertyEvent =
    std::function<void(rtl::TObject*, const std::string&, rtl::TTypeKind, XJSONReader&, bool&)>;
// One log line.
using txjLogEvent = std::function<void(const std::string&)>;

// How a run selects the properties it writes or reads: every one (xjDef, only the bare
// names of the exclude list are skipped), all but the listed paths (xjEx), only the listed
// paths and those under an entry ending in "*" (xjInc).
enum class tXJMode : int32_t { xjDef = 0, xjEx = 1, xjInc = 2 };
using enum tXJMode;
// The mode a number names (0, 1, 2); std::invalid_argument for any other number.
tXJMode ModeFromNumber(int32_t ANumber);

// The options of one save or load with a selection: what the facade's Save and Load take.
struct XRunOptions {
  tXJMode mode = tXJMode::xjDef;
  XExcludePropertyListArray props;  // xjEx: the paths refused; xjInc: those let through
  bool log = false;                 // collect the run's decisions as log lines
  bool logOnlyExcluded = false;     // ... only those about refused properties
  bool logEvents = false;           // ... and those about refused event properties
  bool excludeComponents = false;   // components are written and read by name
};

// Raised by the object factory and the property reader; carries only its message.
class EXReaderException : public Exception {
 public:
  explicit EXReaderException(const std::string& message) : Exception("EXReaderException", message) {}
};

// ---- extension interfaces, asked for with dynamic_cast ------------------------------------

// Implemented by an object being written or read: its answer replaces the mode 0
// exclude-list decision.
class IXPersistence {
 public:
  virtual bool CanSaveProperty(rtl::TObject* AObject, const std::string& APropertyName,
                               rtl::TTypeKind AKind) = 0;
  virtual bool CanLoadProperty(rtl::TObject* AObject, const std::string& APropertyName,
                               rtl::TTypeKind AKind) = 0;

 protected:
  ~IXPersistence() = default;
};

// Implemented by a reference resolver that makes objects for the reader.
class IXBasePersistenceIO {
 public:
  virtual rtl::TObject* CreateObject(const std::string& AClassName, rtl::TClass ABaseClass) = 0;

 protected:
  ~IXBasePersistenceIO() = default;
};

// A reference resolver that also writes and resolves objects as reference strings.
class IXPersistenceIO : public IXBasePersistenceIO {
 public:
  virtual bool NeedsObjectReference(rtl::TClass AClass) = 0;
  virtual std::string GetObjectReference(rtl::TObject* AObject) = 0;
  virtual rtl::TObject* FindObject(const std::string& AReference) = 0;
  // Told of each element the reader puts into a list.
  virtual void FixOwners(rtl::TObject* AObject, rtl::TObject* AList) = 0;

 protected:
  ~IXPersistenceIO() = default;
};

// A list, collection or dictionary that names its element class.
class IXBaseListIO {
 public:
  virtual rtl::TClass GetItemClass() = 0;

 protected:
  ~IXBaseListIO() = default;
};

// A collection that chooses the item an element read from the text is copied into.
class IXBaseCollectionIO {
 public:
  virtual rtl::TPersistent* AddItem(rtl::TObject* AObject) = 0;

 protected:
  ~IXBaseCollectionIO() = default;
};

// Component references are written and read by name: the default of IsAssignableProperty
// outside a run (a run passes its own switch).
inline bool gExcludeComponents = false;

// The settings one save or load runs with (see the threading note above).
struct XRunConfig {
  std::string ClassTypeVariable;
  XExcludePropertyListArray ExcludeProperties;
  rtl::TObject* IOReference = nullptr;  // not owned
  rtl::TObject* RootObject = nullptr;   // not owned
  XWriterCustomWritePropertyEvent OnCustomWriteProperty;
  XReaderCustomReadPropertyEvent OnCustomReadProperty;

  // A copy of the process-wide settings as they are now.
  static XRunConfig Current();
};

class XPersistence : public rtl::TObject {
  RTTI_DECLARE(XPersistence)

  XPersistence();
  ~XPersistence() override;

  // ---- process-wide settings: the defaults every run copies when it starts
  // Name of the member that carries an object's class name; empty: none written or expected.
  static inline std::string ClassTypeVariable = "$type";
  // Bare property names skipped in mode 0 by writer and reader.
  static inline XExcludePropertyListArray FExcludeProperties;
  static inline rtl::TObject* FIOReference = nullptr;  // reference resolver, not owned
  static inline rtl::TObject* FRootObject = nullptr;   // root for handler and component names
  static inline XWriterCustomWritePropertyEvent FOnCustomWriteProperty;
  static inline XReaderCustomReadPropertyEvent FOnCustomReadProperty;

  // ---- type tests
  static rtl::TTypeKind GetPropInfoType(const rtl::TPropInfo* APropInfo);
  static const std::string& GetPropInfoName(const rtl::TPropInfo* APropInfo);
  static bool IsWriteOnly(const rtl::TPropInfo* APropInfo);
  static bool IsReadOnly(const rtl::TPropInfo* APropInfo);
  // Class-typed and its value missing, or components excluded and the value a component
  // (AExcludeComponents for a run, gExcludeComponents without one).
  static bool IsAssignableProperty(const rtl::TObject* AObject, const rtl::TPropInfo* APropInfo,
                                   bool AExcludeComponents);
  static bool IsAssignableProperty(const rtl::TObject* AObject, const rtl::TPropInfo* APropInfo);
  static bool IsColor(std::string_view ATypeName);
  static bool IsStrokeKind(std::string_view ATypeName);
  static bool IsFillKind(std::string_view ATypeName);
  static bool IsDate(std::string_view ATypeName);
  static bool IsDateTime(std::string_view ATypeName);
  static bool IsTime(std::string_view ATypeName);
  // The class or an ancestor is named "TList<..." or "TObjectList<..." (and contains AType
  // in any case when it is not empty).
  static bool IsGenericList(rtl::TClass AClass, std::string_view AType = {});
  static bool IsGenericDictionary(rtl::TClass AClass);
  static bool IsCollection(rtl::TClass AClass);
  static bool IsComponent(rtl::TClass AClass);
  static bool IsControl(rtl::TClass AClass);
  static bool IsList(rtl::TClass AClass);
  // The class or an ancestor has exactly (case-sensitive) one of the names.
  static bool IsDescendingClass(rtl::TClass AClass, std::initializer_list<std::string_view> AClassParentList);
  static bool IsBitmap(rtl::TClass AClass);
  static bool IsStrings(rtl::TClass AClass);
  static bool IsFont(rtl::TClass AClass);

  static const std::string& GetPropInfoTypeName(const rtl::TPropInfo* APropInfo);
  static const rtl::TTypeInfo* GetPropInfoDataTypeInfo(const rtl::TPropInfo* APropInfo);
  static rtl::TClass GetPropInfoDataTypeInfoClassType(const rtl::TPropInfo* APropInfo);
  static std::string GetEnumName(const rtl::TTypeInfo* ATypeInfo, int64_t AValue);
  // Enumeration properties: the names of their values; sets: those of their elements.
  static void GetEnumValues(rtl::TStrings& AValues, const rtl::TPropInfo* APropInfo);

  // Makes a registered class by name; EXReaderException when it is unknown, outside
  // BaseClass or cannot be made.
  static rtl::TObject* CreateObject(const std::string& AClassName, rtl::TClass BaseClass);

  // ---- the facade (persistence_facade.cpp). Each run writes and reads numbers with "."
  // whatever the process's format settings say, and changes no process-wide setting.
  // The static operations run with a copy of the process-wide settings; those with a
  // config run with it.
  static void SaveSettingsToStream(rtl::TObject* AObject, std::ostream& AStream);
  static void SaveSettingsToStream(rtl::TObject* AObject, std::string& ATarget);
  static void SaveSettingsToFile(rtl::TObject* AObject, const std::string& AFileName);
  // Rewinds the stream first.
  static void LoadSettingsFromStream(rtl::TObject* AObject, std::istream& AStream);
  static void LoadSettingsFromStream(rtl::TObject* AObject, std::string_view AText);
  static void LoadSettingsFromStream(rtl::TObject* AObject, std::string_view AText, const XRunConfig& AConfig);
  static void LoadSettingsFromFile(rtl::TObject* AObject, const std::string& AFileName);

  // The settings of this facade's optioned runs: when set, they run with it; otherwise
  // with a copy of the process-wide settings taken when each starts.
  std::optional<XRunConfig> RunConfig;

  // Save with a selection and logging: returns the log lines and fills proplist. The run
  // excludes events whatever the options say.
  std::unique_ptr<rtl::TStringList> Save(rtl::TObject* AObject, const XRunOptions& AOptions, std::string& ATarget);
  std::unique_ptr<rtl::TStringList> Save(rtl::TObject* AObject, const XRunOptions& AOptions, std::ostream& AStream);
  // Load with the same options: returns the log lines. The stream is rewound first.
  std::unique_ptr<rtl::TStringList> Load(rtl::TObject* AObject, const XRunOptions& AOptions, std::string_view AText);
  std::unique_ptr<rtl::TStringList> Load(rtl::TObject* AObject, const XRunOptions& AOptions, std::istream& AStream);

  // The long-standing forms of Save and Load: the mode as its number (std::invalid_argument
  // for any but 0, 1, 2), then the options in the order log, log only excluded, log events,
  // exclude components.
  std::unique_ptr<rtl::TStringList> QESaveSettingsToStream(rtl::TObject* AObject, int32_t amode,
                                                           const XExcludePropertyListArray& aProps, bool aDoLog,
                                                           bool adoLogOnlyEx, bool adoEv, bool aExComps,
                                                           std::string& ATarget);
  std::unique_ptr<rtl::TStringList> QESaveSettingsToStream(rtl::TObject* AObject, int32_t amode,
                                                           const XExcludePropertyListArray& aProps, bool aDoLog,
                                                           bool adoLogOnlyEx, bool adoEv, bool aExComps,
                                                           std::ostream& AStream);
  // Load with the same options: returns the log lines.
  std::unique_ptr<rtl::TStringList> QELoadSettingsFromStream(rtl::TObject* AObject, int32_t amode,
                                                             const XExcludePropertyListArray& aProps, bool aDoLog,
                                                             bool adoLogOnlyEx, bool adoEv, bool aExComps,
                                                             std::string_view AText);
  std::unique_ptr<rtl::TStringList> QELoadSettingsFromStream(rtl::TObject* AObject, int32_t amode,
                                                             const XExcludePropertyListArray& aProps, bool aDoLog,
                                                             bool adoLogOnlyEx, bool adoEv, bool aExComps,
                                                             std::istream& AStream);
  // Appends to logtext when log is set.
  void dolog(const std::string& s);

  // The property paths (with their objects) of the last save with options.
  rtl::TStringList* proplist() const { return Fproplist.get(); }
  // Hands the path list over to the caller.
  std::unique_ptr<rtl::TStringList> TakePropList() { return std::move(Fproplist); }
  bool log() const { return Flog; }
  void SetLog(bool v) { Flog = v; }
  // The collected log lines, or nullptr before the first.
  rtl::TStringList* logtext() const { return Flogtext.get(); }

 private:
  std::unique_ptr<rtl::TStringList> Fproplist;
  bool Flog = false;
  std::unique_ptr<rtl::TStringList> Flogtext;
};

// "#RRGGBB" from bits 16-23, 8-15 and 0-7; the alpha channel is dropped.
std::string ColorToHTMLEx(uint32_t AColor);
// Red, green and blue from the character pairs at positions 2-3, 4-5, 6-7 (counting from 1),
// each character worth its code less 48 below "A" and less 55 otherwise; alpha opaque.
uint32_t HTMLToColorEx(std::string_view ahtml);
uint8_t GetColorRed(uint32_t AColor);
uint8_t GetColorGreen(uint32_t AColor);
uint8_t GetColorBlue(uint32_t AColor);
// The bare type name between "<" and ">": TObjectList<x.ws.shared.twsMessage> -> twsMessage.
std::string qeCleanClass(std::string_view S);

}  // namespace xjson

#pragma GCC visibility pop
