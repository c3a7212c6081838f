// The simulator's stand-in for the smart-card service, on its own: the script, and the answers
// the Windows build's scenario relies on (states with the event count, a card handle that
// outlives its card, the service stopping and starting).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/SmartCardService.h"

namespace {

namespace sp = sim::pcsc;

struct BadLine {
  const char* line;
  const char* message;
};

class StandInScriptErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(StandInScriptErrors, AMalformedLineIsReportedWithItsNumberAndSkipped) {
  const auto parsed = sp::parseScript(std::string("0 reader 0 R\n") + GetParam().line + "\n1 stop\n");
  ASSERT_EQ(parsed.errors.size(), 1u);
  EXPECT_EQ(parsed.errors[0].line, 2);
  EXPECT_EQ(parsed.errors[0].message, GetParam().message);
  EXPECT_EQ(parsed.actions.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StandInScriptErrors,
    ::testing::Values(BadLine{"x card 0 01020304", "time in seconds expected: 'x'"},
                      BadLine{"1 card 0 010203", "card needs a UID of 4, 7 or 10 bytes (or 'answer' and the bytes)"},
                      BadLine{"1 card 0 answer 6A8", "card needs hex bytes: 'answer 6A8'"},
                      BadLine{"1 remove", "remove needs a slot number 0-99"},
                      BadLine{"1 stop now", "stop takes no further arguments: 'now'"},
                      BadLine{"1 eject 0", "unknown command 'eject'"}));

TEST(StandInScript, CommandsReadTheirArgumentsAndApplyInTimeOrder) {
  const auto parsed = sp::parseScript(
      "# readers first\n"
      "2.5 card 1 answer 6A 81   # an error status\n"
      "0   reader 1 Virtual PCD 00 01\n"
      "1   card 1 04a1b2c3\n");
  ASSERT_TRUE(parsed.errors.empty());
  ASSERT_EQ(parsed.actions.size(), 3u);
  EXPECT_EQ(parsed.actions[0], (sp::Action{0, sp::Action::Kind::Reader, 1, "Virtual PCD 00 01", {}}));
  EXPECT_EQ(parsed.actions[1],
            (sp::Action{1000, sp::Action::Kind::Card, 1, "", {0x04, 0xA1, 0xB2, 0xC3, 0x90, 0x00}}));
  EXPECT_EQ(parsed.actions[2], (sp::Action{2500, sp::Action::Kind::Card, 1, "", {0x6A, 0x81}}));
}

class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.setClock([this] { return now_; });
    ASSERT_TRUE(service_.command("reader 0 A"));
    ASSERT_TRUE(service_.command("reader 1 B"));
    ASSERT_EQ(service_.establishContext(2, context_), sp::kSuccess);
  }

  std::vector<std::string> readers() {
    std::uint32_t length = 0;
    if (service_.listReaders(context_, nullptr, length) != sp::kSuccess) return {};
    std::string buffer(length, 'x');
    EXPECT_EQ(service_.listReaders(context_, buffer.data(), length), sp::kSuccess);
    std::vector<std::string> names;
    for (std::size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
      names.emplace_back(buffer.c_str() + at);
      at += names.back().size() + 1;
    }
    return names;
  }

  std::uint32_t stateOf(const std::string& reader, std::uint32_t known = sp::kStateUnaware) {
    std::vector<sp::StateQuery> q{{reader, known, 0, {}}};
    const std::uint32_t r = service_.getStatusChange(context_, 0, q);
    return r == sp::kSuccess ? q[0].eventState : r;
  }

  std::uint64_t now_ = 0;
  sp::Service service_;
  std::uint64_t context_ = 0;
};

TEST_F(StandIn, ScriptedActionsTakeEffectAtTheirTime) {
  service_.loadScript("1 card 0 01020304\n2 unplug 1\n");
  EXPECT_EQ(stateOf("A"), sp::kStateEmpty | sp::kStateChanged);
  now_ = 1000;
  EXPECT_EQ(stateOf("A"), sp::kStatePresent | 1u << 16 | sp::kStateChanged);
  EXPECT_EQ(readers(), (std::vector<std::string>{"A", "B"}));
  now_ = 2000;
  EXPECT_EQ(readers(), std::vector<std::string>{"A"});
  EXPECT_EQ(stateOf("B"), sp::kStateUnknown | sp::kStateChanged);
}

TEST_F(StandIn, AStateQueryReportsChangesAgainstWhatTheCallerKnows) {
  EXPECT_EQ(stateOf("A", sp::kStateEmpty), sp::kTimeout);
  ASSERT_TRUE(service_.command("card 0 01020304"));
  const std::uint32_t known = stateOf("A", sp::kStateEmpty) & ~sp::kStateChanged;
  EXPECT_EQ(known, sp::kStatePresent | 1u << 16);
  // Taken off and put back between two looks: the bits are as before, the event count is not.
  ASSERT_TRUE(service_.command("remove 0"));
  ASSERT_TRUE(service_.command("card 0 01020304"));
  EXPECT_EQ(stateOf("A", known), sp::kStatePresent | 3u << 16 | sp::kStateChanged);
  EXPECT_EQ(stateOf("A", sp::kStatePresent | 3u << 16), sp::kTimeout);
}

TEST_F(StandIn, ACardAnswersGetDataUntilItIsTakenOff) {
  ASSERT_TRUE(service_.command("card 0 answer 6A 81"));
  std::uint64_t card = 0;
  std::uint32_t protocol = 0;
  ASSERT_EQ(service_.connect(context_, "A", card, protocol), sp::kSuccess);
  EXPECT_EQ(protocol, sp::kProtocolT1);
  const std::uint8_t getUid[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};
  std::uint8_t answer[16] = {};
  std::uint32_t length = sizeof answer;
  ASSERT_EQ(service_.transmit(card, getUid, sizeof getUid, answer, length), sp::kSuccess);
  EXPECT_EQ(std::vector<std::uint8_t>(answer, answer + length), (std::vector<std::uint8_t>{0x6A, 0x81}));

  ASSERT_TRUE(service_.command("card 0 01020304"));  // another card in its place
  length = sizeof answer;
  EXPECT_EQ(service_.transmit(card, getUid, sizeof getUid, answer, length), sp::kRemovedCard);
  EXPECT_EQ(service_.commandsReceived(), 1u);
  EXPECT_EQ(service_.connect(context_, "C", card, protocol), sp::kUnknownReader);
  EXPECT_EQ(service_.connect(context_, "B", card, protocol), sp::kNoSmartcard);
}

TEST_F(StandIn, AStoppedServiceVoidsItsContextsAndRefusesNewOnesUntilItStarts) {
  ASSERT_TRUE(service_.command("stop"));
  std::uint32_t length = 0;
  EXPECT_EQ(service_.listReaders(context_, nullptr, length), sp::kServiceStopped);
  std::uint64_t fresh = 0;
  EXPECT_EQ(service_.establishContext(2, fresh), sp::kNoService);
  ASSERT_TRUE(service_.command("start"));
  EXPECT_EQ(service_.listReaders(context_, nullptr, length), sp::kInvalidHandle) << "the old context is gone";
  ASSERT_EQ(service_.establishContext(2, context_), sp::kSuccess);
  EXPECT_EQ(readers(), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
