// The record of what both JSON dialects do today: every save (persistence in each mode,
// with its log and path list; the serializer with its options) and every load (the fuzz
// corpora and the saves read back) over the test objects and the benchmark documents,
// compared with the files under golden/. Run with --regenerate to write the files anew
// after a change that is meant to alter output; review the diff before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "json_test_support.h"
#include "korvane/rtl/files.h"
#include "korvane/serial/json_serial.h"
#include "korvane/serial/serializer_options.h"
#include "persistence_model.h"

namespace ptest {

namespace {

namespace fs = std::filesystem;

// One property each of text, integer, double and boolean type, so a row puts four kinds of value
// into every save.
class TGoldenRow : public rtl::TObject {
  RTTI_DECLARE(TGoldenRow)
  std::string Name;
  int32_t Id = 0;
  double Score = 0;
  bool Active = false;
};
RTTI_CLASS(TGoldenRow, rtl::TObject, "x.golden", [](auto& c) {
  c.published("Name", &TGoldenRow::Name)
      .published("Id", &TGoldenRow::Id)
      .published("Score", &TGoldenRow::Score)
      .published("Active", &TGoldenRow::Active)
      .creatable();
})

// The serializer benchmark's table, a few rows of it.
class TGoldenTable : public rtl::TObject {
  RTTI_DECLARE(TGoldenTable)
  std::string Title = "rows";
  // The list belongs to the table and the caller only borrows it. It is published through this
  // getter with no setter beside it, so loaded rows have to go into the existing list.
  rtl::TObjectList<TGoldenRow>* Rows() const { return rows_.get(); }

