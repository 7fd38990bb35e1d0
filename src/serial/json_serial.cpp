#include "korvane/serial/json_serial.h"

#include <algorithm>
#include <vector>

#include "korvane/rtl/class_log.h"
#include "korvane/rtl/files.h"
#include "korvane/rtl/rtti.h"
#include "http_get.h"
#include "korvane/serial/json_whitespace.h"
#include "korvane/serial/text_files.h"

namespace serial {

RTTI_CLASS(TJSerial, rtl::TPersistent, "x.serial", [](auto& c) {
  c.published("WebRoot", &TJSerial::WebRoot, &TJSerial::SetWebRoot)
      .published("UseWebLoad", &TJSerial::UseWebLoad, &TJSerial::SetUseWebLoad)
      .creatable();
})

TJSerial::TJSerial() = default;
TJSerial::~TJSerial() = default;

std::unique_ptr<TJsonSerializer> TJSerial::GetSz(tSerializeroptions* aso) const {
  rtl::TMemberVisibility level = soLevel;
  // Options given by the caller decide the visibility level by their own flag, and soLevel applies
  // only without them.
  if (aso) level = aso->fLevelpublic ? rtl::TMemberVisibility::mvPublic : rtl::TMemberVisibility::mvPublished;
  auto sz = std::make_unique<TJsonSerializer>(level, true);
  // The serializer keeps just the pointer, so the options must outlive it.
  sz->SetOptions(aso ? aso : so);
  return sz;
}

// Removes every double quote, not only an enclosing pair: "a"b" becomes ab.
std::string TJSerial::Clean(const std::string& s) {
  std::string r = s;
  r.erase(std::remove(r.begin(), r.end(), '"'), r.end());
  return r;
}

std::unique_ptr<tSerializeroptions> TJSerial::makeso(rtl::TObject* aobject) {
  auto o = std::make_unique<tSerializeroptions>();
  o->faObject = aobject;
  return o;
}

std::string TJSerial::GetJS(const rtl::TObject* aobject, tSerializeroptions* aSerialOptions) {
  try {
    return GetSz(aSerialOptions)->SerializeIndented(aobject);
  } catch (...) {  // GetJS and GetJSRaw answer a failure with empty text, whatever it was
    return {};
  }
}

std::string TJSerial::GetJSRaw(const rtl::TObject* aobject, tSerializeroptions* aSerialOptions) {
  try {
    return GetSz(aSerialOptions)->Serialize(aobject);
  } catch (...) {  // GetJS and GetJSRaw answer a failure with empty text, whatever it was
    return {};
  }
}

std::string TJSerial::LoadJSFile(const std::string& fn) {
  std::string text;
  // A read error gives the same empty string as an empty file, and Loadobject reports both as a
  // failed load.
  if (StringFromFile(text, fn) != 0) return {};
  return RemoveJsonWhitespace(text);
}

std::string TJSerial::Loadobject(rtl::TObject* aobject, const std::string& fn,
                                 tSerializeroptions* aSerialOptions) {
  std::string J = LoadJSFile(fn);
  if (J.empty()) {
    vrid().error("Could not load", rtl::Variant(fn), rtl::xError);
    return {};
  }
  // Text that cannot be parsed or does not fit the object raises ESerialError here; only a failed
  // load returns an empty string.
  GetSz(aSerialOptions)->Populate(J, aobject);
  return J;
}

std::string TJSerial::LoadobjectJS(rtl::TObject* aobject, const std::string& J,
                                   tSerializeroptions* aSerialOptions) {
  // Empty text leaves the object as it is and is not treated as an error.
  if (J.empty()) return {};
  std::string text = RemoveJsonWhitespace(J);
  GetSz(aSerialOptions)->Populate(text, aobject);
  return text;
}

bool TJSerial::SaveObject(const rtl::TObject* aobject, const std::string& fn,
                          tSerializeroptions* aSerialOptions) {
  // The text is complete before the file is written, so an exception while serializing leaves an
  // existing file untouched.
  std::string text = GetSz(aSerialOptions)->Serialize(aobject);
  return StringtoFile(text, fn) == 0;
}

bool TJSerial::SaveObjectGetJS(const rtl::TObject* aobject, const std::string& fn, std::string& aJS,
                               tSerializeroptions* aSerialOptions) {
  // Filled before the file is written, so the caller has the text even when the result is false.
  aJS = GetSz(aSerialOptions)->SerializeIndented(aobject);
  return StringtoFile(aJS, fn) == 0;
}

bool TJSerial::downloadfile(const std::string& aURL, const std::string& afn) {
  try {
    THttpResponse r = HttpGet(aURL);
    if (r.status != 200) {
      vrid().error("Failed to download " + aURL, rtl::xError);
      return false;
    }
    rtl::WriteBinaryFile(afn, std::vector<uint8_t>(r.body.begin(), r.body.end()));
    vrid().Send("Downloaded " + aURL, rtl::xNormal);
    return true;
  } catch (const std::exception& e) {
    try {
      vrid().Send("Error downloading " + std::string(e.what()), rtl::xNormal);
    } catch (...) {  // downloadfile never throws, not even from its error line
    }
    return false;
  }
}

TJSerial& GSZ() {
  static auto* instance = new TJSerial;  // never released: the logger may save until the end
  return *instance;
}

}  // namespace serial
