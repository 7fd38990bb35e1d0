#pragma once
// Device and application information behind the logger's information string.
#include <memory>
#include <string>

#include "rtl/object.h"
#include "rtl/strings.h"

namespace applog {

class tLogInfo : public rtl::TObject {
  RTTI_DECLARE(tLogInfo)

  tLogInfo();
  ~tLogInfo() override;

  // Gathers every fact now into Json and SL.
  void GetInfo();
  // GetInfo unless it has already succeeded.
  void GetInfoIf();
  bool gotinfo() const { return Fgotinfo; }
  // name=value lines of the last GetInfo; made on first use.
  rtl::TStringList& SL();

  std::string Json;
  std::string ParseError;

 private:
  bool Fgotinfo = false;
  std::unique_ptr<rtl::TStringList> FSL;
};

}  // namespace applog