 private:
  std::unique_ptr<rtl::TObjectList<TGoldenRow>> rows_ = std::make_unique<rtl::TObjectList<TGoldenRow>>();
};
RTTI_CLASS(TGoldenTable, rtl::TObject, "x.golden", [](auto& c) {
  c.published("Title", &TGoldenTable::Title).published("Rows", &TGoldenTable::Rows).creatable();
})

bool Regenerating() {
  // Only an argument equal to the whole word counts; "--regenerate=1" leaves the comparison on.
  for (const std::string& a : ::testing::internal::GetArgvs())
    if (a == "--regenerate") return true;
  return false;
}

fs::path GoldenDir() { return fs::path(KORVANE_GOLDEN_DIR); }

// One named object the saves and loads work on, made fresh for every use.
struct TSubject {
  std::string name;
  // With false the object stays as its constructor leaves it, the target for loads; with true it
  // carries the sample values that the saves record.
  std::function<std::unique_ptr<rtl::TObject>(bool filled)> make;
};

std::unique_ptr<rtl::TObject> MakeDoc(bool filled) {
  auto d = std::make_unique<TDoc>();
  if (!filled) return d;
  // The quotes need escaping in JSON, and the last two bytes are the UTF-8 form of é, so the title
  // exercises both escaping and text beyond ASCII.
  d->Title = "doc \"one\" \xc3\xa9";
  d->After = "after";
  for (int i = 0; i < 2; ++i) {
    auto* h = new TStringHolder;
    h->Text = "line" + std::to_string(i);
    h->Size = i * 10;
    d->Lines->Add(h);
  }
  d->Ints->Add(1);
  d->Ints->Add(-2);
  // 2^40 is 1099511627776, too large for 32 bits, so a narrowing anywhere on the way would show in
  // the record.
  d->Bigs->Add(int64_t{1} << 40);
  d->Names->Add("n\t1");
  d->Nums->Add(0.1);
  d->Nums->Add(1e300);
  auto* e = new TStringHolder;
  e->Text = "entry";
  d->Dict->Add("k", e);
  // Add returns the item under a base type and the cast is unchecked, so Rows has to be a
  // collection that creates TRow items.
  static_cast<TRow*>(d->Rows->Add())->Cells = 5;
  auto* s = new TSub;
  s->Value = 9;
  d->Plain->Add(s);
  d->Picture->LoadFromStream({0x01, 0xAB, 0xFF});
  return d;
}

std::unique_ptr<rtl::TObject> MakePanel(bool filled) {
  auto p = std::make_unique<TPanel>();
  if (!filled) return p;
  p->Color = rtl::TAlphaColor{0xFF102030};
  p->V = rtl::Variant(int32_t{12});
  p->Letter = u'\x00e9';
  p->Big = -(int64_t{1} << 50);
  p->Font->Size = 9;
  return p;
}

// Every value is a constant, the guid and the stamp included; a generated guid or the current time
// would change the record on each run.
std::unique_ptr<rtl::TObject> MakeMessage(bool filled) {
  auto m = std::make_unique<TMessage>();
  if (!filled) return m;
  m->guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  m->kind = "mktext";
  m->from = "client-42";
  m->to = "server";
  m->text = "The quick brown fox jumps over the lazy dog";
  m->stamp = "45000.2512345";
  m->channel = "general";
  m->data->Value = 12345;
  return m;
}

std::unique_ptr<rtl::TObject> MakeTable(bool filled) {
  auto t = std::make_unique<TGoldenTable>();
  if (!filled) return t;
  for (int i = 0; i < 3; ++i) {
    auto* r = new TGoldenRow;
    r->Name = "row \"" + std::to_string(i) + "\"";
    r->Id = i;
    // The scores are 0, 1/7 and 2/7: one prints as a whole number, the others need all their
    // digits.
    r->Score = i / 7.0;
    r->Active = i % 2 == 0;
    t->Rows()->Add(r);
  }
  return t;
}

// The order here fixes the order of cases in all four golden files. A subject added or moved
// changes every one of them, so they must be regenerated together.
const std::vector<TSubject>& Subjects() {
  static const std::vector<TSubject> s = {
      {"TItem", [](bool filled) -> std::unique_ptr<rtl::TObject> {
         // The explicit conversion gives both arms of the conditional a common type; TItem has its
         // own example maker, which takes no flag.
         return filled ? std::unique_ptr<rtl::TObject>(MakeExampleItem()) : std::make_unique<TItem>();
       }},
      {"TDoc", MakeDoc},
      {"TPanel", MakePanel},
      {"TMessage", MakeMessage},
      {"TGoldenTable", MakeTable},
  };
  return s;
}

struct TModeCase {
  const char* name;
  xjson::tXJMode mode;
  xjson::XExcludePropertyListArray props;
};

// Each list is applied to every subject, so it mixes paths that belong to different types. Keep
// xjDef first: JsonLoads takes Modes()[0] for the cases it labels "xjDef plain".
const std::vector<TModeCase>& Modes() {
  static const std::vector<TModeCase> m = {
      {"xjDef", xjson::xjDef, {}},
      {"xjEx", xjson::xjEx, {"root.Name", "root.Lines.Text", "root.Font", "root.text", "root.Rows"}},
      {"xjInc", xjson::xjInc, {"root", "root.Count", "root.Sub", "root.Sub.Value", "root.Lines", "root.Lines.Size",
                               "root.Fo*", "root.guid", "root.data*", "root.Title"}},
  };
  return m;
}

// A null list gives no text. The two-space indent also keeps an entry that starts with "== " from
// being read by Parse as the head of a new case.
std::string Lines(const rtl::TStringList* l) {
  std::string s;
  if (!l) return s;
  for (int i = 0; i < l->Count(); ++i) s += "  " + l->Get(i) + "\n";
  return s;
}

// The object as the persistence dialect writes it by default: the state after a load.
std::string StateOf(rtl::TObject* o) {
  // A failed save becomes part of the recorded text instead of ending the test, so the callers can
  // put the result straight into a case.
  try {
    std::string text;
    xjson::XPersistence::SaveSettingsToStream(o, text);
    return text;
  } catch (const std::exception& e) {
    return std::string("raised: ") + e.what();
  }
}

// The facade lives outside the try block so that its path list is recorded even after a save that
// raised. In that case the text and log are left out, as both are added only once the call has
// returned.
std::string OptionedSave(rtl::TObject* o, const TModeCase& m, bool log) {
  xjson::XPersistence facade;
  std::string text;
  std::string out;
  try {
    auto lines = facade.QESaveSettingsToStream(o, static_cast<int32_t>(m.mode), m.props, log, false, log, true, text);
    out += "text: " + text + "\n";
    out += "log:\n" + Lines(lines.get());
  } catch (const std::exception& e) {
    out += std::string("raised: ") + e.what() + "\n";
  }
  out += "paths:\n" + Lines(facade.proplist());
  return out;
}

std::string OptionedLoad(rtl::TObject* o, const TModeCase& m, const std::string& text) {
  xjson::XPersistence facade;
  std::string out;
  try {
    auto lines = facade.QELoadSettingsFromStream(o, static_cast<int32_t>(m.mode), m.props, true, false, true, true, std::string_view(text));
    out += "log:\n" + Lines(lines.get());
  } catch (const std::exception& e) {
    out += std::string("raised: ") + e.what() + "\n";
  }
  // Written after a failed load too, so the record shows how much of the object had changed before
  // the fault.
  out += "state: " + StateOf(o) + "\n";
  return out;
}

std::string SerialSave(const rtl::TObject* o, const char* variant) {
  serial::TJSerial js;
  // makeso takes a pointer to a non-const object, hence the cast.
  std::unique_ptr<serial::tSerializeroptions> so = serial::TJSerial::makeso(const_cast<rtl::TObject*>(o));
  const std::string v = variant;
  if (v == "public") so->fLevelpublic = true;
  if (v == "exall") {
    // The order matters: first everything is excluded, then two names are let back in. Both names
    // are given for every subject, whether or not it has such a property.
    so->ExAll();
    so->IncP("Name");
    so->IncP("Title");
  }
  if (v == "logged") {
    so->fLogInfo = true;
    so->fLogErrors = true;
  }
  std::string out = "raw: " + js.GetJSRaw(o, so.get()) + "\n";
  if (v == "default") out += "indented:\n" + js.GetJS(o, nullptr) + "\n";
  // The log is read only after GetJSRaw has run with these same options.
  if (v == "logged") out += "log:\n" + Lines(so->Log());
  return out;
}

std::string SerialLoad(rtl::TObject* o, const std::string& text) {
  serial::TJSerial js;
  std::string out;
  try {
    out += "loaded: " + js.LoadobjectJS(o, text, nullptr) + "\n";
  } catch (const std::exception& e) {
    out += std::string("raised: ") + e.what() + "\n";
  }
  out += "state: " + js.GetJSRaw(o, nullptr) + "\n";
  return out;
}

std::vector<std::pair<std::string, std::string>> Corpus(const char* name) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::directory_iterator(fs::path(KORVANE_FUZZ_CORPUS_DIR) / name))
    files.emplace_back(std::string(name) + "/" + e.path().filename().string(), rtl::ReadTextFile(e.path().string()));
  // directory_iterator promises no order, so without the sort the cases could change places
  // between machines. Names carry the corpus and file name but no directory path, for the same
  // reason.
  std::sort(files.begin(), files.end());
  return files;
}

