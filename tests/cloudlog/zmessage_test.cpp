/*
 * Checks the message layer from the hash up: frame conversions, the push and pop order of
 * messages, the checksum trailer on the wire, and sockets and contexts. Messages work as a stack,
 * so frames are pushed in the reverse of their wire order. The socket tests send through one side
 * and read the other either through TZSocket, which verifies and removes the trailer, or part by
 * part with RawParts, which shows it. SendRaw does the opposite and puts hand-made trailers on the
 * wire.
 */
#include <gtest/gtest.h>
#include <zmq.h>

#include <cstring>
#include <vector>

#include "cloudlog/murmur_hash.h"
#include "korvane/cloudlog/zmessage.h"

using namespace cloudlog;

namespace {

// The one-shot form of the hash, written out plainly, as the reference for the
// incremental one.
uint32_t ReferenceHash(const uint8_t* data, size_t len) {
  const uint32_t m = 0x5BD1E995;
  // The loop below counts len down, so l keeps the full length for the final mix.
  uint32_t h = 0, l = static_cast<uint32_t>(len);
  auto mmix = [&](uint32_t& hh, uint32_t k) {
    k *= m;
    k ^= k >> 24;
    k *= m;
    hh *= m;
    hh ^= k;
  };
  while (len >= 4) {
    uint32_t k;
    // memcpy allows a word to start at an unaligned address; the word takes the host's byte order.
    std::memcpy(&k, data, 4);
    mmix(h, k);
    data += 4;
    len -= 4;
  }
  // Gathers the last 0 to 3 bytes, low byte first: "abc" gives 0x636261. The tail is mixed in even
  // when it is 0, because that step still multiplies h.
  uint32_t t = 0;
  if (len >= 3) t ^= static_cast<uint32_t>(data[2]) << 16;
  if (len >= 2) t ^= static_cast<uint32_t>(data[1]) << 8;
  if (len >= 1) t ^= data[0];
  mmix(h, t);
  mmix(h, l);
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

// Walks the message with its First/Next cursor and pops nothing, so the caller can still use the
// frames afterwards.
std::vector<std::string> Strings(TZMessage& m) {
  std::vector<std::string> out;
  for (const TZFrame* f = m.First(); f; f = m.Next()) out.push_back(f->AsString());
  return out;
}

// Raw parts as they arrive on a socket, with no checksum handling.
std::vector<std::string> RawParts(void* socket) {
  std::vector<std::string> parts;
  // A message has at least one part, so the first receive happens before ZMQ_RCVMORE is asked; the
  // option describes the part just received.
  int more = 1;
  while (more) {
    TZFrame f;
    EXPECT_TRUE(f.Receive(socket));
    parts.push_back(f.AsString());
    size_t len = sizeof more;
    zmq_getsockopt(socket, ZMQ_RCVMORE, &more, &len);
  }
  return parts;
}

// Sends frames one at a time, so no checksum is added. The more flag is set on every part but the
// last, which ends the message.
void SendRaw(void* socket, const std::vector<std::string>& parts) {
  for (size_t i = 0; i < parts.size(); ++i) {
    TZFrame f(parts[i]);
    ASSERT_TRUE(f.Send(socket, i + 1 < parts.size()));
  }
}

// Shifting makes the result low byte first on any host: 0x01020304 becomes 04 03 02 01.
std::string Le32(uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
               static_cast<char>(v >> 24)};
  return std::string(b, 4);
}

// A Router bound on a free local port and a Dealer connected to it.
struct Pair : ::testing::Test {
  // Declared before the sockets, so it is destroyed after them.
  TZContext ctx;
  TZSocket router{ctx, TZSocketType::Router};
  TZSocket dealer{ctx, TZSocketType::Dealer};
  void SetUp() override {
    ASSERT_GT(router.Bind("tcp://127.0.0.1:*"), 0);
    // The identity must be set before connecting, as the router learns it during the handshake. A
    // fixed "A" lets the tests address the dealer.
    zmq_setsockopt(dealer.Handle(), ZMQ_ROUTING_ID, "A", 1);
    ASSERT_TRUE(dealer.Connect(router.LastEndpoint()));
  }
};

}  // namespace

