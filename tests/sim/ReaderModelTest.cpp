// The reader as the registration tool meets it: connect, poll, read 25 bytes, in virtual time.
#include <gtest/gtest.h>

#include "tests/sim/SimHost.h"

namespace simtest {
namespace {

const Bytes kFourByteAnswer = hex("00 00 FF 0C F4 D5 4B 01 01 00 04 08 04 04 A1 B2 C3 B4 00");
const Bytes kSevenByteAnswer = hex("00 00 FF 0F F1 D5 4B 01 01 00 44 00 07 04 7B CB 51 96 22 80 C0 00");
const Bytes kAtsAnswer =
    hex("00 00 FF 15 EB D5 4B 01 01 03 44 20 07 04 73 68 A2 C7 22 80 06 75 77 81 02 80 91 00");
const Bytes kTwoCardAnswer =
    hex("00 00 FF 15 EB D5 4B 02 01 00 04 08 04 04 A1 B2 C3 02 00 04 08 04 11 22 33 44 F7 00");

// One poll after a normal connect: what the 25-byte read returns, and everything the host
// receives up to two seconds later.
struct PollCase {
  const char* name;
  const char* script;
  std::size_t firstRead;
  Bytes stream;
};

TEST(ReaderPoll, ReadsWhatEachFieldProduces) {
  const PollCase cases[] = {
      {"one 4-byte card fills the read exactly", "0 card 04A1B2C3", 25, kAck + kFourByteAnswer},
      {"7-byte card leaves 3 bytes behind", "0 card 047BCB51962280", 25, kAck + kSevenByteAnswer},
      {"ISO 14443-4 card brings its ATS", "0 card 047368A2C72280+ats", 25, kAck + kAtsAnswer},
      {"two cards, both listed (MaxTg 2)", "0 card 04A1B2C3,11223344", 25, kAck + kTwoCardAnswer},
      {"no card: only the ACK", "", 6, kAck},
      {"card after the read: its answer comes late", "1 card 04A1B2C3", 6, kAck + kFourByteAnswer},
      {"late answer misses the read", "0 card 04A1B2C3\n0.1 late 800", 6, kAck + kFourByteAnswer},
      {"noise between ACK and answer shifts the read", "0 card 04A1B2C3\n0.16 noise 12 34", 25,
       kAck + hex("12 34") + kFourByteAnswer},
  };
  for (const PollCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost host;
    ASSERT_TRUE(host.sim().loadScript(c.script).empty());
    ASSERT_EQ(host.connect(), 0u);

    Bytes first = host.poll();
    EXPECT_EQ(first.size(), c.firstRead);
    host.wait(2000);
    EXPECT_EQ(toHex(first + host.drain()), toHex(c.stream));
  }
}

TEST(ReaderPoll, ToolsMalformedFirmwareFrameIsIgnoredNotAnswered) {
  SimHost host;
  host.sim().setCards({{hex("04 A1 B2 C3"), false}});
  host.connect();
  EXPECT_EQ(toHex(host.poll()), toHex(kAck + kFourByteAnswer));

  auto frames = host.sim().framesReceived();
  ASSERT_EQ(frames.size(), 3u);  // SAMConfiguration, InListPassiveTarget, the bad firmware frame
  EXPECT_EQ(frames[0].kind, sim::HostFrame::Kind::Command);
  EXPECT_EQ(toHex(frames[1].body), "D4 4A 02 00");
  EXPECT_EQ(frames[2].kind, sim::HostFrame::Kind::BadDataChecksum);
}

// A list command waits for a card; what the second frame of the poll does to it decides whether
// a card placed a second later is still reported.
struct PendingCase {
  const char* name;
  Bytes secondFrame;
  Bytes firstRead;
  Bytes afterCard;
};

TEST(ReaderPoll, SecondFrameDecidesTheFateOfAWaitingListCommand) {
  const PendingCase cases[] = {
      {"bad DCS: ignored, the list command goes on", kToolFirmwareFrame, kAck, kFourByteAnswer},
      {"bad LCS: ignored too", hex("00 00 FF 02 FF D4 02 2A 00"), kAck, kFourByteAnswer},
      {"correct firmware frame aborts and answers: the 25-byte phantom", kFirmwareFrame,
       kAck + kAck + kFirmwareAnswer, {}},
      {"host ACK aborts without an answer", kAck, kAck, {}},
  };
  for (const PendingCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost host;
    host.connect();
    EXPECT_EQ(toHex(host.poll(c.secondFrame)), toHex(c.firstRead));
    host.sim().setCards({{hex("04 A1 B2 C3"), false}});
    host.wait(1000);
    EXPECT_EQ(toHex(host.drain()), toHex(c.afterCard));
  }
}

TEST(ReaderPoll, CardLeavingBeforeSelectionKeepsTheCommandWaiting) {
  SimHost host;
  host.connect();
  host.write(kListFrame);
  host.wait(10);
  host.sim().setCards({{hex("04 A1 B2 C3"), false}});
  host.wait(5);  // gone again before the chip finished activating it
  host.sim().removeCards();
  host.wait(200);
  EXPECT_EQ(toHex(host.drain()), toHex(kAck));

  host.sim().setCards({{hex("11 22 33 44"), false}});
  host.wait(100);
  EXPECT_EQ(toHex(host.drain()), "00 00 FF 0C F4 D5 4B 01 01 00 04 08 04 11 22 33 44 24 00");
}

TEST(ReaderPoll, ListsAtMostMaxTgCards) {
  const std::vector<sim::Card> threeCards = {
      {hex("04 A1 B2 C3"), false}, {hex("11 22 33 44"), false}, {hex("55 66 77 88"), false}};
  const struct {
    const char* name;
    Bytes frame;
    std::uint8_t listed;
  } cases[] = {
      {"MaxTg 1", hex("00 00 FF 04 FC D4 4A 01 00 E1 00"), 1},
      {"MaxTg 2", kListFrame, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost host;
    host.sim().setCards(threeCards);
    host.connect();
    host.write(c.frame);
    host.wait(100);
    Bytes answer = host.drain();
    ASSERT_GE(answer.size(), 14u);
    EXPECT_EQ(answer[13], c.listed);  // NbTg, after the ACK and the answer's header
    EXPECT_EQ(answer.size(), 6u + 10u + 9u * c.listed);
  }
}

// The first frames after power-up, without the connect's purge: what comes back.
struct WakeCase {
  const char* name;
  std::vector<Bytes> frames;
  Bytes answer;
};

TEST(ReaderWakeUp, ChipAnswersOnlyAfterLeadInAndSamConfiguration) {
  const Bytes samWithoutLeadIn(kSamFrame.begin() + 2, kSamFrame.end());
  const WakeCase cases[] = {
      {"tool's wake-up frame", {kSamFrame}, kAck + kSamAnswer},
      {"SAMConfiguration without 0x55 lead-in", {samWithoutLeadIn}, {}},
      {"firmware request before SAMConfiguration", {hex("55 55 00 00 00") + kFirmwareFrame}, {}},
      {"firmware request after SAMConfiguration", {kSamFrame, kFirmwareFrame},
       kAck + kSamAnswer + kAck + kFirmwareAnswer},
      {"lead-in heard once, then frames alone", {kSamFrame, samWithoutLeadIn}, kAck + kSamAnswer + kAck + kSamAnswer},
  };
  for (const WakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost host;
    ASSERT_EQ(host.open(), 0u);
    host.driver().setBaudRate(host.handle(), 115200);
    host.driver().setTimeouts(host.handle(), 300, 300);
    for (const Bytes& frame : c.frames) {
      host.write(frame);
      host.wait(20);
    }
    EXPECT_EQ(toHex(host.read(64)), toHex(c.answer));
  }
}

struct LineCase {
  const char* name;
  std::uint32_t baud;
  std::uint8_t wordLength, stopBits, parity;
};

TEST(ReaderLine, WrongLineSettingsMeanTheChipNeverWakes) {
  const LineCase cases[] = {
      {"9600 baud", 9600, 8, 0, 0},
      {"7 data bits", 115200, 7, 0, 0},
      {"2 stop bits", 115200, 8, 2, 0},
      {"even parity", 115200, 8, 0, 2},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost host;
    host.sim().setCards({{hex("04 A1 B2 C3"), false}});
    host.connect(c.baud, c.wordLength, c.stopBits, c.parity);
    EXPECT_TRUE(host.poll().empty());
    EXPECT_TRUE(host.sim().framesReceived().empty());
  }
}

TEST(ReaderLine, AnswerHeardAtTheWrongSpeedIsGarbage) {
  SimHost host;
  host.sim().setCards({{hex("04 A1 B2 C3"), false}});
  host.connect();
  host.write(kListFrame);
  host.driver().setBaudRate(host.handle(), 9600);  // the frame is already on its way at 115200
  host.wait(300);
  Bytes heard = host.read(25);
  ASSERT_EQ(heard.size(), 25u);
  EXPECT_NE(toHex(heard), toHex(kAck + kFourByteAnswer));
  EXPECT_EQ(toHex(heard).find("00 00 FF"), std::string::npos);
}

}  // namespace
}  // namespace simtest
