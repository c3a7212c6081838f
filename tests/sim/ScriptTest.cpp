// The script language: what each line means, which lines are refused, and the timetable it sets.
#include <gtest/gtest.h>

#include "sim/Script.h"
#include "tests/sim/SimHost.h"

namespace simtest {
namespace {

using Kind = sim::ScriptAction::Kind;

sim::ScriptAction action(std::uint64_t atMs, Kind kind, std::vector<sim::Card> cards = {}, Bytes bytes = {},
                         std::uint32_t ms = 0) {
  return {atMs, kind, std::move(cards), std::move(bytes), ms};
}

struct ValidCase {
  const char* line;
  sim::ScriptAction expected;
};

TEST(Script, ValidLines) {
  const ValidCase cases[] = {
      {"0 card 04A1B2C3", action(0, Kind::Card, {{hex("04 A1 B2 C3"), false}})},
      {"1.25 card 047bcb51962280+ats", action(1250, Kind::Card, {{hex("04 7B CB 51 96 22 80"), true}})},
      {"2 card 04A1B2C3,11223344", action(2000, Kind::Card, {{hex("04 A1 B2 C3"), false}, {hex("11 22 33 44"), false}})},
      {"2 card 04A1B2C3, 11223344+ats", action(2000, Kind::Card, {{hex("04 A1 B2 C3"), false}, {hex("11 22 33 44"), true}})},
      {"  3\tremove   # card taken away", action(3000, Kind::Remove)},
      {"4 unplug", action(4000, Kind::Unplug)},
      {"4.25 plug", action(4250, Kind::Plug)},
      {"5 noise 00 FF a5", action(5000, Kind::Noise, {}, hex("00 FF A5"))},
      {"5 noise 00FFA5", action(5000, Kind::Noise, {}, hex("00 FF A5"))},
      {"6 late 400", action(6000, Kind::Late, {}, {}, 400)},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.line);
    sim::ParsedScript parsed = sim::parseScript(c.line);
    EXPECT_TRUE(parsed.errors.empty()) << (parsed.errors.empty() ? "" : parsed.errors[0].message);
    ASSERT_EQ(parsed.actions.size(), 1u);
    EXPECT_EQ(parsed.actions[0], c.expected);
  }
}

TEST(Script, MalformedLinesAreReportedWithTheirNumberAndSkipped) {
  const char* text =
      "# a comment line\n"
      "\n"
      "0 card 04A1B2C3\n"         // 3 ok
      "x card 04A1B2C3\n"         // 4 time not a number
      "-1 remove\n"               // 5 negative time
      "1\n"                       // 6 no command
      "1 wave\n"                  // 7 unknown command
      "1 card 04A1B2\n"           // 8 3 bytes
      "1 card 04A1B2C3D4E5F6A7\n" // 9 8 bytes
      "1 card 04A1B2C3,\n"        // 10 empty UID
      "1 card 04A1B2C+ats\n"      // 11 odd digits
      "1 card 04A1B2C3+xyz\n"     // 12 bad suffix
      "1 noise 0G\n"              // 13 not hex
      "1 noise\n"                 // 14 no bytes
      "1 late soon\n"             // 15 not a number
      "1 late 10 20\n"            // 16 two numbers
      "1 remove now\n"            // 17 argument where none belongs
      "2 remove\r\n";             // 18 ok (CRLF)
  sim::ParsedScript parsed = sim::parseScript(text);

  std::vector<int> lines;
  for (const sim::ScriptError& error : parsed.errors) {
    lines.push_back(error.line);
    EXPECT_FALSE(error.message.empty());
  }
  EXPECT_EQ(lines, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
  ASSERT_EQ(parsed.actions.size(), 2u);
  EXPECT_EQ(parsed.actions[0].kind, Kind::Card);
  EXPECT_EQ(parsed.actions[1], action(2000, Kind::Remove));
  EXPECT_EQ(sim::formatScriptError("cards.txt", parsed.errors[3]), "cards.txt:7: unknown command 'wave'");
}

TEST(Script, TimetableRunsOnTheSimulatorsClock) {
  SimHost host;
  auto errors = host.sim().loadScript(
      "0.5 card 04A1B2C3\n"
      "1.5 remove\n"
      "2 unplug\n"
      "2.5 plug\n"
      "3 card 047BCB51962280+ats\n");
  ASSERT_TRUE(errors.empty());

  struct Moment {
    std::uint64_t atMs;
    std::size_t cards;
    bool plugged;
  };
  const Moment moments[] = {{400, 0, true}, {500, 1, true}, {1499, 1, true}, {1500, 0, true},
                            {2000, 0, false}, {2600, 0, true}, {3100, 1, true}};
  std::uint64_t start = host.clockMs();
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.atMs);
    host.wait(static_cast<std::uint32_t>(start + m.atMs - host.clockMs()));
    EXPECT_EQ(host.sim().nowMs(), m.atMs);
    EXPECT_EQ(host.sim().cards().size(), m.cards);
    EXPECT_EQ(host.sim().plugged(), m.plugged);
  }
  EXPECT_TRUE(host.sim().cards()[0].ats);
}

}  // namespace
}  // namespace simtest
