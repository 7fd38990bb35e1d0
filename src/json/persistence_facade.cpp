// XPersistence's save and load operations: each makes one property writer or reader,
// configures it from its run's settings (a copy of the process-wide ones, or the facade's
// own) and its arguments, runs it with "." as its decimal separator and frees it. Nothing
// process-wide changes, so runs on different threads may overlap.
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "korvane/json/persistence.h"
#include "property_reader.h"
#include "property_writer.h"
#include "korvane/rtl/files.h"

namespace xjson {

namespace {

// The text of the engine's documents does not follow the process's locale.
constexpr char kDecimalSeparator = '.';

// What writer and reader take alike from the run's settings.
void configureRun(XRunSettings& p, const XRunConfig& c) {
  p.SetClassTypeVariable(c.ClassTypeVariable);
  p.SetExcludeProperties(c.ExcludeProperties);
  p.SetIOReference(c.IOReference);
  p.SetRootObject(c.RootObject);
}

void configure(XWriter& w, const XRunConfig& c) {
  configureRun(w, c);
  w.OnCustomWriteProperty = c.OnCustomWriteProperty;
  w.JSONWriter().DecimalSeparator = kDecimalSeparator;
}

void configure(XReader& r, const XRunConfig& c) {
  configureRun(r, c);
  r.OnCustomReadProperty = c.OnCustomReadProperty;
  r.JSONReader().DecimalSeparator = kDecimalSeparator;
}

template <class Target>
void plainSave(rtl::TObject* AObject, Target& ATarget) {
  XWriter w(ATarget);
  configure(w, XRunConfig::Current());
  w.Write(AObject);
}

void plainLoad(rtl::TObject* AObject, XReader& r, const XRunConfig& c) {
  configure(r, c);
  r.Read(AObject);
}

std::unique_ptr<rtl::TStringList> copyOf(const rtl::TStringList* list) {
  auto r = std::make_unique<rtl::TStringList>();
  if (list) r->AddStrings(*list);
  return r;
}

void rewind(std::istream& s) {
  s.clear();
  s.seekg(0);
}

}  // namespace

void XPersistence::SaveSettingsToStream(rtl::TObject* AObject, std::ostream& AStream) { plainSave(AObject, AStream); }

void XPersistence::SaveSettingsToStream(rtl::TObject* AObject, std::string& ATarget) { plainSave(AObject, ATarget); }

void XPersistence::SaveSettingsToFile(rtl::TObject* AObject, const std::string& AFileName) {
  std::string text;
  SaveSettingsToStream(AObject, text);
  rtl::WriteTextFile(AFileName, text);
}

void XPersistence::LoadSettingsFromStream(rtl::TObject* AObject, std::istream& AStream) {
  rewind(AStream);
  XReader r(AStream);
  plainLoad(AObject, r, XRunConfig::Current());
}

void XPersistence::LoadSettingsFromStream(rtl::TObject* AObject, std::string_view AText) {
  LoadSettingsFromStream(AObject, AText, XRunConfig::Current());
}

void XPersistence::LoadSettingsFromStream(rtl::TObject* AObject, std::string_view AText, const XRunConfig& AConfig) {
  XReader r(AText);
  plainLoad(AObject, r, AConfig);
}

void XPersistence::LoadSettingsFromFile(rtl::TObject* AObject, const std::string& AFileName) {
  LoadSettingsFromStream(AObject, std::string_view(rtl::ReadTextFile(AFileName)));
}

namespace {

template <class Target>
std::unique_ptr<rtl::TStringList> optionedSave(XPersistence& self, std::unique_ptr<rtl::TStringList>& proplist,
                                               rtl::TObject* AObject, int32_t amode,
                                               const XExcludePropertyListArray& aProps, bool aDoLog,
                                               bool adoLogOnlyEx, bool adoEv, bool aExComps, Target& ATarget) {
  proplist.reset();  // replaced by the writer's list below, or by an empty one on failure
  struct EmptyOnFailure {
    std::unique_ptr<rtl::TStringList>& list;
    ~EmptyOnFailure() {
      if (!list) list = std::make_unique<rtl::TStringList>();
    }
  } emptyOnFailure{proplist};
  XWriter w(ATarget);
  w.Log = aDoLog;
  w.onLog = [&self](const std::string& s) { self.dolog(s); };
  self.SetLog(aDoLog);
  w.LogEvents = adoEv;
  w.LogOnlyExcluded = adoLogOnlyEx;
  w.SetMode(amode);
  w.SetExcludeComponents(aExComps);
  w.SetExcludeEvents(true);
  if (amode == 1) w.ExProps = aProps;
  else if (amode == 2) w.IncProps = aProps;
  configure(w, self.RunConfig ? *self.RunConfig : XRunConfig::Current());
  w.Write(AObject);
  auto result = copyOf(self.logtext());
  proplist = w.TakePropList();  // the writer goes with this call
  return result;
}

std::unique_ptr<rtl::TStringList> optionedLoad(XPersistence& self, XReader& r, rtl::TObject* AObject, int32_t amode,
                                               const XExcludePropertyListArray& aProps, bool aDoLog,
                                               bool adoLogOnlyEx, bool adoEv, bool aExComps) {
  r.log = aDoLog;
  self.SetLog(aDoLog);
  r.onlog = [&self](const std::string& s) { self.dolog(s); };
  r.logevents = adoEv;
  r.logOnlyExcluded = adoLogOnlyEx;
  r.SetMode(amode);
  r.SetExcludeComponents(aExComps);
  r.SetExcludeEvents(true);
  if (amode == 1) r.ExProps = aProps;
  else if (amode == 2) r.IncProps = aProps;
  configure(r, self.RunConfig ? *self.RunConfig : XRunConfig::Current());
  r.Read(AObject);
  return copyOf(self.logtext());
}

}  // namespace

std::unique_ptr<rtl::TStringList> XPersistence::QESaveSettingsToStream(rtl::TObject* AObject, int32_t amode,
                                                                       const XExcludePropertyListArray& aProps,
                                                                       bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                       bool aExComps, std::string& ATarget) {
  return optionedSave(*this, Fproplist, AObject, amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps, ATarget);
}

std::unique_ptr<rtl::TStringList> XPersistence::QESaveSettingsToStream(rtl::TObject* AObject, int32_t amode,
                                                                       const XExcludePropertyListArray& aProps,
                                                                       bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                       bool aExComps, std::ostream& AStream) {
  return optionedSave(*this, Fproplist, AObject, amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps, AStream);
}

std::unique_ptr<rtl::TStringList> XPersistence::QELoadSettingsFromStream(rtl::TObject* AObject, int32_t amode,
                                                                         const XExcludePropertyListArray& aProps,
                                                                         bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                         bool aExComps, std::string_view AText) {
  XReader r(AText);
  return optionedLoad(*this, r, AObject, amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps);
}

std::unique_ptr<rtl::TStringList> XPersistence::QELoadSettingsFromStream(rtl::TObject* AObject, int32_t amode,
                                                                         const XExcludePropertyListArray& aProps,
                                                                         bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                         bool aExComps, std::istream& AStream) {
  rewind(AStream);
  XReader r(AStream);
  return optionedLoad(*this, r, AObject, amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps);
}

}  // namespace xjson
