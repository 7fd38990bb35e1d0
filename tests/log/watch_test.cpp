// The watches thread: marked properties read pass by pass, naming, value texts, failing
// getters, objects destroyed while watched, clear, and the message statistics.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "log/sent_capture.h"
#include "korvane/log/watch.h"
#include "korvane/rtl/format_settings.h"
#include "korvane/rtl/main_thread.h"
#include "korvane/rtl/rtti.h"
#include "korvane/rtl/strutils.h"

namespace watchtest {

using applog::TW;
using applog::TWatch;

class TWatched : public rtl::TObject {
  RTTI_DECLARE(TWatched)
  int32_t A = 5;
  int32_t B = 6;
};
RTTI_CLASS(TWatched, rtl::TObject, "watch.test", [](auto& c) {
  c.published("A", &TWatched::A).attribute(rtl::attr<TW>()).published("B", &TWatched::B);
})

class TNamed : public rtl::TObject {
  RTTI_DECLARE(TNamed)
  std::string Name;
  int32_t Value = 1;
};
RTTI_CLASS(TNamed, rtl::TObject, "watch.test", [](auto& c) {
  c.published("name", &TNamed::Name).published("Value", &TNamed::Value).attribute(rtl::attr<TW>());
})

class TFailing : public rtl::TObject {
  RTTI_DECLARE(TFailing)
  int32_t Before = 7;
  int32_t Boom() const { throw std::runtime_error("boom"); }
};
RTTI_CLASS(TFailing, rtl::TObject, "watch.test", [](auto& c) {
  c.published("Before", &TFailing::Before).attribute(rtl::attr<TW>())
      .published("Boom", &TFailing::Boom).attribute(rtl::attr<TW>());
})

// A getter that does not return until the test lets it.
std::atomic<bool> gRelease{false};
class TBlocking : public rtl::TObject {
  RTTI_DECLARE(TBlocking)
  int32_t Slow() const {
    while (!gRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
  }
};
RTTI_CLASS(TBlocking, rtl::TObject, "watch.test", [](auto& c) {
  c.published("Slow", &TBlocking::Slow).attribute(rtl::attr<TW>());
})

class TIPChecker : public rtl::TObject {
  RTTI_DECLARE(TIPChecker)
  int32_t A = 1;
};
RTTI_CLASS(TIPChecker, rtl::TObject, "watch.test", [](auto& c) {
  c.published("A", &TIPChecker::A).attribute(rtl::attr<TW>());
})

class TKinds : public rtl::TObject {
  RTTI_DECLARE(TKinds)
  int32_t I = 0;
  int64_t Big = 0;
  double F = 0;
  std::string S = "text";
  bool Flag = false;
};
RTTI_CLASS(TKinds, rtl::TObject, "watch.test", [](auto& c) {
  c.published("I", &TKinds::I).published("Big", &TKinds::Big).published("F", &TKinds::F)
      .published("S", &TKinds::S).published("Flag", &TKinds::Flag);
})

enum class TShade : uint8_t { sLight, sDark };
RTTI_ENUM(TShade, "watch.test", "sLight", "sDark")

// One watched property of every value form a pass reads.
class TEveryForm : public rtl::TObject {
  RTTI_DECLARE(TEveryForm)
  int32_t I = -7;
  int64_t Big = 0x100000005LL;
  double F = 1.5;
  rtl::TDateTime When = rtl::EncodeDateTime(2023, 5, 17, 14, 3, 12);
  std::string Empty;
  bool Flag = true;
  TShade Shade = TShade::sDark;
  char C = 'x';
  rtl::Variant V = rtl::Variant(int32_t{3});
  applog::TMsgWatch* Stats = nullptr;
  rtl::TStringList* Lines = nullptr;
};
RTTI_CLASS(TEveryForm, rtl::TObject, "watch.test", [](auto& c) {
  c.published("I", &TEveryForm::I).attribute(rtl::attr<TW>())
      .published("Big", &TEveryForm::Big).attribute(rtl::attr<TW>())
      .published("F", &TEveryForm::F).attribute(rtl::attr<TW>())
      .published("When", &TEveryForm::When).attribute(rtl::attr<TW>())
      .published("Empty", &TEveryForm::Empty).attribute(rtl::attr<TW>())
      .published("Flag", &TEveryForm::Flag).attribute(rtl::attr<TW>())
      .published("Shade", &TEveryForm::Shade).attribute(rtl::attr<TW>())
      .published("C", &TEveryForm::C).attribute(rtl::attr<TW>())
      .published("V", &TEveryForm::V).attribute(rtl::attr<TW>())
      .published("Stats", &TEveryForm::Stats).attribute(rtl::attr<TW>())
      .published("Lines", &TEveryForm::Lines).attribute(rtl::attr<TW>());
})

// Runs the watches thread until onUpdate has been called `turns` times (on this, the main
// thread), with a pause long enough that no further turn starts meanwhile.
void runTurns(TWatch& w, int turns, int32_t interval = 60000) {
  // A hand-over already on its way may still run the old handler after it is replaced,
  // so the counter lives as long as the handler does.
  auto seen = std::make_shared<std::atomic<int>>(0);
  w.SetInterval(interval);
  w.SetOnUpdate([seen](rtl::TObject*) { ++*seen; });
  w.SetEnabled(true);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (*seen < turns && std::chrono::steady_clock::now() < until)
    rtl::WaitAndProcessMessages(std::chrono::milliseconds(10));
  w.SetOnUpdate(nullptr);
  ASSERT_GE(seen->load(), turns);
}

TEST(Watch, OnlyMarkedPropertiesAreWatched) {
  TWatch w;
  TWatched o;
  w.AddObject(&o);
  EXPECT_EQ(w.ClassProps("TWatched"), std::vector<std::string>{"A"});
  runTurns(w, 1);
  EXPECT_EQ(w.ObjectValues(&o), std::vector<std::string>{"A=5"});
  EXPECT_EQ(w.AllValues(), std::vector<std::string>{"TWatched.A=5"});
  EXPECT_EQ(w.AllValuesObject(0), &o);
  EXPECT_EQ(w.AllValuesSnapshot(), (std::vector<std::pair<std::string, std::string>>{{"TWatched.A", "5"}}));
  EXPECT_GT(w.LastUpdate().value, 0);
  EXPECT_FALSE(w.working());
}

TEST(Watch, NamesFollowTheNamePropertyOrTheClassCount) {
  TWatch w;
  TWatched first, second;
  TNamed main, unnamed;
  main.Name = "Main";
  for (rtl::TObject* o : std::initializer_list<rtl::TObject*>{&first, &main, &second, &unnamed}) w.AddObject(o);
  runTurns(w, 1);
  EXPECT_EQ(w.AllValues(),
            (std::vector<std::string>{"TWatched.A=5", "Main.Value=1", "TWatched1.A=5", "TNamed.Value=1"}));
  // Counting starts again with each pass, and GetObjName itself counts too.
  EXPECT_EQ(w.GetObjName(&main), "Main");
  EXPECT_EQ(w.GetObjName(nullptr), "");
  EXPECT_EQ(w.GetObjName(&first), "TWatched2");
}

TEST(Watch, ValueTexts) {
  rtl::TFormatSettings saved = rtl::FormatSettings();
  rtl::FormatSettings() = rtl::InvariantFormatSettings();
  applog::TMsgWatch stats;
  rtl::TStringList lines;
  lines.Add("a");
  lines.Add("b");
  auto cls = &applog::TMsgWatch::StaticClass()->TypeInfo;
  auto dt = rtl::TypeTraits<rtl::TDateTime>::Info();
  struct Case {
    rtl::TValue v;
    std::string type;
    std::string text;
  } cases[] = {
      {rtl::TValue::Float(dt, rtl::EncodeDateTime(2023, 5, 17, 14, 3, 12).value), "system.tdatetime", "2:03:12 PM"},
      {rtl::TValue::From(std::string()), "system.string", "(blank)"},
      {rtl::TValue::From(std::string()), "", ""},
      {rtl::TValue::Object(cls, nullptr), "liblogtest.tmsgwatch", "(blank)"},
      {rtl::TValue::Object(cls, &stats), "liblogtest.tmsgwatch", "<TMsgWatch>"},
      {rtl::TValue::From(&lines), "system.classes.tstringlist", "a\r\nb\r\n"},
      {rtl::TValue::From(int32_t{-7}), "system.integer", "-7"},
      {rtl::TValue::From(int64_t{0x100000005LL}), "system.int64", "5"},
      {rtl::TValue::From(int64_t{0xFFFFFFFFLL}), "system.int64", "-1"},
      {rtl::TValue::From(true), "system.boolean", "True"},
      {rtl::TValue::From(1.5), "system.double", "1.5"},
      {rtl::TValue(), "system.variant", "(blank)"},
  };
  for (const auto& c : cases) EXPECT_EQ(TWatch::Valstr(c.v, c.type), c.text) << c.text;
  rtl::FormatSettings() = saved;
}

// A pass spells each property as Valstr spells the value read from it.
TEST(Watch, APassSpellsEveryFormAsValstrDoes) {
  rtl::TFormatSettings saved = rtl::FormatSettings();
  rtl::FormatSettings() = rtl::InvariantFormatSettings();
  TWatch w;
  TEveryForm o, withObjects;
  applog::TMsgWatch stats;
  rtl::TStringList lines;
  lines.Add("a");
  withObjects.Stats = &stats;
  withObjects.Lines = &lines;
  w.AddObject(&o);
  w.AddObject(&withObjects);
  runTurns(w, 1);
  std::vector<std::string> expected = {"I=-7",       "Big=5",         "F=1.5",   "When=2:03:12 PM",
                                       "Empty=(blank)", "Flag=True",   "Shade=sDark", "C=(blank)",
                                       "V=(blank)",  "Stats=(blank)", "Lines=(blank)"};
  EXPECT_EQ(w.ObjectValues(&o), expected);
  // Objects: another class between angle brackets, a string list by its lines.
  expected[9] = "Stats=<TMsgWatch>";
  expected[10] = "Lines=a\r\n";
  EXPECT_EQ(w.ObjectValues(&withObjects), expected);
  for (const TEveryForm* obj : {&o, &withObjects}) {
    for (const std::string& line : w.ObjectValues(obj)) {
      std::string name = line.substr(0, line.find('='));
      const rtl::TPropInfo* p = obj->ClassType()->FindProperty(name);
      ASSERT_NE(p, nullptr) << name;
      EXPECT_EQ(name + "=" + TWatch::Valstr(rtl::GetValue(obj, *p), rtl::LowerCase(p->QualifiedTypeName())), line);
    }
  }
  rtl::FormatSettings() = saved;
}

TEST(Watch, ExcludedClassesAreNotWatched) {
  TWatch w;
  TIPChecker checker;  // "tIPCHecker" in ex, compared without regard to case
  w.AddObject(&checker);
  w.AddObject(nullptr);
  EXPECT_FALSE(w.HasObject(&checker));
  EXPECT_EQ(w.ObjectCount(), 0);
}

TEST(Watch, FailingGetterDropsTheObjectAfterTheErrorLineKeepingWhatItRead) {
  testlog::TSentCapture cap;
  TWatch w;
  TFailing bad;
  TWatched good;
  w.AddObject(&bad);
  w.AddObject(&good);
  runTurns(w, 1);
  EXPECT_FALSE(w.HasObject(&bad));
  EXPECT_TRUE(w.HasObject(&good));
  std::vector<std::string> tail;
  for (const auto& l : cap.Lines())
    if (l.rfind("twatche", 0) == 0 || l.rfind("Removals", 0) == 0 || l == "Done Removals") tail.push_back(l);
  EXPECT_EQ(tail, (std::vector<std::string>{"twatche.execute = boom", "Removals = 1", "Done Removals"}));
  // The line read before the failing getter stays.
  EXPECT_EQ(w.AllValues(), (std::vector<std::string>{"TFailing.Before=7", "TWatched.A=5"}));
}

// Leaves the watches in its own destructor, before its parts go, as an object destroyed
// while passes run must.
class TLeaving : public TWatched {
 public:
  explicit TLeaving(TWatch& w) : w_(w) { w_.AddObject(this); }
  ~TLeaving() override { w_.RemoveObject(this); }

