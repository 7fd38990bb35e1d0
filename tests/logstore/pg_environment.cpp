// One PostgreSQL server for the whole PostgreSQL test program: initdb takes seconds, so
// the cases share it, each in a fresh database of its own.
#include <gtest/gtest.h>

#include <memory>

#include "pg_test_server.h"

namespace logstore::testing {

namespace {

class TPgEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Server = std::make_unique<TPgTestServer>(); }
  void TearDown() override { Server.reset(); }
  std::unique_ptr<TPgTestServer> Server;
};

TPgEnvironment* const Environment =
    static_cast<TPgEnvironment*>(::testing::AddGlobalTestEnvironment(new TPgEnvironment));

}  // namespace

TPgTestServer* ProgramServer() { return Environment->Server.get(); }

}  // namespace logstore::testing