// The record: cases in a fixed order, each "== name" and its output.
using TRecord = std::vector<std::pair<std::string, std::string>>;

// Five subjects in three modes, with and without log, give 30 cases, and the plain xj saves add 5.
// Each case gets a fresh object, so no save can influence the next.
TRecord JsonSaves() {
  TRecord r;
  for (const TSubject& s : Subjects())
    for (const TModeCase& m : Modes())
      for (bool log : {false, true}) {
        auto o = s.make(true);
        r.emplace_back(s.name + " " + m.name + (log ? " logged" : ""), OptionedSave(o.get(), m, log));
      }
  for (const TSubject& s : Subjects()) {
    auto o = s.make(true);
    std::string xj = xjson::xj(o.get());
    // This setting is static and outlasts the case. StateOf turns a std::exception into text, so
    // the line that sets "$type" again is reached even when the save fails.
    xjson::XPersistence::ClassTypeVariable = "";
    std::string bare = StateOf(o.get());
    xjson::XPersistence::ClassTypeVariable = "$type";
    r.emplace_back(s.name + " xj", xj + "\nno class type: " + bare + "\n");
  }
  return r;
}

TRecord JsonLoads() {
  TRecord r;
  // The saves read back into fresh objects, in every mode.
  for (const TSubject& s : Subjects()) {
    auto full = s.make(true);
    // One text per subject serves all three modes, so differences between those cases come from
    // the mode alone.
    const std::string text = StateOf(full.get());
    for (const TModeCase& m : Modes()) {
      auto o = s.make(false);
      r.emplace_back(s.name + " back " + m.name, OptionedLoad(o.get(), m, text));
    }
  }
  for (const char* corpus : {"xj_to_object", "json_reader", "ws_message", "load_js"})
    for (const auto& [file, text] : Corpus(corpus))
      for (const TSubject& s : Subjects()) {
        auto o = s.make(false);
        const bool ok = xjson::xjtoObject(text, o.get());
        std::string out = std::string("xjtoObject: ") + (ok ? "true" : "false") + "\nstate: " + StateOf(o.get()) + "\n";
        // A second fresh object, since the first already holds whatever xjtoObject loaded into it.
        auto o2 = s.make(false);
        out += "xjDef plain:\n" + OptionedLoad(o2.get(), Modes()[0], text);
        r.emplace_back(file + " into " + s.name, out);
      }
  return r;
}

TRecord SerialSaves() {
  TRecord r;
  for (const TSubject& s : Subjects())
    for (const char* v : {"default", "public", "exall", "logged"}) {
      auto o = s.make(true);
      r.emplace_back(s.name + " " + v, SerialSave(o.get(), v));
    }
  return r;
}