TEST(MurmurHash, IncrementalMatchesOneShotForEverySplit) {
  // 23 bytes are five whole words and a tail of three, so the lengths from 0 to 23 cover all tail
  // sizes.
  std::vector<uint8_t> data(23);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t len = 0; len <= data.size(); ++len) {
    uint32_t ref = ReferenceHash(data.data(), len);
    EXPECT_EQ(TMurmurHash2A::Hash(data.data(), len), ref) << len;
    // Cuts the data at a and b into three pieces, empty ones included. With len 7, a 1 and b 3,
    // the pieces hold 1, 2 and 4 bytes, so a partial word must be carried between Add calls.
    for (size_t a = 0; a <= len; ++a)
      for (size_t b = a; b <= len; ++b) {
        TMurmurHash2A h;
        h.Add(data.data(), a);
        h.Add(data.data() + a, b - a);
        h.Add(data.data() + b, len - b);
        ASSERT_EQ(h.Finish(), ref) << len << " " << a << " " << b;
      }
  }
}

TEST(ZFrame, Conversions) {
  TZFrame three("\x01\x02\x03", 3);
  // Up to four bytes are read low byte first: 01 + 02·256 + 03·65536 is 0x030201. Five bytes
  // throw, and AsSingle refuses three.
  EXPECT_EQ(three.AsInteger(), 0x030201);
  EXPECT_EQ(three.ToHexString(), "010203");
  EXPECT_THROW(three.AsSingle(), EZMQError);
  EXPECT_THROW(TZFrame("12345", 5).AsInteger(), EZMQError);
  EXPECT_EQ(TZFrame(nullptr, 0).GetSize(), 0u);
  EXPECT_EQ(TZFrame("x", -1).GetSize(), 0u);
  TZFrame c = three.Clone();
  EXPECT_TRUE(c.Equals(three));
  EXPECT_FALSE(c.Equals(TZFrame("\x01\x02", 2)));
  EXPECT_EQ(TZFrame(std::string_view("\xAB\xFF", 2)).ToHexString(), "ABFF");
}

