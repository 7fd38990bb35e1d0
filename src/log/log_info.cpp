/*
 * Collects facts about the device, the user and the application, and offers them as JSON text and
 * as name=value lines. GetInfo fills a temporary object first: its components are refreshed, the
 * object is turned into JSON, and the JSON is split into lines. Only then are the results moved
 * into the shared object under its lock, so readers wait for the exchange and not for the
 * gathering. The tnw functions at the end work on local addresses and can expand them into ranges
 * of 254 hosts.
 */
#include "korvane/log/log_info.h"

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "korvane/json/xj_ops.h"
#include "korvane/rtl/files.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"

namespace applog {

// The published names are registered with getters only. The getters below work a value out when
// asked, from the last refreshed components or straight from the system.
RTTI_CLASS(tLogInfo, rtl::TObject, "liblogtest", [](auto& c) {
  c.published("DeviceID", &tLogInfo::DeviceID)
      .published("DeviceHostName", &tLogInfo::DeviceHostName)
      .published("DeviceMAC", &tLogInfo::DeviceMAC)
      .published("DeviceName", &tLogInfo::DeviceName)
      .published("DeviceOS", &tLogInfo::DeviceOS)
      .published("DeviceOSVersion", &tLogInfo::DeviceOSVersion)
      .published("DevPlatform", &tLogInfo::DevPlatform)
      .published("DeviceIP", &tLogInfo::DeviceIP)
      .published("DeviceIPs", &tLogInfo::DeviceIPs)
      .published("DeviceBattery", &tLogInfo::DeviceBattery)
      .published("DeviceModel", &tLogInfo::DeviceModel)
      .published("DeviceVendor", &tLogInfo::DeviceVendor)
      .published("DeviceUser", &tLogInfo::DeviceUser)
      .published("AppName", &tLogInfo::AppName)
      .published("AppEXE", &tLogInfo::AppEXE)
      .published("AppVer", &tLogInfo::AppVer)
      .published("DeviceScreenCount", &tLogInfo::DeviceScreenCount)
      .published("DeviceScreenSize", &tLogInfo::DeviceScreenSize)
      .published("DeviceScale", &tLogInfo::DeviceScale)
      .published("DeviceWidth", &tLogInfo::DeviceWidth)
      .published("DeviceHeight", &tLogInfo::DeviceHeight)
      .property("gotinfo", &tLogInfo::gotinfo, nullptr, rtl::TMemberVisibility::mvPublic)
      .field("Fgotinfo", &tLogInfo::Fgotinfo)
      .field("Json", &tLogInfo::Json, rtl::TMemberVisibility::mvPublic)
      .field("ParseError", &tLogInfo::ParseError, rtl::TMemberVisibility::mvPublic);
})
RTTI_CLASS(tnw, rtl::TObject, "liblogtest", [](auto&) {})

// ---- the components ----------------------------------------------------------------------

void TSysNetwork::Refresh() {
  rtl::IPlatform& p = rtl::Platform();
  IPAddresses = p.LocalAddresses();
  MACAddresses = p.MacAddresses();
  LoggedUser = p.UserName();
}

void TSysOS::Refresh() {
  rtl::IPlatform& p = rtl::Platform();
  OSName = p.OSName();
  OSEdition = p.OSEdition();
  Version = p.OSVersion();
}

void TSysBios::Refresh() {
  rtl::IPlatform& p = rtl::Platform();
  SystemManufacturer = p.Vendor();
  SystemModel = p.Model();
  MainBoardModel = p.Mainboard();
}

namespace {

std::unique_ptr<rtl::TStringList> toList(const std::vector<std::string>& items) {
  auto list = std::make_unique<rtl::TStringList>();
  for (const auto& s : items) list->Add(s);
  return list;
}

// The first entry, or the message of the error that asking for it raises.
std::string firstOrError(const std::vector<std::string>& list) {
  try {
    return toList(list)->Get(0);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Argument 0 of the command line.
std::string commandName() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg0;
  // Linux separates the arguments in this file with zero bytes, so a path with spaces stays whole.
  // If the file cannot be opened, the result is empty.
  std::getline(in, arg0, '\0');
  return arg0;
}

}  // namespace

// ---- tLogInfo ----------------------------------------------------------------------------

tLogInfo::tLogInfo()
    : SysNetwork(std::make_unique<TSysNetwork>()),
      SysOS(std::make_unique<TSysOS>()),
      SysBios(std::make_unique<TSysBios>()) {}

tLogInfo::~tLogInfo() = default;

void tLogInfo::Gather() {
  try {
    // The three refreshes must come before the JSON is made, because getters such as DeviceIP and
    // DeviceModel read the components.
    SysBios->Refresh();
    SysNetwork->Refresh();
    SysOS->Refresh();
    Json = xjson::xj(this);
    rtl::TStringList& sl = SL();
    // The ordered type keeps the members in the order of the text, and so the lines too. A parse
    // error leaves Json filled, no lines added and the flag unset.
    auto j = nlohmann::ordered_json::parse(Json);
    for (const auto& [name, value] : j.items()) {
      // Text is taken without its JSON quoting and other values as JSON: a member DeviceWidth of
      // 1920 becomes DeviceWidth=1920.
      std::string line = name + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
      // Removes quotes inside a value as well, including those that dump puts around nested text.
      std::erase(line, '"');
      sl.Add(line);
    }
    Fgotinfo = true;
  } catch (const std::exception& e) {
    ParseError = e.what();
  }
}

void tLogInfo::GetInfo() {
  // The facts take file reads and system calls: no lock is held while they are gathered.
  tLogInfo fresh;
  fresh.Gather();
  // Declared after fresh, so it is released first; the old components and texts, now in fresh, are
  // destroyed without the lock.
  std::lock_guard lock(FLock);
  SysBios.swap(fresh.SysBios);
  SysNetwork.swap(fresh.SysNetwork);
  SysOS.swap(fresh.SysOS);
  Json.swap(fresh.Json);
  // Swapped after a failure and after a success alike, so a good run also clears the message of an
  // earlier bad one.
  ParseError.swap(fresh.ParseError);
  // The list itself stays: a caller may hold it.
  rtl::TStringList& sl = SL();
  sl.Clear();
  sl.AddStrings(fresh.SL());
  // Stays true once any run has succeeded, even if a later one fails and replaces the JSON and the
  // lines.
  Fgotinfo = Fgotinfo || fresh.Fgotinfo;
}

void tLogInfo::GetInfoIf() {
  // A failed run leaves the flag as it was, so until one succeeds each call gathers again.
  if (!gotinfo()) GetInfo();
}

bool tLogInfo::gotinfo() const {
  std::lock_guard lock(FLock);
  return Fgotinfo;
}

rtl::TStringList& tLogInfo::SL() {
  // Takes no lock here, since GetInfo calls this while it holds FLock.
  if (!FSL) FSL = std::make_unique<rtl::TStringList>();
  return *FSL;
}

std::string tLogInfo::JsonText() const {
  std::lock_guard lock(FLock);
  // The copy is made under the lock, so the caller's text is not touched by a later GetInfo.
  return Json;
}

std::string tLogInfo::LinesText() const {
  std::lock_guard lock(FLock);
  // Before the list exists this gives empty text and does not create it.
  return FSL ? FSL->Text() : std::string();
}

rtl::TDisplay tLogInfo::GetPrimaryDisplay() const {
  // Zeroed, so with no primary display the size, scale, width and height come out as 0. If several
  // are marked primary, the last one wins.
  rtl::TDisplay primary{};
  for (const rtl::TDisplay& d : rtl::Platform().Displays())
    if (d.primary) primary = d;
  return primary;
}

std::unique_ptr<rtl::TStringList> tLogInfo::IPsAsList() const { return toList(SysNetwork->IPAddresses); }

std::string tLogInfo::DeviceHostName() const { return tnw::GetHostName(); }
std::string tLogInfo::DeviceMAC() const { return firstOrError(SysNetwork->MACAddresses); }
std::string tLogInfo::DeviceName() const { return rtl::Platform().DeviceName(); }
std::string tLogInfo::DeviceOSVersion() const {
  return SysOS->OSName + " - " + SysOS->OSEdition + " - " + SysOS->Version;
}
std::string tLogInfo::DeviceIP() const { return firstOrError(SysNetwork->IPAddresses); }
std::string tLogInfo::DeviceIPs() const { return IPsAsList()->CommaText(); }
std::string tLogInfo::DeviceModel() const { return SysBios->SystemModel + " - " + SysBios->MainBoardModel; }
std::string tLogInfo::DeviceVendor() const { return SysBios->SystemManufacturer; }
std::string tLogInfo::DeviceUser() const { return SysNetwork->LoggedUser; }
std::string tLogInfo::AppName() const { return rtl::ChangeFileExt(rtl::ExtractFileName(rtl::ExePath()), ""); }
// Uses the name the program was started with, while AppName uses the executable's path; the two
// can differ, for example when started through a symbolic link.
std::string tLogInfo::AppEXE() const { return rtl::ExtractFileName(commandName()); }
std::string tLogInfo::AppVer() const {
  rtl::IPlatform& p = rtl::Platform();
  return p.PackageBuild() + " - " + p.PackageVersion();
}
int32_t tLogInfo::DeviceScreenCount() const { return static_cast<int32_t>(rtl::Platform().Displays().size()); }
std::string tLogInfo::DeviceScreenSize() const {
  rtl::TDisplay d = GetPrimaryDisplay();
  // Fixed format settings keep the text independent of the user's locale; a display of 1920 by
  // 1080 gives 1920x1080.
  const rtl::TFormatSettings& dot = rtl::InvariantFormatSettings();
  return rtl::FloatToStr(d.width, dot) + "x" + rtl::FloatToStr(d.height, dot);
}
std::string tLogInfo::DeviceScale() const {
  return rtl::FloatToStr(GetPrimaryDisplay().scale, rtl::InvariantFormatSettings());
}
int32_t tLogInfo::DeviceWidth() const { return static_cast<int32_t>(GetPrimaryDisplay().width); }
int32_t tLogInfo::DeviceHeight() const { return static_cast<int32_t>(GetPrimaryDisplay().height); }

// ---- tnw ---------------------------------------------------------------------------------

namespace {

std::string joinDots(const std::vector<std::string>& parts) {
  std::string r;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) r += '.';
    r += parts[i];
  }
  return r;
}

}  // namespace

