#pragma once
// The simulator's script language: one action per line, `SECONDS COMMAND [ARGS]`.
//
//   0.5  card 04A1B2C3            one card in the field (replaces what was there)
//   3    card 04A1B2C3,047BCB51962280+ats   several cards; `+ats` = ISO 14443-4 card
//   4    remove                   field empty
//   6    unplug / plug            adapter pulled out / put back
//   7    noise 00 FF 12           bytes appear in the adapter's receive queue
//   8    late 400                 the reader's next answer comes 400 ms later than usual
//
// Seconds are decimal (fractions allowed) and count from the simulator's start. `#` starts a
// comment; blank lines are allowed. Hex is case-insensitive; UIDs have 4 or 7 bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Card.h"

namespace sim {

struct ScriptAction {
  enum class Kind { Card, Remove, Unplug, Plug, Noise, Late };

  std::uint64_t atMs = 0;  // time from the simulator's start
  Kind kind = Kind::Remove;
  std::vector<Card> cards;          // Card
  std::vector<std::uint8_t> bytes;  // Noise
  std::uint32_t ms = 0;             // Late

  friend bool operator==(const ScriptAction&, const ScriptAction&) = default;
};

struct ScriptError {
  int line = 0;  // 1-based
  std::string message;

  friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

struct ParsedScript {
  std::vector<ScriptAction> actions;  // in the order of the lines
  std::vector<ScriptError> errors;    // one per malformed line; those lines are skipped
};

ParsedScript parseScript(std::string_view text);

// Parses one card argument (`04A1B2C3`, `04A1B2C3+ats`); false when it is not one.
bool parseCard(std::string_view text, Card& card);

// "<source>:<line>: <message>", the form used on standard error.
std::string formatScriptError(std::string_view source, const ScriptError& error);

}  // namespace sim
