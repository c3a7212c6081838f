// The FT232 side: handles across unplug and replug, read time-outs, purges, refused arguments.
#include <gtest/gtest.h>

#include <functional>

#include "tests/sim/SimHost.h"

namespace simtest {
namespace {

const sim::Card kCard = {hex("04 A1 B2 C3"), false};

TEST(Adapter, UnplugLosesTheHandleAndReplugNeedsANewOpenAndWakeUp) {
  SimHost host;
  host.sim().setCards({kCard});
  ASSERT_EQ(host.connect(), 0u);
  void* first = host.handle();
  EXPECT_EQ(host.sim().openHandleCount(), 1);

  host.sim().unplug();
  EXPECT_EQ(host.queued(), -1);
  EXPECT_EQ(host.lastStatus(), 4u);  // I/O error: the device is gone
  EXPECT_TRUE(host.poll().empty());
  EXPECT_EQ(host.lastStatus(), 4u);
  void* unused = nullptr;
  EXPECT_EQ(host.driver().open(0, &unused), 2u);  // device not found
  EXPECT_EQ(host.sim().openHandleCount(), 0);

  host.sim().plug();
  EXPECT_EQ(host.driver().getQueueStatus(first, nullptr), 4u);  // the lost handle stays lost
  ASSERT_EQ(host.open(), 0u);  // without closing the lost handle first
  EXPECT_NE(host.handle(), first);
  host.driver().setBaudRate(host.handle(), 115200);
  host.driver().setTimeouts(host.handle(), 300, 300);
  EXPECT_EQ(host.poll().size(), 0u) << "the reader restarted asleep and needs the wake-up frame";

  host.driver().close(host.handle());
  ASSERT_EQ(host.connect(), 0u);
  EXPECT_EQ(toHex(host.poll()), toHex(kAck + hex("00 00 FF 0C F4 D5 4B 01 01 00 04 08 04 04 A1 B2 C3 B4 00")));

  EXPECT_EQ(host.driver().close(first), 0u);  // frees the lost handle's record
  EXPECT_EQ(host.driver().close(first), 1u);  // after that it is just stale
}

TEST(Adapter, OpenRefusesWhatADriverRefuses) {
  SimHost host;
  void* handle = nullptr;
  EXPECT_EQ(host.driver().open(1, &handle), 2u);  // there is only device 0
  EXPECT_EQ(host.driver().open(0, nullptr), 6u);
  ASSERT_EQ(host.driver().open(0, &handle), 0u);
  void* second = nullptr;
  EXPECT_EQ(host.driver().open(0, &second), 3u);  // already in use
  EXPECT_EQ(host.driver().close(handle), 0u);
  EXPECT_EQ(host.driver().open(0, &second), 0u);
  EXPECT_EQ(host.sim().openHandleCount(), 1);
}

// Every call taking a handle, with a closed one (1) and with one whose adapter was pulled (4).
TEST(Adapter, EveryCallChecksItsHandle) {
  using Call = std::function<std::uint32_t(const sim::DriverFunctions&, void*)>;
  std::uint8_t buffer[4] = {};
  std::uint32_t count = 0;
  const std::pair<const char*, Call> calls[] = {
      {"ResetDevice", [](auto& d, void* h) { return d.resetDevice(h); }},
      {"Purge", [](auto& d, void* h) { return d.purge(h, 1); }},
      {"SetBaudRate", [](auto& d, void* h) { return d.setBaudRate(h, 115200); }},
      {"SetDataCharacteristics", [](auto& d, void* h) { return d.setDataCharacteristics(h, 8, 0, 0); }},
      {"SetTimeouts", [](auto& d, void* h) { return d.setTimeouts(h, 300, 300); }},
      {"GetQueueStatus", [&](auto& d, void* h) { return d.getQueueStatus(h, &count); }},
      {"Write", [&](auto& d, void* h) { return d.write(h, buffer, 4, &count); }},
      {"Read", [&](auto& d, void* h) { return d.read(h, buffer, 4, &count); }},
  };
  SimHost host;
  ASSERT_EQ(host.open(), 0u);
  void* closed = host.handle();
  host.driver().close(closed);
  ASSERT_EQ(host.open(), 0u);
  void* lost = host.handle();
  host.sim().unplug();
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(host.driver(), closed), 1u);
    EXPECT_EQ(call(host.driver(), lost), 4u);
    EXPECT_EQ(call(host.driver(), nullptr), 1u);
  }
}

