#pragma once
// What the record store's tests share: a fresh folder per test (removed afterwards) and
// records made from the few fields a test cares about.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "logstore/stored_record.h"

namespace logstore::testing {

class TStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = std::filesystem::temp_directory_path() /
           ("korvane-logstore-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  std::string Path(const std::string& name) const { return (FDir / name).string(); }

  std::filesystem::path FDir;
};

inline TReceivedRecord Record(int32_t level, std::string program, std::string logClass, std::string text,
                              int64_t receivedUs = 0) {
  TReceivedRecord r;
  r.Record.Level = level;
  r.Record.AppName = std::move(program);
  r.Record.LogClass = std::move(logClass);
  r.Record.MessageText = std::move(text);
  r.Record.TimeStamp = 45000.5;
  r.Service = "svc";
  r.Identity = {0, 1, 2, 3, 4};
  r.ReceivedUs = receivedUs;
  return r;
}

}  // namespace logstore::testing