TEST(ZMessage, PushPopOrderAndGrowth) {
  TZMessage m;
  m.PushString("A");
  m.PushString("B");
  m.PushString("C");
  EXPECT_EQ(Strings(m), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(m.PopString(), "C");

  TZMessage big;
  std::vector<std::string> expected;
  for (int i = 0; i < 13; ++i) {
    big.PushString(std::to_string(i));
    expected.insert(expected.begin(), std::to_string(i));
    // The index is one less than the count: eight frames fit in 8, the ninth raises the capacity
    // to 12 and the thirteenth to 16.
    if (i == 7) { EXPECT_EQ(big.Capacity(), 8u); }
    if (i == 8) { EXPECT_EQ(big.Capacity(), 12u); }
    if (i == 12) { EXPECT_EQ(big.Capacity(), 16u); }
  }
  EXPECT_EQ(Strings(big), expected);
  TZMessage moved(std::move(big));
  EXPECT_EQ(big.Count(), 0u);
  TZMessage copy = moved.Clone();
  EXPECT_EQ(Strings(copy), expected);
  // The original is read after its clone, which shows that cloning leaves its frames in place.
  EXPECT_EQ(Strings(moved), expected);
}

TEST(ZMessage, TypedPopsAndPeeks) {
  TZMessage m;
  m.PushMemory("\x01\x02\x03", 3);
  EXPECT_EQ(m.PeekString(), std::string("\x01\x02\x03"));
  EXPECT_THROW(m.PopInteger(), EZMQError);
  EXPECT_EQ(m.Count(), 0u);  // the wrong-sized frame is gone

  // Pushed in reverse, so the pops below start with the empty string and end with the double.
  m.PushDouble(2.5);
  m.PushSingle(1.5f);
  m.PushInteger(-7);
  m.PushEnum(5, 1);
  m.PushString("");
  EXPECT_EQ(m.Peek()->GetSize(), 0u);
  EXPECT_EQ(m.PopString(), "");
  EXPECT_EQ(m.PeekEnum(1), 5u);
  EXPECT_EQ(m.PopEnum(1), 5u);
  EXPECT_EQ(m.PeekInteger(), -7);
  EXPECT_EQ(m.PopInteger(), -7);
  EXPECT_EQ(m.PopSingle(), 1.5f);
  EXPECT_EQ(m.PopDouble(), 2.5);
  // Popping from an empty message gives 0 or no value, unlike a frame of the wrong size, which
  // throws.
  EXPECT_EQ(m.PopInteger(), 0);
  EXPECT_FALSE(m.Pop().has_value());
  // Empty bytes and a record with nothing set are refused here, although PushString and
  // PushEmptyFrame can make empty frames.
  EXPECT_THROW(m.PushBytes({}), std::invalid_argument);
  EXPECT_THROW(m.PushProtocolBuffer(TLogLiveWatchesProtocol{}), std::invalid_argument);

  TLogCommandProtocol cmd;
  cmd.Command = LOG_FORMAT_ALIVE;
  m.PushProtocolBuffer(cmd);
  m.PushString("id");
  m.PushEmptyFrame();
  m.PushString("route");
  EXPECT_EQ(m.Unwrap()->AsString(), "route");
  EXPECT_EQ(m.PopString(), "id");  // the empty delimiter went with the identity
  TLogCommandProtocol back;
  EXPECT_TRUE(m.PeekProtocolBuffer(back));
  EXPECT_EQ(back.Command, -6);
  EXPECT_TRUE(m.PopProtocolBuffer(back));
  EXPECT_FALSE(m.PopProtocolBuffer(back));
}

TEST_F(Pair, DealerFramesAndChecksumCoverage) {
  const std::string payload = "\x0A\x02hi";
  TZMessage m;
  m.PushString(payload);
  m.PushString("test");
  m.PushEnum(5, 1);
  m.PushEmptyFrame();
  ASSERT_TRUE(dealer.Send(m));
  EXPECT_EQ(m.Count(), 0u);

  auto parts = RawParts(router.Handle());
  ASSERT_EQ(parts.size(), 6u);  // identity + four frames + checksum
  EXPECT_EQ(parts[0], "A");
  EXPECT_EQ(parts[1], "");
  EXPECT_EQ(parts[2], "\x05");
  EXPECT_EQ(parts[3], "test");
  EXPECT_EQ(parts[4], payload);
  // The identity is put in front by the receiving router, so the sender's checksum cannot include
  // it. The empty delimiter adds no bytes, which leaves the other three frames joined without
  // separators.
  std::string covered = std::string("\x05") + "test" + payload;
  EXPECT_EQ(parts[5], Le32(TMurmurHash2A::Hash(covered.data(), covered.size())));
}

TEST_F(Pair, RouterLeavesTheIdentityOutOfTheChecksum) {
  // Let the router learn the dealer's identity.
  TZMessage hello;
  hello.PushString("hello");
  ASSERT_TRUE(dealer.Send(hello));
  auto in = router.Receive();
  ASSERT_TRUE(in);
  EXPECT_EQ(in->PopString(), "A");
  EXPECT_EQ(in->PopString(), "hello");

  TZMessage out;
  // Pushed in reverse: the router consumes "A" to pick the peer, so the dealer sees the delimiter,
  // "body" and the checksum, three parts.
  out.PushString("body");
  out.PushEmptyFrame();
  out.PushString("A");
  ASSERT_TRUE(router.Send(out));
  auto parts = RawParts(dealer.Handle());
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2], Le32(TMurmurHash2A::Hash("body", 4)));
}

TEST_F(Pair, BadTrailersAreRefused) {
  uint32_t good = TMurmurHash2A::Hash("x", 1);
  // A trailer of three bytes is refused for its size, and the next one for a single flipped bit.
  // The good message after them shows that the socket still works.
  SendRaw(dealer.Handle(), {"x", Le32(good).substr(0, 3)});
  EXPECT_EQ(router.Receive(), nullptr);
  SendRaw(dealer.Handle(), {"x", Le32(good ^ 0x100)});
  EXPECT_EQ(router.Receive(), nullptr);
  SendRaw(dealer.Handle(), {"x", Le32(good)});
  auto m = router.Receive();
  ASSERT_TRUE(m);
  // The identity and "x" remain; the checked trailer is gone.
  EXPECT_EQ(m->Count(), 2u);
}

