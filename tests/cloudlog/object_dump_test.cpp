// The object dump over object graphs longer than any nesting a caller may ask for.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "korvane/cloudlog/object_dump.h"
#include "korvane/rtl/rtti.h"

namespace dumpchain {

class TChainNode : public rtl::TObject {
  RTTI_DECLARE(TChainNode)
 public:
  // Does not own its target: the test's vector holds the nodes, so freeing a long chain does not
  // recurse through Next.
  TChainNode* Next = nullptr;
};

RTTI_CLASS(TChainNode, rtl::TObject, "x.dumpchain", [](auto& c) { c.published("Next", &TChainNode::Next); })

}  // namespace dumpchain

using dumpchain::TChainNode;

TEST(ObjectDumpDepth, LongChainStopsAtTheNestingBound) {
  std::vector<std::unique_ptr<TChainNode>> chain;
  for (int i = 0; i < 100000; ++i) {
    chain.push_back(std::make_unique<TChainNode>());
    if (i > 0) chain[i - 1]->Next = chain[i].get();
  }
  // The first two values ask for more than the bound and must be cut to it; 3 is a small request.
  for (int asked : {INT_MAX, cloudlog::MaxObjectDumpNesting + 1, 3}) {
    SCOPED_TRACE(asked);
    auto j = nlohmann::json::parse(cloudlog::ObjectToJson(chain[0].get(), rtl::TMemberVisibility::mvPublished, asked));
    int depth = 0;
    // Counts objects along Next. Asked for 3, the dump holds chain[0] to chain[2]; the third lacks
    // the member, so the walk breaks at depth 3.
    for (const nlohmann::json* o = &j; o->is_object(); o = &(*o)["Next"]) {
      ++depth;
      if (!o->contains("Next")) break;  // left out at the depth
    }
    EXPECT_EQ(depth, std::min(asked, cloudlog::MaxObjectDumpNesting));
  }
}
