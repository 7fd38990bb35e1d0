#pragma once
// Where the per-class configuration file is looked for, how it is re-read while the program
// runs, and the calls that list and set the class loggers' switches and levels.
//
// Places, first found wins: $KORVANE_CONFIG_DIR/vrid/vrid.json when that variable is set
// (then nothing else is looked at); else <executable folder>/vrid/vrid.json; else
// $XDG_CONFIG_HOME/korvane/vrid.json, or ~/.config/korvane/vrid.json without XDG_CONFIG_HOME.
// With no file anywhere the file is expected beside the executable when that folder can be
// made and written, else in the per-user place.
//
// Reload: a thread of its own compares the file's stamp (place, inode, size, modification
// time) every interval (1 s unless set) and re-reads it when it changed. The file is read
// and parsed with no lock held; only applying the result takes the configuration's lock.
// A file that does not parse keeps the last good settings and is reported once per change,
// on standard error and as a Warning record of class tLogCFG naming the file, the line and
// the reason.
//
// Threading: every call here may be made from any thread. Failure: nothing here throws.
// Ownership: the reload thread and the settings are the library's, until the process ends.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#pragma GCC visibility push(default)  // what a shared build exports

namespace applog {

class tLogCFG;

// The inputs of the lookup, so it can be tried without touching the environment.
struct TConfigPlaces {
  std::string ConfigDir;      // KORVANE_CONFIG_DIR, empty when unset
  std::string ExeFolder;      // the running executable's folder
  std::string XdgConfigHome;  // XDG_CONFIG_HOME, empty when unset
  std::string Home;           // HOME, empty when unset

  static TConfigPlaces FromEnvironment();
};

// The places in the order they are looked at.
std::vector<std::string> ConfigFileCandidates(const TConfigPlaces& places);
// The first candidate that exists; with none, where a new file would go (see above).
std::string FindConfigFile(const TConfigPlaces& places);

// Why a configuration text was not taken: line 0 when no line can be named.
struct TConfigFault {
  int Line = 0;
  std::string Reason;
};
// Checks a configuration text as the loader will read it: JSON, "classes" an array of
// objects with a text "OwnerClass" named once, a true/false "enable", a known "level".
// True when the text can be taken; else `fault` says why.
bool CheckConfigText(const std::string& text, TConfigFault& fault);

// Compares the file's stamp with the last one seen and re-reads it when it changed (also
// when another place now holds the file). True when settings were taken from the file.
bool CheckConfigNow();
// The interval of the watching thread; zero stops it, a later non-zero value starts it again.
void SetConfigCheckInterval(std::chrono::milliseconds interval);
// Called by the registry after the first load: reports a file that did not load, remembers
// the stamp, and starts the watching thread.
void NoteConfigLoaded(tLogCFG& cfg);

// One class logger as the viewer lists it.
struct TClassSetting {
  std::string Class;
  bool Enabled = true;
  int32_t WireLevel = 0;  // the lowest wire level it sends (LevelName gives the name)
};
// Every registered class logger, in registration order.
std::vector<TClassSetting> ClassSettings();
// Sets a class's switch and lowest wire level at once (the class's logger is made when it
// does not exist yet). With `writeBack` the configuration file is written too; the result
// is false only when that write failed.
bool SetClassSetting(const std::string& name, bool on, int32_t wireLevel, bool writeBack = false);

// The privacy setting of the information string (tLogCFG::PrivateInfo): when on, Init, the
// viewer's init command and the messaging client's "mkinit" carry no MAC address, IP
// address, user name or executable path.
void SetPrivateInfo(bool on);
bool PrivateInfo();
// The details' name=value lines without DeviceMAC, DeviceIP, DeviceIPs and DeviceUser.
std::string WithoutPersonalLines(const std::string& lines);
// The details' JSON object without those members; empty text when it does not parse.
std::string WithoutPersonalMembers(const std::string& json);

}  // namespace applog

#pragma GCC visibility pop
