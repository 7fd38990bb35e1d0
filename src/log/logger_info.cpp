// tLogTest: the information string (what the viewer's init command gets), incoming viewer
// commands, the device line and the viewer lookup.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "korvane/cloudlog/cloud_log.h"
#include "korvane/log/log_config.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/log_info.h"
#include "korvane/log/logger.h"
#include "korvane/rtl/files.h"
#include "korvane/rtl/platform.h"
#include "korvane/rtl/strutils.h"

namespace applog {

namespace {
std::mutex gInfoStrLock;  // the stored text is read by the broker worker (init command)

// What the privacy setting leaves out of the details: addresses and the user.
constexpr const char* kPersonal[] = {"DeviceMAC", "DeviceIP", "DeviceIPs", "DeviceUser"};

bool isPersonal(std::string_view name) {
  for (const char* p : kPersonal)
    if (name == p) return true;
  return false;
}
}  // namespace

std::string WithoutPersonalLines(const std::string& lines) {
  std::string r;
  size_t at = 0;
  while (at < lines.size()) {
    size_t end = lines.find('\n', at);
    end = end == std::string::npos ? lines.size() : end + 1;
    std::string_view line(lines.data() + at, end - at);
    if (!isPersonal(line.substr(0, line.find('=')))) r.append(line);
    at = end;
  }
  return r;
}

std::string WithoutPersonalMembers(const std::string& json) {
  try {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(json);
    for (const char* p : kPersonal) j.erase(p);
    return j.dump(-1, ' ', true);  // ASCII with \u escapes, as the object JSON is
  } catch (const std::exception&) {
    return {};  // never the untrimmed text
  }
}

void tLogTest::SetInfoStr(const std::string& value) {
  std::lock_guard lock(gInfoStrLock);
  fInfoStr = value;
}

std::string tLogTest::getInfoStr() {
  std::string result;
  {
    std::lock_guard lock(gInfoStrLock);
    result = fInfoStr;
  }
  if (result.empty()) {
    StartTimer("GetInfoIf");
    tLogInfo* info = logInfo();
    info->GetInfoIf();
    EndTimer("GetInfoIf");
    rtl::IPlatform& p = rtl::Platform();
    if (PrivateInfo()) {
      result += "!n=" + p.DeviceName() + "\r\n";
      result += "cpu=" + p.DeviceName() + "\r\n";
      result += WithoutPersonalLines(info->LinesText());
    } else {
      result += "!n=" + p.DeviceName() + " (" + p.UserName() + ")\r\n";
      result += "cpu=" + p.DeviceName() + "\r\n";
      result += "user=" + p.UserName() + "\r\n";
      result += "exe=" + rtl::ExePath() + "\r\n";
      result += info->LinesText();
    }
  }
  cloudlog::SetLoggerInfoStr(result);
  return result;
}

// Each command is echoed to the log first. Matching ignores case, so "INIT" answers like "init";
// "quit" and unknown commands get the echo only, and the reply argument stays untouched.
void tLogTest::qe5CmdIn(void*, const std::string& acmd, std::string&) {
  Send(rtl::Variant("CommandIn " + acmd), xNormal);
  std::string lower = rtl::LowerCase(acmd);
  if (lower == "quit") return;
  if (lower == "init") Send(rtl::Variant(getInfoStr()), xNormal);
}

std::string tLogTest::NewInfo() {
  try {
    tLogInfo* info = logInfo();
    info->GetInfo();
    Send(rtl::Variant(PrivateInfo() ? WithoutPersonalMembers(info->JsonText()) : info->JsonText()), xNormal);
  } catch (const std::exception& e) {
    error(rtl::Variant(std::string(e.what())), xError);
  }
  return std::string();
}

// ---- the device ------------------------------------------------------------------------

std::string tLogTest::GetDeviceInfo() {
  rtl::IPlatform& p = rtl::Platform();
  return "Ver: " + AppVer() + " " + p.UserName() + " " + p.DeviceSummary();
}

void tLogTest::SendDeviceInfo() {
  // Send tests the switch as well; testing here saves asking the platform when the logger is off.
  if (Enabled()) Send(rtl::Variant(GetDeviceInfo()), xNormal);
}

// Upper case, to match the way the default names in Dev are written.
std::string tLogTest::cpu() const { return rtl::UpperCase(rtl::Platform().DeviceName()); }

bool tLogTest::isDev() const { return Dev->IndexOf(cpu()) >= 0; }

// Either location is enough, and the message box appears only when both are missing.
void tLogTest::RunClient() {
  // The viewer is only looked for, never started.
  if (rtl::FileExists(rtl::ExeFolder() + "/vrid")) return;
  if (rtl::FileExists("/opt/vrid/vrid")) return;
  rtl::Platform().MessageBox("Cannot find client");
}

}  // namespace applog
