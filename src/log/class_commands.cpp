/*
 * Answers two class-logger commands: one lists each registered logger with its switch and level,
 * the other changes one logger and then returns the same list. AnswerClassCommand picks the branch
 * by command number and returns false, leaving the reply alone, for a number it does not know. A
 * change runs through ApplySetting, which tests the request completely before it calls
 * SetClassSetting. Refusals travel back as a JSON object with an "error" text, so the return value
 * is still true.
 */
#include "korvane/log/class_commands.h"

#include <nlohmann/json.hpp>

#include <string>

#include "korvane/cloudlog/log_records.h"
#include "korvane/log/log_config.h"
#include "korvane/log/log_registry.h"

namespace applog {

namespace {

using nlohmann::json;

cloudlog::TBytes Bytes(const std::string& s) { return cloudlog::TBytes(s.begin(), s.end()); }

std::string ListText() {
  json classes = json::array();
  for (const TClassSetting& s : ClassSettings())
    classes.push_back({{"class", s.Class}, {"on", s.Enabled}, {"level", LevelName(s.WireLevel)}});
  // The replace handler matters: by default dump throws on bytes that are not UTF-8, and a class
  // name could hold such bytes.
  return json{{"classes", std::move(classes)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string ErrorText(const std::string& why) { return json{{"error", why}}.dump(-1, ' ', false, json::error_handler_t::replace); }

// Takes {"class", "on", "level", "save"}; the reason in `why` when the setting is refused.
bool ApplySetting(const cloudlog::TBytes& args, std::string& why) {
  if (args.size() > MaxClassCommandBytes) {
    why = "the setting is over " + std::to_string(MaxClassCommandBytes) + " bytes";
    return false;
  }
  // The parser keeps its own stack (no recursion on the text); a text that is no JSON is
  // refused, not thrown.
  json o = json::parse(args.begin(), args.end(), nullptr, false);
  if (o.is_discarded() || !o.is_object()) {
    why = "the setting is not a JSON object";
    return false;
  }
  auto name = o.find("class");
  // The order of the tests counts: get_ref may be called only once the value is known to be a
  // string.
  if (name == o.end() || !name->is_string() || name->get_ref<const std::string&>().empty() ||
      name->get_ref<const std::string&>().size() > MaxClassNameBytes) {
    why = "\"class\" must name a class (at most " + std::to_string(MaxClassNameBytes) + " bytes)";
    return false;
  }
  const std::string& cls = name->get_ref<const std::string&>();
  // These start from the logger's present values, so a request without "on" or "level" leaves that
  // part as it was.
  bool on = true;
  int32_t level = 0;
  bool known = false;
  for (const TClassSetting& s : ClassSettings()) {
    if (s.Class == cls) {
      on = s.Enabled;
      level = s.WireLevel;
      known = true;
    }
  }
  if (!known) {
    why = "no class logger named " + cls;
    return false;
  }
  if (auto v = o.find("on"); v != o.end()) {
    if (!v->is_boolean()) {
      why = "\"on\" must be true or false";
      return false;
    }
    on = v->get<bool>();
  }
  if (auto v = o.find("level"); v != o.end()) {
    if (!v->is_string() || !WireLevelOfName(v->get_ref<const std::string&>(), level)) {
      why = "\"level\" must be debug, info, warn or error";
      return false;
    }
  }
  bool save = false;
  // A "save" that is not a boolean counts as false and is not refused, unlike "on".
  if (auto v = o.find("save"); v != o.end()) save = v->is_boolean() && v->get<bool>();
  // By the time this returns false the new setting is already in force; only the write to disk
  // failed.
  if (!SetClassSetting(cls, on, level, save)) {
    why = "set, but the configuration file could not be written";
    return false;
  }
  return true;
}

}  // namespace

bool AnswerClassCommand(int32_t command, const cloudlog::TBytes& args, cloudlog::TBytes& reply) {
  if (command == cloudlog::LOG_FORMAT_CLASS_LOGGERS) {
    reply = Bytes(ListText());
    return true;
  }
  if (command != cloudlog::LOG_FORMAT_SET_CLASS_LOGGER) return false;
  std::string why;
  reply = Bytes(ApplySetting(args, why) ? ListText() : ErrorText(why));
  return true;
}

}  // namespace applog
