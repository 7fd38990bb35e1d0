#pragma once
// TJSerial: object-to-text, text-to-object, file and download operations over the JSON
// serializer with the code base's options. The logger's configuration file goes through it.
//
// Ownership: options passed in stay with the caller; each call makes and frees its own
// serializer. Threading: any thread, as long as one options object is not shared by overlapping
// calls. Failure: GetJS and GetJSRaw give empty text; Loadobject, LoadobjectJS and the saves
// let ESerialError (with the property path at fault) reach the caller; SaveObject reports a
// failed write as false after one logged line; downloadfile never throws.
#include <memory>
#include <string>

#include "korvane/rtl/persistent.h"
#include "korvane/serial/json_serializer.h"
#include "korvane/serial/serializer_options.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace serial {

class TJSerial : public rtl::TPersistent {
  RTTI_DECLARE(TJSerial)

  TJSerial();
  ~TJSerial() override;

  // A serializer for one operation: the public level when aso asks for it, the published
  // level when aso is given without, soLevel without aso; options aso, else so, else the
  // serializer's own defaults.
  std::unique_ptr<TJsonSerializer> GetSz(tSerializeroptions* aso) const;

  // s without any double quote.
  static std::string Clean(const std::string& s);
  // New options with default values for aobject; the caller owns them.
  static std::unique_ptr<tSerializeroptions> makeso(rtl::TObject* aobject);

  // Indented / compact JSON text of the object; empty text when the serializer fails.
  std::string GetJS(const rtl::TObject* aobject, tSerializeroptions* aSerialOptions = nullptr);
  std::string GetJSRaw(const rtl::TObject* aobject, tSerializeroptions* aSerialOptions = nullptr);

  // The file's text with the white space outside strings removed; empty when there is no
  // such file.
  std::string LoadJSFile(const std::string& fn);
  // Reads the file into the object and returns its text without white space. A missing or
  // empty file logs "Could not load" and gives empty text; serializer errors reach the
  // caller (ESerialError).
  std::string Loadobject(rtl::TObject* aobject, const std::string& fn, tSerializeroptions* aSerialOptions);
  // The same from text; empty text does nothing.
  std::string LoadobjectJS(rtl::TObject* aobject, const std::string& J, tSerializeroptions* aSerialOptions);
  // Writes the compact text of the object to the file; false when writing failed.
  bool SaveObject(const rtl::TObject* aobject, const std::string& fn, tSerializeroptions* aSerialOptions);
  // Writes the indented text, which is also handed back in aJS.
  bool SaveObjectGetJS(const rtl::TObject* aobject, const std::string& fn, std::string& aJS,
                       tSerializeroptions* aSerialOptions);
  // GETs the URL and saves the body to afn when the status is 200. Never throws.
  bool downloadfile(const std::string& aURL, const std::string& afn);

  const std::string& WebRoot() const { return fwebroot; }
  void SetWebRoot(const std::string& value) { fwebroot = value; }
  bool UseWebLoad() const { return fUseWebLoad; }
  void SetUseWebLoad(bool value) { fUseWebLoad = value; }

  rtl::TMemberVisibility soLevel = rtl::TMemberVisibility::mvPublished;
  tSerializeroptions* so = nullptr;  // not owned

 private:
  std::string fwebroot;
  bool fUseWebLoad = false;
};

// The process-wide instance, made on first use and kept until the process ends.
TJSerial& GSZ();

}  // namespace serial

#pragma GCC visibility pop