TEST(ZSocket, BindTakesTheNextFreePort) {
  TZContext ctx;
  TZSocket a(ctx, TZSocketType::Router), b(ctx, TZSocketType::Router);
  int pa = a.Bind("tcp://127.0.0.1:*");
  int pb = b.Bind("tcp://127.0.0.1:*");
  ASSERT_GE(pa, 49152);
  EXPECT_GT(pb, pa);
  TZSocket c(ctx, TZSocketType::Router);
  // A port already taken gives -1, and the same socket can still bind elsewhere. An inproc
  // endpoint has no port, so success there is 0.
  EXPECT_EQ(c.Bind("tcp://127.0.0.1:" + std::to_string(pa)), -1);
  EXPECT_EQ(c.Bind("inproc://plain"), 0);
  EXPECT_EQ(c.Poll(TZSocketPoll::Input, 1), TZSocketPollResult::Timeout);
  EXPECT_FALSE(c.Connect("nonsense://"));
}

TEST(ZContext, ShadowSharesAndEitherOrderOfDestruction) {
  auto ctx = std::make_unique<TZContext>();
  auto shadow = ctx->Shadow();
  EXPECT_TRUE(shadow->IsShadow());
  EXPECT_EQ(shadow->Handle(), ctx->Handle());
  TZSocket server(*ctx, TZSocketType::Pair);
  // An inproc name is visible only within one context, so connecting through the shadow proves
  // that both share it.
  TZSocket client(*shadow, TZSocketType::Pair);
  ASSERT_EQ(server.Bind("inproc://shadow"), 0);
  ASSERT_TRUE(client.Connect("inproc://shadow"));
  TZMessage m;
  m.PushString("via shadow");
  ASSERT_TRUE(client.Send(m));
  auto in = server.Receive();
  ASSERT_TRUE(in);
  EXPECT_EQ(in->PopString(), "via shadow");
  // Ending the contexts first closes the sockets; the socket objects then do nothing.
  shadow.reset();
  ctx.reset();
}

TEST_F(Pair, ManyPartsArriveInOrderAndAnEmptySocketWouldBlock) {
  TZMessage in;
  EXPECT_EQ(in.TryReceive(router, true), TZRecvResult::WouldBlock);
  // Past the inline frames and past several growth steps.
  for (size_t parts : {size_t{1}, TZMessage::InlineFrames, TZMessage::InlineFrames + 1, size_t{40}}) {
    TZMessage out;
    // Counts down without wrapping the unsigned index, so "part 0" is pushed last and ends up in
    // front.
    for (size_t i = parts; i-- > 0;) out.PushString("part " + std::to_string(i));
    ASSERT_TRUE(dealer.Send(out));
    ASSERT_EQ(in.TryReceive(router, false), TZRecvResult::Received) << parts << " parts";
    EXPECT_EQ(in.PopString(), "A");  // the dealer's identity
    ASSERT_EQ(in.Count(), parts);
    for (size_t i = 0; i < parts; ++i) EXPECT_EQ(in.PopString(), "part " + std::to_string(i)) << parts << " parts";
  }
  // Nothing may be left over from the rounds above, such as a stray trailer.
  EXPECT_EQ(in.TryReceive(router, true), TZRecvResult::WouldBlock);
}

TEST(ZContext, ProcessSharedLivesWhileAnyHolderDoesWhateverTheOrder) {
  auto first = TZContext::ProcessShared();
  auto second = TZContext::ProcessShared();
  auto third = TZContext::ProcessShared();
  ASSERT_NE(first->Handle(), nullptr);
  EXPECT_EQ(first->Handle(), second->Handle());
  EXPECT_EQ(first->Handle(), third->Handle());
  TZSocket server(*second, TZSocketType::Pair);
  TZSocket client(*third, TZSocketType::Pair);
  ASSERT_EQ(server.Bind("inproc://process-shared"), 0);  // inproc: only within one context
  ASSERT_TRUE(client.Connect("inproc://process-shared"));
  // The object that made the context goes first: the others' sockets still talk.
  first.reset();
  TZMessage m;
  m.PushString("after the first holder went");
  ASSERT_TRUE(client.Send(m));
  auto in = server.Receive();
  ASSERT_TRUE(in);
  EXPECT_EQ(in->PopString(), "after the first holder went");
  third.reset();
  second.reset();
  // Every holder gone: the next one gets a new context, without the old endpoint.
  auto fresh = TZContext::ProcessShared();
  TZSocket again(*fresh, TZSocketType::Pair);
  // The server object is still in scope, so this name would be taken if its old context were still
  // alive.
  EXPECT_EQ(again.Bind("inproc://process-shared"), 0);
}