TEST(Adapter, RefusedSettings) {
  SimHost host;
  ASSERT_EQ(host.open(), 0u);
  const auto& d = host.driver();
  EXPECT_EQ(d.setBaudRate(host.handle(), 0), 7u);
  EXPECT_EQ(d.setBaudRate(host.handle(), 4000000), 7u);
  EXPECT_EQ(d.setDataCharacteristics(host.handle(), 9, 0, 0), 6u);
  EXPECT_EQ(d.setDataCharacteristics(host.handle(), 8, 1, 0), 6u);
  EXPECT_EQ(d.purge(host.handle(), 4), 6u);
  EXPECT_EQ(d.getQueueStatus(host.handle(), nullptr), 6u);
}

// A read returns when all bytes came or the time-out passed, with what came; time-out 0 means
// "wait for ever", capped so that nothing hangs.
struct ReadCase {
  const char* name;
  std::uint32_t timeoutMs;
  bool card;
  std::size_t bytes;
  std::uint64_t minElapsedMs, maxElapsedMs;
};

TEST(Adapter, ReadWaitsForTheCountOrTheTimeOut) {
  const ReadCase cases[] = {
      {"answer within the time-out: returns on the last byte", 300, true, 25, 20, 30},
      {"nothing coming: the time-out with the ACK only", 300, false, 6, 300, 300},
      {"no time-out, answer coming", 0, true, 25, 20, 30},
      {"no time-out, nothing coming: capped", 0, false, 6, sim::Simulator::kForeverCapMs,
       sim::Simulator::kForeverCapMs},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost host;
    if (c.card) host.sim().setCards({kCard});
    host.connect();
    host.driver().setTimeouts(host.handle(), c.timeoutMs, c.timeoutMs);
    host.write(kListFrame);
    std::uint64_t start = host.clockMs();
    EXPECT_EQ(host.read(25).size(), c.bytes);
    EXPECT_GE(host.clockMs() - start, c.minElapsedMs);
    EXPECT_LE(host.clockMs() - start, c.maxElapsedMs);
  }
}

TEST(Adapter, PurgesDropWhatIsThereNotWhatIsOnTheWay) {
  SimHost host;
  host.sim().setCards({kCard});
  host.connect();

  host.write(kListFrame);
  host.wait(22);  // the card answer (19 bytes from about 21 ms on) is half way down the line
  std::int64_t arrived = host.queued();
  EXPECT_GT(arrived, 6);
  EXPECT_LT(arrived, 6 + 19);
  host.driver().purge(host.handle(), 1);
  EXPECT_EQ(host.queued(), 0);
  host.wait(50);
  EXPECT_EQ(host.queued(), 6 + 19 - arrived);

  host.drain();
  host.write(kListFrame);
  host.driver().purge(host.handle(), 2);  // before the frame left the adapter
  host.wait(50);
  EXPECT_EQ(host.queued(), 0);
}

TEST(Adapter, ResetPurgesButKeepsTheLineSettings) {
  SimHost host;
  host.sim().setCards({kCard});
  ASSERT_EQ(host.open(), 0u);
  host.driver().setBaudRate(host.handle(), 115200);
  host.driver().setTimeouts(host.handle(), 300, 300);
  host.write(kSamFrame);
  host.wait(20);
  ASSERT_EQ(host.queued(), 15);
  host.driver().resetDevice(host.handle());
  EXPECT_EQ(host.queued(), 0);
  EXPECT_EQ(host.poll().size(), 25u);
}

}  // namespace
}  // namespace simtest
