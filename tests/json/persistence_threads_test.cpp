// Saves and loads on several threads at once: each run keeps to its own settings, numbers
// and records, and leaves nothing of itself in the process-wide settings.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvane/json/persistence.h"
#include "korvane/json/xj_ops.h"
#include "json_test_support.h"
#include "korvane/log/log_info.h"
#include "persistence_model.h"
#include "korvane/rtl/float_text.h"
#include "korvane/rtl/format_settings.h"

namespace ptest {
namespace {

using xjson::XPersistence;

constexpr int kThreads = 4;
constexpr int kRounds = 150;

// Runs `body(thread, round)` on kThreads threads for kRounds rounds each; a body returns
// "" when the round gave what it should, else what went wrong. The first fault of every
// thread is kept.
std::vector<std::string> RunTogether(const std::function<std::string(int, int)>& body) {
  std::vector<std::string> faults(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds && faults[t].empty(); ++round) {
        try {
          faults[t] = body(t, round);
        } catch (const std::exception& e) {
          faults[t] = std::string("exception: ") + e.what();
        }
        if (!faults[t].empty())
          faults[t] = "thread " + std::to_string(t) + " round " + std::to_string(round) + ": " + faults[t];
      }
    });
  for (auto& th : threads) th.join();
  std::erase(faults, std::string());
  return faults;
}

std::string Expect(const std::string& what, const std::string& got, const std::string& want) {
  return got == want ? std::string() : what + " gave " + got + ", expected " + want;
}

class PersistenceThreadsTest : public PersistenceTest {};

TEST_F(PersistenceThreadsTest, RunsOnManyThreadsGiveTheSingleThreadedResults) {
  std::unique_ptr<TItem> shared(MakeExampleItem());
  const std::string itemText = xjson::xj(shared.get());
  auto untyped = xjson::xJson().GetOps();
  untyped->NoClassType = true;
  const std::string untypedText = untyped->json(shared.get(), "")->json;
  ASSERT_EQ(untypedText.find("$type"), std::string::npos);
  applog::tLogInfo sharedInfo;
  sharedInfo.GetInfo();
  ASSERT_EQ(sharedInfo.ParseError, "");
  const std::string infoText = sharedInfo.JsonText();

  const auto faults = RunTogether([&](int, int round) -> std::string {
    // One object's operations shared by every thread, and objects of the thread's own.
    if (auto f = Expect("xj of the shared object", xjson::xj(shared.get()), itemText); !f.empty()) return f;
    TItem loaded;
    if (!xjson::xjtoObject(itemText, &loaded)) return "xjtoObject failed";
    if (auto f = Expect("xj of a loaded object", xjson::xj(&loaded), itemText); !f.empty()) return f;
    // A run without the class-type member beside runs with it.
    auto ops = xjson::xJson().GetOps();
    ops->NoClassType = true;
    if (auto f = Expect("a run without $type", ops->json(&loaded, "")->json, untypedText); !f.empty()) return f;
    // Self-persisting objects enter and leave their process-wide list.
    auto demo = xjson::TAO::New<TSettingsDemo>();
    if (!xjson::xjtoObject(R"({"Title":"t","Count":4})", demo.get()) || demo->Count != 4) return "self-persisting load";
    if (round % 25 == 0) {
      sharedInfo.GetInfo();
      if (auto f = Expect("GetInfo of the shared object", sharedInfo.JsonText(), infoText); !f.empty()) return f;
      applog::tLogInfo own;
      own.GetInfo();
      if (auto f = Expect("GetInfo", own.JsonText(), infoText); !f.empty()) return f;
    }
    return {};
  });
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_EQ(XPersistence::ClassTypeVariable, "$type");
}

TEST_F(PersistenceThreadsTest, RunsLeaveNoSettingBehind) {
  // A root object that outlived its load would name the handlers of a later save from a
  // freed object.
  TPanel panel;
  panel.OnClick = rtl::TNotifyEvent(&panel, &TPanel::Clicked);
  {
    auto loaded = std::make_unique<TPanel>();
    ASSERT_TRUE(xjson::xjtoObject(R"({"Big":5})", loaded.get()));
    EXPECT_EQ(loaded->Big, 5);
  }
  EXPECT_EQ(XPersistence::FRootObject, nullptr);
  EXPECT_EQ(XPersistence::FIOReference, nullptr);
  std::string text;
  XPersistence::SaveSettingsToStream(&panel, text);
  EXPECT_NE(text.find(R"("OnClick":null)"), std::string::npos) << text;

  // The object operations run without the process-wide exclude list and keep it.
  XPersistence::FExcludeProperties = {"Ratio"};
  std::unique_ptr<TItem> item(MakeExampleItem());
  EXPECT_NE(xjson::xj(item.get()).find("Ratio"), std::string::npos);
  TItem back;
  ASSERT_TRUE(xjson::xjtoObject(R"({"Ratio":2})", &back));
  EXPECT_EQ(back.Ratio, 2);
  EXPECT_EQ(XPersistence::FExcludeProperties, xjson::XExcludePropertyListArray{"Ratio"});
  text.clear();
  XPersistence::SaveSettingsToStream(item.get(), text);
  EXPECT_EQ(text.find("Ratio"), std::string::npos) << text;
  EXPECT_FALSE(xjson::gExcludeComponents);
}

TEST_F(PersistenceThreadsTest, CommaLocaleReachesNeitherRunsNorIsChangedByThem) {
  rtl::TDecimalSeparatorScope comma(',', '.');  // the program's choice, made before the runs
  std::unique_ptr<TItem> item(MakeExampleItem());
  const std::string itemText = xjson::xj(item.get());
  ASSERT_NE(itemText.find(R"("Ratio":0.5,"Stamp":45000.25)"), std::string::npos) << itemText;

  const auto faults = RunTogether([&](int thread, int) -> std::string {
    if (thread == 0) {
      // Formatting outside the runs follows the program's choice all along.
      return Expect("FloatToStr", rtl::FloatToStr(1.5), "1,5");
    }
    if (auto f = Expect("xj", xjson::xj(item.get()), itemText); !f.empty()) return f;
    TItem back;
    if (!xjson::xjtoObject(R"({"Ratio":0.25,"Stamp":1.5E3})", &back)) return "xjtoObject failed";
    if (back.Ratio != 0.25 || back.Stamp.value != 1500) return "numbers read as " + rtl::FloatToStr(back.Ratio);
    return {};
  });
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, ',');
}

}  // namespace
}  // namespace ptest
