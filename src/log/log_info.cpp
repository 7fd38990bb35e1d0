#include "log/log_info.h"

#include "rtl/rtti.h"

namespace applog {

RTTI_CLASS(tLogInfo, rtl::TObject, "liblogtest", [](auto&) {})

tLogInfo::tLogInfo() = default;
tLogInfo::~tLogInfo() = default;

// Gathering arrives with the device information; until then there is nothing to gather.
void tLogInfo::GetInfo() {
  ParseError.clear();
  SL().Clear();
  Fgotinfo = true;
}

void tLogInfo::GetInfoIf() {
  if (!Fgotinfo) GetInfo();
}

rtl::TStringList& tLogInfo::SL() {
  if (!FSL) FSL = std::make_unique<rtl::TStringList>();
  return *FSL;
}

}  // namespace applog