 private:
  TWatch& w_;
};

TEST(Watch, ZeroIntervalRunsTurnsBackToBack) {
  TWatch w;
  {
    TLeaving o(w);
    runTurns(w, 25, 0);  // a 4 s pause would need over a minute and a half
  }  // destroyed while passes keep running back to back
  EXPECT_EQ(w.ObjectCount(), 0);
}

TEST(Watch, ObjectDestroyedWhileWatchedLeavesAtOnce) {
  TWatch w;
  auto* doomed = new TNamed;
  doomed->Name = "doomed";
  TNamed kept;
  kept.Name = "kept";
  w.AddObject(doomed);
  w.AddObject(&kept);
  // Destroyed between passes: the notice from the base destructor takes it out. (During a
  // pass an object must leave from its own destructor first, as TLeaving does.)
  runTurns(w, 1);
  delete doomed;
  EXPECT_FALSE(w.HasObject(doomed));
  EXPECT_EQ(w.ObjectCount(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Its line stays until clear, without the object.
  EXPECT_EQ(w.AllValues(), (std::vector<std::string>{"doomed.Value=1", "kept.Value=1"}));
  EXPECT_EQ(w.AllValuesObject(0), nullptr);
  EXPECT_EQ(w.AllValuesObject(1), &kept);
}

TEST(Watch, ClearEmptiesValuesAndObjectsButKeepsClasses) {
  testlog::TSentCapture cap;
  TWatch w;
  TWatched o;
  w.AddObject(&o);
  runTurns(w, 1);
  w.clear(true);
  EXPECT_FALSE(w.Enabled());
  EXPECT_EQ(w.ObjectCount(), 0);
  EXPECT_TRUE(w.AllValues().empty());
  EXPECT_TRUE(w.HasClass("TWatched"));
  EXPECT_EQ(cap.Matching("Watches ="), (std::vector<std::string>{"Watches = True", "Watches = False"}));
  // An ended loop does not start again.
  w.WaitFor();
  w.SetEnabled(true);
  EXPECT_TRUE(w.Finished());
}

TEST(Watch, ClearStopsWaitingForAStuckPass) {
  testlog::TSentCapture cap;
  TWatch w;
  TBlocking stuck;
  w.AddObject(&stuck);
  w.SetInterval(60000);
  w.SetEnabled(true);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!w.working() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(w.working());
  // The main thread's own calls are not held up by the getter meanwhile.
  EXPECT_TRUE(w.AllValuesSnapshot().empty());
  auto start = std::chrono::steady_clock::now();
  w.clear(false);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(cap.Matching("twatch.clear"), std::vector<std::string>{"twatch.clear had to stop waiting"});
  EXPECT_EQ(w.ObjectCount(), 0);
  gRelease = true;
  while (w.working()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(Watch, SetAndResetValues) {
  testlog::TSentCapture cap;
  TWatch w;
  TKinds k;
  k.I = 4;
  k.Big = 5;
  k.F = 1.5;
  EXPECT_TRUE(w.ResetVal(&k, "i"));
  EXPECT_TRUE(w.ResetVal(&k, "Big"));
  EXPECT_TRUE(w.ResetVal(&k, "F"));
  EXPECT_FALSE(w.ResetVal(&k, "S"));  // the ordinary text kind is left alone
  EXPECT_FALSE(w.ResetVal(&k, "Flag"));
  EXPECT_EQ(k.I, 0);
  EXPECT_EQ(k.Big, 0);
  EXPECT_EQ(k.F, 0.0);
  EXPECT_EQ(k.S, "text");
  EXPECT_TRUE(w.SetVal(&k, "S", rtl::TValue::From("new")));
  EXPECT_EQ(k.S, "new");
  EXPECT_FALSE(w.ResetVal(&k, "Missing"));
  EXPECT_FALSE(w.SetVal(&k, "Missing", rtl::TValue::From(1)));
  EXPECT_EQ(cap.Matching("Cannot "),
            (std::vector<std::string>{"Cannot reset val for Missing", "Cannot set val for Missing"}));
}

TEST(Watch, MessageStatisticsCanBeSetAndReset) {
  testlog::TSentCapture cap;
  TWatch w;
  applog::TMsgWatch m;
  m.msg();
  m.msg();
  EXPECT_TRUE(w.ResetVal(&m, "count"));
  EXPECT_EQ(m.GetCount(), 0);
  EXPECT_TRUE(w.ResetVal(&m, "LastMsg"));
  EXPECT_EQ(m.GetLastMsg().value, 0);
  EXPECT_TRUE(w.SetVal(&m, "connected", rtl::TValue::From(2.5)));
  EXPECT_EQ(m.GetConnected().value, 2.5);
  EXPECT_TRUE(cap.Matching("Cannot ").empty());
}

TEST(Watch, MessageStatisticsCountFromManyThreads) {
  applog::TMsgWatch m;
  EXPECT_EQ(m.GetCount(), 0);
  EXPECT_EQ(m.GetFirstMsg().value, 0);
  m.msg();
  rtl::TDateTime first = m.GetFirstMsg();
  EXPECT_TRUE(m.donefirst);
  EXPECT_GT(first.value, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) m.msg();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(m.GetCount(), 4001);
  EXPECT_EQ(m.GetFirstMsg(), first);
  EXPECT_GE(m.GetLastMsg().value, first.value);
  // The statistics are watched like any object.
  TWatch w;
  w.AddObject(&m);
  EXPECT_EQ(w.ClassProps("TMsgWatch"), (std::vector<std::string>{"connected", "FirstMsg", "LastMsg", "count"}));
}

}  // namespace watchtest
