#pragma once
// Device and application information behind the logger's information string. Every fact is
// a published property computed when it is read; GetInfo reads them all at once (through
// xj) into a JSON text and name=value lines, and keeps the outcome. Numbers in the facts
// are written with "." whatever the process's format settings say.
//
// Threading: GetInfo may run on several threads at once (the broker's worker answers the
// viewer while the main thread sends): it gathers on an object of its own without a lock
// and stores the outcome under one. Another thread that may gather at the same time reads
// the outcome through JsonText and LinesText, which copy it under that lock.
//
// Ownership: the process-wide object is the library's (logInfo()). Failure: gathering
// catches what the facts raise and keeps its message (ParseError); GetInfo does not throw.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvane/rtl/object.h"
#include "korvane/rtl/platform.h"
#include "korvane/rtl/strings.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace applog {

// The system-information components the facts come from. Each holds what its last refresh
// found; the lists are empty until then.
struct TSysNetwork {
  std::vector<std::string> IPAddresses;
  std::vector<std::string> MACAddresses;
  std::string LoggedUser;
  void Refresh();
};
struct TSysOS {
  std::string OSName, OSEdition, Version;
  void Refresh();
};
struct TSysBios {
  std::string SystemManufacturer, SystemModel, MainBoardModel;
  void Refresh();
};

class tLogInfo : public rtl::TObject {
  RTTI_DECLARE(tLogInfo)

  // Makes the three components; gathers nothing yet.
  tLogInfo();
  ~tLogInfo() override;

  // Gathers everything now into Json and SL. Never throws: a failure is kept in ParseError.
  void GetInfo();
  // GetInfo unless it has already succeeded.
  void GetInfoIf();
  bool gotinfo() const;
  // The last display flagged primary; an empty record when there is none.
  rtl::TDisplay GetPrimaryDisplay() const;
  // The network component's current address list (not refreshed).
  std::unique_ptr<rtl::TStringList> IPsAsList() const;
  // name=value lines of the last GetInfo; made on first use.
  rtl::TStringList& SL();
  // Copies of Json and of SL's text, safe while another thread gathers.
  std::string JsonText() const;
  std::string LinesText() const;

  // ---- the facts, read live
  std::string DeviceID() const { return {}; }
  std::string DeviceHostName() const;
  std::string DeviceMAC() const;
  std::string DeviceName() const;
  std::string DeviceOS() const { return "Linux"; }
  std::string DeviceOSVersion() const;
  std::string DevPlatform() const { return "Qt"; }
  std::string DeviceIP() const;
  std::string DeviceIPs() const;
  std::string DeviceBattery() const { return {}; }
  std::string DeviceModel() const;
  std::string DeviceVendor() const;
  std::string DeviceUser() const;
  std::string AppName() const;
  std::string AppEXE() const;
  std::string AppVer() const;
  int32_t DeviceScreenCount() const;
  std::string DeviceScreenSize() const;
  std::string DeviceScale() const;
  int32_t DeviceWidth() const;
  int32_t DeviceHeight() const;

  std::unique_ptr<TSysNetwork> SysNetwork;
  std::unique_ptr<TSysOS> SysOS;
  std::unique_ptr<TSysBios> SysBios;
  std::string Json;
  std::string ParseError;

 private:
  // Reads the facts into this object's own members; GetInfo runs it on a fresh object.
  void Gather();

  mutable std::mutex FLock;  // guards the outcome: Json, ParseError, SL, Fgotinfo, the components
  bool Fgotinfo = false;
  std::unique_ptr<rtl::TStringList> FSL;
};

// Network address helpers; every list returned is new and belongs to the caller.
class tnw : public rtl::TObject {
  RTTI_DECLARE(tnw)

  static std::string GetHostName();
  // The local addresses without empty ones, "127.0.0.1" and "0.0.0.0"; with adot0 each as
  // its network (fourth part "0"). Duplicates stay.
  static std::unique_ptr<rtl::TStringList> getips(bool adot0);
  // Every local address, IPv4 and IPv6 alike.
  static std::unique_ptr<rtl::TStringList> GetIPNew();
  // The fourth dot-separated part replaced by "0" / removed with its dot. Text with fewer
  // than four parts (an IPv6 address) comes back unchanged.
  static std::string dot0(const std::string& aip);
  static std::string ChopLast(const std::string& aip);
  // The last two characters are ".0".
  static bool IsRange(const std::string& aip);
  // The 254 host addresses base.1 .. base.254 of the network.
  static std::unique_ptr<rtl::TStringList> GetRange(const std::string& arange);
  // Appends the local addresses, each network expanded to its hosts.
  static void GetAll(bool adot0, rtl::TStringList& alist);
};

}  // namespace applog

#pragma GCC visibility pop
