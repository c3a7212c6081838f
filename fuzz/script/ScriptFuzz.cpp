// Arbitrary text as a simulator script. The parser must not fail on any input, and what it
// returns must hold together: each line gives one action or one error (line numbers rising),
// lines are parsed on their own (the whole text gives what its lines give one by one), every
// action is within the script's limits, and every card written back as text parses to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/Script.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "script_fuzz: %s\n", what);
  std::abort();
}

std::string cardText(const sim::Card& card) {
  static const char* kDigits = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : card.uid) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return card.ats ? text + "+ats" : text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const sim::ParsedScript parsed = sim::parseScript(text);

  // Line by line, with the line numbers counted here.
  sim::ParsedScript byLines;
  int lineNumber = 0;
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t newline = text.find('\n', pos);
    const std::string_view line =
        text.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
    ++lineNumber;
    sim::ParsedScript one = sim::parseScript(line);
    check(one.actions.size() + one.errors.size() <= 1, "one line gave more than one result");
    for (auto& a : one.actions) byLines.actions.push_back(a);
    for (auto& e : one.errors) byLines.errors.push_back({lineNumber, e.message});
    if (newline == std::string_view::npos) break;
    pos = newline + 1;
  }
  check(parsed.actions == byLines.actions, "actions depend on other lines");
  check(parsed.errors == byLines.errors, "errors depend on other lines");

  for (std::size_t i = 1; i < parsed.errors.size(); ++i)
    check(parsed.errors[i - 1].line < parsed.errors[i].line, "error lines not rising");
  for (const sim::ScriptError& e : parsed.errors) {
    check(e.line >= 1 && e.line <= lineNumber, "error line out of range");
    check(!e.message.empty(), "error without a message");
  }

  for (const sim::ScriptAction& a : parsed.actions) {
    check(a.atMs <= 1000000000ull, "time beyond the script limit");
    switch (a.kind) {
      case sim::ScriptAction::Kind::Card:
        check(!a.cards.empty(), "card action without cards");
        for (const sim::Card& c : a.cards) {
          check(c.uid.size() == 4 || c.uid.size() == 7, "UID neither 4 nor 7 bytes");
          sim::Card again;
          check(sim::parseCard(cardText(c), again) && again == c, "card does not parse back to itself");
        }
        break;
      case sim::ScriptAction::Kind::Noise:
        check(!a.bytes.empty(), "noise without bytes");
        break;
      case sim::ScriptAction::Kind::Late:
        check(a.ms <= 600000, "late beyond its limit");
        break;
      default:
        check(a.cards.empty() && a.bytes.empty(), "argument on an action that takes none");
        break;
    }
  }
  return 0;
}