TRecord SerialLoads() {
  TRecord r;
  serial::TJSerial js;
  for (const TSubject& s : Subjects()) {
    auto full = s.make(true);
    // Saved with no options, as SerialLoad writes its state line, so for a faithful round trip the
    // state repeats this text.
    const std::string text = js.GetJSRaw(full.get(), nullptr);
    auto o = s.make(false);
    r.emplace_back(s.name + " back", SerialLoad(o.get(), text));
  }
  for (const char* corpus : {"load_js", "json_reader", "xj_to_object"})
    for (const auto& [file, text] : Corpus(corpus))
      for (const TSubject& s : Subjects()) {
        auto o = s.make(false);
        r.emplace_back(file + " into " + s.name, SerialLoad(o.get(), text));
      }
  return r;
}

// A line longer than a screen keeps its start, its length and a digest of the whole, so
// the record stays small where the corpora hold large documents.
std::string Shorten(const std::string& out) {
  constexpr size_t kKept = 240;
  std::string r;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // A line of 480 bytes stays whole; one of 481 becomes 240 bytes and a tail of at most 55. The
    // result is always below the limit, so shortening it again would change nothing.
    if (line.size() > 2 * kKept) {
      uint64_t h = 1469598103934665603ull;  // FNV-1a
      // The bytes are taken as unsigned because a signed char would extend 0xC3 with ones, and the
      // digest would then depend on the platform.
      for (unsigned char c : line) h = (h ^ c) * 1099511628211ull;
      std::ostringstream tail;
      tail << " ... (" << line.size() << " bytes, fnv " << std::hex << h << ")";
      // The cut counts bytes and may split a UTF-8 character; the digest still covers the whole
      // line.
      line = line.substr(0, kKept) + tail.str();
    }
    // The newline is added even if the last line had none, so the next "== " head starts a line of
    // its own, as Parse requires.
    r += line + "\n";
  }
  return r;
}

std::string Render(const TRecord& r) {
  std::string s;
  for (const auto& [name, out] : r) s += "== " + name + "\n" + Shorten(out);
  return s;
}

// Splits a rendered record back into its cases, for naming the first that differs.
TRecord Parse(const std::string& text) {
  TRecord r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // "== TDoc xj" opens a case named "TDoc xj"; lines before the first head are dropped.
    if (line.rfind("== ", 0) == 0) r.emplace_back(line.substr(3), std::string());
    else if (!r.empty()) r.back().second += line + "\n";
  }
  return r;
}

void Check(const char* file, const TRecord& now) {
  const fs::path path = GoldenDir() / file;
  const std::string text = Render(now);
  if (Regenerating()) {
    fs::create_directories(GoldenDir());
    // Binary mode keeps newlines as rendered on every platform, since the comparison is byte for
    // byte.
    std::ofstream(path, std::ios::binary) << text;
    // The skip also returns from Check, so a regenerating run compares nothing and is reported as
    // skipped, not passed.
    GTEST_SKIP() << "wrote " << path;
  }
  ASSERT_TRUE(fs::exists(path)) << path << " missing: run test_json --gtest_filter='Golden*' --regenerate";
  const std::string before = rtl::ReadTextFile(path.string());
  if (before == text) return;
  const TRecord was = Parse(before);
  const TRecord is = Parse(text);  // already shortened, as the file is
  // The loop below indexes both records with one counter, so equal sizes are a precondition for
  // it.
  ASSERT_EQ(was.size(), is.size()) << file << ": the number of cases changed";
  for (size_t i = 0; i < is.size(); ++i) {
    // A differing name stops the check, because every later pair would be misaligned too.
    // Differing output only marks a failure, so one run lists all changed cases.
    ASSERT_EQ(was[i].first, is[i].first) << file << ": case " << i;
    EXPECT_EQ(was[i].second, is[i].second) << file << ": case \"" << is[i].first << "\"";
  }
}

class Golden : public PersistenceTest {};

}  // namespace

// Each test owns one file, so a test filter combined with --regenerate rewrites only the files of
// the selected tests.
TEST_F(Golden, PersistenceSaves) { Check("json_saves.txt", JsonSaves()); }
TEST_F(Golden, PersistenceLoads) { Check("json_loads.txt", JsonLoads()); }
TEST_F(Golden, SerialSaves) { Check("serial_saves.txt", SerialSaves()); }
TEST_F(Golden, SerialLoads) { Check("serial_loads.txt", SerialLoads()); }

}  // namespace ptest