std::string tnw::GetHostName() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the last byte stays zero and the name is
  // terminated even if it was cut short.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::unique_ptr<rtl::TStringList> tnw::GetIPNew() { return toList(rtl::Platform().LocalAddresses()); }

std::unique_ptr<rtl::TStringList> tnw::getips(bool adot0) {
  auto list = std::make_unique<rtl::TStringList>();
  for (const auto& ip : rtl::Platform().LocalAddresses()) {
    // Compares whole texts, so just these two addresses and empty entries are left out.
    if (ip.empty() || ip == "127.0.0.1" || ip == "0.0.0.0") continue;
    // Two addresses that differ only in the last part give the same text twice when adot0 is set;
    // duplicates are kept.
    list->Add(adot0 ? dot0(ip) : ip);
  }
  return list;
}

std::string tnw::dot0(const std::string& aip) {
  std::vector<std::string> parts = rtl::SplitString(aip, ".");
  if (parts.size() < 4) return aip;
  parts[3] = "0";
  return joinDots(parts);
}

std::string tnw::ChopLast(const std::string& aip) {
  std::vector<std::string> parts = rtl::SplitString(aip, ".");
  if (parts.size() < 4) return aip;
  parts.erase(parts.begin() + 3);
  return joinDots(parts);
}

bool tnw::IsRange(const std::string& aip) { return aip.size() >= 2 && aip.compare(aip.size() - 2, 2, ".0") == 0; }

std::unique_ptr<rtl::TStringList> tnw::GetRange(const std::string& arange) {
  auto list = std::make_unique<rtl::TStringList>();
  std::string base = ChopLast(arange);
  for (int n = 1; n <= 254; ++n) list->Add(base + "." + std::to_string(n));
  return list;
}

void tnw::GetAll(bool adot0, rtl::TStringList& alist) {
  auto ips = getips(adot0);
  for (int i = 0; i < ips->Count(); ++i) {
    const std::string& ip = ips->Get(i);
    // With adot0 set, each four-part address arrives here ending in .0 and adds 254 entries;
    // otherwise an address is added as it is unless it ends that way itself. Entries already in
    // alist are kept.
    if (IsRange(ip)) alist.AddStrings(*GetRange(ip));
    else alist.Add(ip);
  }
}

}  // namespace applog
