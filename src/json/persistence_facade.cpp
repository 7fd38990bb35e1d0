// XPersistence's save and load operations: each makes one property writer or reader from
// its run's settings (one copy of the process-wide ones, or the facade's own), configures
// it from its arguments, runs it with "." as its decimal separator and frees it. Nothing
// process-wide changes, so runs on different threads may overlap.
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "korvane/json/persistence.h"
#include "property_reader.h"
#include "property_writer.h"
#include "korvane/rtl/files.h"

namespace xjson {

namespace {

// The separator belongs to the token writer and is set per run, so it has to be in place before
// the first number is written; a process-wide locale setting is not consulted for it here.
void useDocumentNumbers(XWriter& w) { w.JSONWriter().DecimalSeparator = kDocumentDecimalSeparator; }
void useDocumentNumbers(XReader& r) { r.JSONReader().DecimalSeparator = kDocumentDecimalSeparator; }

// The run's settings go into the writer or reader as it is made: the one snapshot a run
// takes of the process-wide settings, or the facade's own.
template <class Target>
void plainSave(rtl::TObject* AObject, Target& ATarget) {
  XWriter w(ATarget, XRunConfig::Current());
  useDocumentNumbers(w);
  w.Write(AObject);
}

// The reader arrives already made because its source differs, stream or text. No run options are
// applied on this way, so the mode and the lists stay as the settings given to the constructor
// left them.
void plainLoad(rtl::TObject* AObject, XReader& r) {
  useDocumentNumbers(r);
  r.Read(AObject);
}

// A null list gives an empty one, so callers of the option-taking operations get a list in either
// case. The copy belongs to the caller and does not follow later changes to the facade's log.
std::unique_ptr<rtl::TStringList> copyOf(const rtl::TStringList* list) {
  auto r = std::make_unique<rtl::TStringList>();
  if (list) r->AddStrings(*list);
  return r;
}

// clear() comes first: a stream that was read to its end has its fail state set, and seekg does
// not move such a stream. The load then starts at position 0, wherever the caller had left the
// stream.
void rewind(std::istream& s) {
  s.clear();
  s.seekg(0);
}

}  // namespace

void XPersistence::SaveSettingsToStream(rtl::TObject* AObject, std::ostream& AStream) { plainSave(AObject, AStream); }

void XPersistence::SaveSettingsToStream(rtl::TObject* AObject, std::string& ATarget) { plainSave(AObject, ATarget); }

// The whole document is built in memory before the file is touched, so an exception while the
// object is being written leaves an existing file as it was.
void XPersistence::SaveSettingsToFile(rtl::TObject* AObject, const std::string& AFileName) {
  std::string text;
  SaveSettingsToStream(AObject, text);
  rtl::WriteTextFile(AFileName, text);
}

// The rewind has to come before the reader is made, because the constructor copies the stream from
// its current position.
void XPersistence::LoadSettingsFromStream(rtl::TObject* AObject, std::istream& AStream) {
  rewind(AStream);
  XReader r(AStream, XRunConfig::Current());
  plainLoad(AObject, r);
}

void XPersistence::LoadSettingsFromStream(rtl::TObject* AObject, std::string_view AText) {
  LoadSettingsFromStream(AObject, AText, XRunConfig::Current());
}

// The settings come from the caller here, with no snapshot of the process-wide ones; the overload
// without AConfig takes that snapshot and passes it on.
void XPersistence::LoadSettingsFromStream(rtl::TObject* AObject, std::string_view AText, const XRunConfig& AConfig) {
  XReader r(AText, AConfig);
  plainLoad(AObject, r);
}

// The temporary string lives until the end of the full expression, so the view stays valid for the
// whole load.
void XPersistence::LoadSettingsFromFile(rtl::TObject* AObject, const std::string& AFileName) {
  LoadSettingsFromStream(AObject, std::string_view(rtl::ReadTextFile(AFileName)));
}

namespace {

// The run's settings for a facade: its own when set, else the one snapshot of the
// process-wide ones.
XRunConfig runConfigOf(const XPersistence& self) {
  // Returned by value, so the run works on its own copy and a change to the facade's settings
  // during the run does not reach it.
  return self.RunConfig ? *self.RunConfig : XRunConfig::Current();
}

// Runs one save with options and gives back two things: the log as the return value and the
// writer's property list through `proplist`, which is a reference to the facade's own field.
template <class Target>
std::unique_ptr<rtl::TStringList> optionedSave(XPersistence& self, std::unique_ptr<rtl::TStringList>& proplist,
                                               rtl::TObject* AObject, const XRunOptions& o, Target& ATarget) {
  proplist.reset();  // replaced by the writer's list below, or by an empty one on failure
  // Declared before the writer, so it is destroyed after it. If making the writer, applying the
  // options or writing throws, `proplist` is still null from the reset and gets an empty list;
  // after a normal run it holds the writer's list and is left alone.
  struct EmptyOnFailure {
    std::unique_ptr<rtl::TStringList>& list;
    ~EmptyOnFailure() {
      if (!list) list = std::make_unique<rtl::TStringList>();
    }
  } emptyOnFailure{proplist};
  XWriter w(ATarget, runConfigOf(self));
  w.Log = o.log;
  w.onLog = [&self](const std::string& s) { self.dolog(s); };
  self.SetLog(o.log);
  w.UseRunOptions(o);
  w.Write(AObject);
  // Copied only after Write has returned, so that the result covers the whole run.
  auto result = copyOf(self.logtext());
  proplist = w.TakePropList();  // the writer goes with this call
  return result;
}

// The counterpart of optionedSave, without a property list to hand over: the log copy is the only
// result, and the object is filled in place.
template <class Source>
std::unique_ptr<rtl::TStringList> optionedLoad(XPersistence& self, rtl::TObject* AObject, const XRunOptions& o,
                                               Source& ASource) {
  XReader r(ASource, runConfigOf(self));
  r.log = o.log;
  self.SetLog(o.log);
  r.onlog = [&self](const std::string& s) { self.dolog(s); };
  // Comes after the log flag and the callback, because applying the options already logs. It also
  // sets the decimal separator, which is why useDocumentNumbers is not called on this way.
  r.UseRunOptions(o);
  r.Read(AObject);
  return copyOf(self.logtext());
}

}  // namespace

// A number outside 0 to 2, such as 3 or -1, throws. The QE operations convert the mode while
// building the argument for Save or Load, so a bad mode stops them before a reader or writer
// exists, and the property list of the previous save is kept.
tXJMode ModeFromNumber(int32_t ANumber) {
  switch (ANumber) {
    case 0: return xjDef;
    case 1: return xjEx;
    case 2: return xjInc;
    default: throw std::invalid_argument("Mode " + std::to_string(ANumber) + " is none of 0, 1, 2");
  }
}

std::unique_ptr<rtl::TStringList> XPersistence::Save(rtl::TObject* AObject, const XRunOptions& AOptions,
                                                     std::string& ATarget) {
  return optionedSave(*this, Fproplist, AObject, AOptions, ATarget);
}

std::unique_ptr<rtl::TStringList> XPersistence::Save(rtl::TObject* AObject, const XRunOptions& AOptions,
                                                     std::ostream& AStream) {
  return optionedSave(*this, Fproplist, AObject, AOptions, AStream);
}

std::unique_ptr<rtl::TStringList> XPersistence::Load(rtl::TObject* AObject, const XRunOptions& AOptions,
                                                     std::string_view AText) {
  return optionedLoad(*this, AObject, AOptions, AText);
}

// Only the stream form needs the rewind; a text view is read from its beginning anyway.
std::unique_ptr<rtl::TStringList> XPersistence::Load(rtl::TObject* AObject, const XRunOptions& AOptions,
                                                     std::istream& AStream) {
  rewind(AStream);
  return optionedLoad(*this, AObject, AOptions, AStream);
}

namespace {

// Turns the positional arguments into named options. The four flags are all bool and stand side by
// side, so two swapped ones would still compile: keep the order the same here and in the callers.
// The designated initializers must follow the order in which XRunOptions declares its members.
XRunOptions optionsOf(int32_t amode, const XExcludePropertyListArray& aProps, bool aDoLog, bool adoLogOnlyEx,
                      bool adoEv, bool aExComps) {
  return {.mode = ModeFromNumber(amode),
          .props = aProps,
          .log = aDoLog,
          .logOnlyExcluded = adoLogOnlyEx,
          .logEvents = adoEv,
          .excludeComponents = aExComps};
}

}  // namespace

std::unique_ptr<rtl::TStringList> XPersistence::QESaveSettingsToStream(rtl::TObject* AObject, int32_t amode,
                                                                       const XExcludePropertyListArray& aProps,
                                                                       bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                       bool aExComps, std::string& ATarget) {
  return Save(AObject, optionsOf(amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps), ATarget);
}

std::unique_ptr<rtl::TStringList> XPersistence::QESaveSettingsToStream(rtl::TObject* AObject, int32_t amode,
                                                                       const XExcludePropertyListArray& aProps,
                                                                       bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                       bool aExComps, std::ostream& AStream) {
  return Save(AObject, optionsOf(amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps), AStream);
}

std::unique_ptr<rtl::TStringList> XPersistence::QELoadSettingsFromStream(rtl::TObject* AObject, int32_t amode,
                                                                         const XExcludePropertyListArray& aProps,
                                                                         bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                         bool aExComps, std::string_view AText) {
  return Load(AObject, optionsOf(amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps), AText);
}

std::unique_ptr<rtl::TStringList> XPersistence::QELoadSettingsFromStream(rtl::TObject* AObject, int32_t amode,
                                                                         const XExcludePropertyListArray& aProps,
                                                                         bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                         bool aExComps, std::istream& AStream) {
  return Load(AObject, optionsOf(amode, aProps, aDoLog, adoLogOnlyEx, adoEv, aExComps), AStream);
}

}  // namespace xjson
