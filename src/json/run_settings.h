#pragma once
// XRunSettings: what the property writer and reader share of a run's settings. They start
// as a copy of the run's XRunConfig (the one snapshot of the process-wide settings a run
// takes, or a facade's own) given when the writer or reader is made, and belong to it
// alone afterwards: its setters change no process-wide value, so runs on
// other threads neither see them nor are seen. Switching components, events or the mode
// writes a line to the run's log.
#include <string>
#include <string_view>

#include "korvane/json/persistence.h"

namespace xjson {

// The engine's documents write and read numbers with '.', whatever the process's locale.
constexpr char kDocumentDecimalSeparator = '.';

class XRunSettings {
 public:
  // Name of the member that carries an object's class name; empty: none.
  const std::string& ClassTypeVariable() const { return FClassTypeVariable; }
  void SetClassTypeVariable(const std::string& v) { FClassTypeVariable = v; }
  rtl::TObject* IOReference() const { return FIOReference; }
  void SetIOReference(rtl::TObject* v);
  rtl::TObject* RootObject() const { return FRootObject; }
  void SetRootObject(rtl::TObject* v);
  const XExcludePropertyListArray& ExcludeProperties() const { return FExcludeProperties; }
  void SetExcludeProperties(const XExcludePropertyListArray& v);
  bool ExcludeComponents() const { return FExcludeComponents; }
  void SetExcludeComponents(bool v);
  bool ExcludeEvents() const { return FExcludeEvents; }
  void SetExcludeEvents(bool v);
  tXJMode Mode() const { return FMode; }
  void SetMode(tXJMode v);
  // What writer and reader take alike from a run's options: mode, its list, components;
  // events are always excluded. (Logging is the writer's or reader's own.)
  void ApplyOptions(const XRunOptions& o);

  XExcludePropertyListArray ExProps;   // mode 1: the paths refused
  XExcludePropertyListArray IncProps;  // mode 2: the paths let through (besides the patterns)

  // Whether the object lets the property through before anything is spelt: in mode 0
  // its IXPersistence answer or else the bare-name exclude list; in modes 1 and 2 the
  // path test (CheckPath, as the direction has set it up).
  bool LetThrough(rtl::TObject* AObject, const rtl::TPropInfo* AProp, bool ASaving);

 protected:
  // How a direction spells its path test's log lines.
  struct TPathLog {
    const char* ownerLabel;  // "   Writer ffullname: " or "   Reader ffullname: "
    bool announce;           // a "PROPP: " line before the test (the reader)
    bool showChecked;        // a "PFN TO CHECK: " line (the writer)
    bool collapseDots;       // every ".." of the chopped path becomes "." (the reader)
  };
  // The path test of modes 1 and 2, one for both directions: the property's path under
  // AOwnerPath (left in FFullPath), its list element's index step removed when AInList,
  // selected, logged as ASpelling says. An error inside is reported through the class
  // logger of AReporter and refuses the property.
  bool CheckPath(const rtl::TPropInfo* AProp, const std::string& AOwnerPath, bool AInList,
                 const TPathLog& ASpelling, rtl::TObject& AReporter);

  // The run's log: lines go to FOnLog when FLog is set.
  bool Logging() const { return FLog && static_cast<bool>(FOnLog); }
  void RunLog(const std::string& s) {
    if (Logging()) FOnLog(s);
  }
  void SettingsLog(const char* line) {
    if (Logging()) FOnLog(line);
  }
  bool FLog = false;
  bool FLogOnlyExcluded = false;
  bool FLogEvents = false;
  txjLogEvent FOnLog;

  XRunSettings(const XRunConfig& config, bool excludeEvents);
  ~XRunSettings() = default;
  XRunSettings(const XRunSettings&) = delete;
  XRunSettings& operator=(const XRunSettings&) = delete;

  // True when the path falls under one of the run's patterns.
  virtual bool CheckWild(std::string_view aname) = 0;
  // The direction's path test of modes 1 and 2 (its CheckPath with its own spelling).
  virtual bool CheckProp(rtl::TObject* AObject, const rtl::TPropInfo* AProp) = 0;

  struct TSelection {
    bool pass = true;
    bool eventRefused = false;  // refused because events are excluded
    std::string reason;         // why it was refused, when asked to explain
  };
  // The selection rule for a property of this kind at the path toCheck (fullPath names it
  // in the reason): excluded events are refused; mode 1 refuses the paths in ExProps, mode 2
  // lets through only the paths in IncProps or under a pattern.
  TSelection Select(rtl::TTypeKind kind, const std::string& fullPath, const std::string& toCheck, bool explain);

  std::string FClassTypeVariable;
  // Scratch paths of CheckPath, reused from property to property.
  std::string FFullPath;
  std::string FCheckPath;
  rtl::TObject* FIOReference = nullptr;
  rtl::TObject* FRootObject = nullptr;
  XExcludePropertyListArray FExcludeProperties;
  bool FExcludeComponents = false;
  bool FExcludeEvents;
  tXJMode FMode = xjDef;
};

}  // namespace xjson
