/*
 * Turns script text into timed simulator actions, line by line. parseScript cuts the text at
 * newlines, strips `#` comments and splits each line into blank-separated words. It reads the
 * first word as seconds with parseSeconds and hands the rest to parseCommand, which fills a
 * ScriptAction or returns an error text. A bad line becomes one ScriptError and is skipped while
 * parsing goes on.
 */
#include "sim/Script.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace sim {
namespace {

// A script time beyond this is a typo, not a plan (about eleven days).
constexpr double kMaxSeconds = 1.0e6;
// Upper bound for `late`: 600000 ms is ten minutes. The error text in parseCommand repeats the
// number, so both must change together.
constexpr std::uint32_t kMaxLateMs = 600000;

// Newline is not a blank here because parseScript has already cut the text at '\n'. '\r' is a
// blank, so lines ending in CRLF parse like LF ones.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    // The guard keeps trailing blanks after the last word from adding an empty word.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the bytes of an even-length run of hex digits; false on anything else.
bool appendHex(std::string_view text, std::vector<std::uint8_t>& out) {
  // Odd lengths such as "ABC" are rejected before decoding. On a bad digit, the bytes already
  // decoded stay in `out`, and the callers here then drop the whole action.
  if (text.empty() || text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = hexDigit(text[i]);
    int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

std::optional<std::uint64_t> parseSeconds(std::string_view text) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole word must be a number: "2s" stops early and fails, and from_chars does not accept a
  // leading '+'.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxSeconds) return std::nullopt;
  // Rounded to whole milliseconds: "0.5" gives 500 and "1.25" gives 1250.
  return static_cast<std::uint64_t>(std::llround(seconds * 1000.0));
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string joinWords(const std::vector<std::string_view>& words, std::size_t from) {
  std::string joined;
  for (std::size_t i = from; i < words.size(); ++i) joined += words[i];
  return joined;
}

// Fills `action` from the command word and its arguments; returns an error text or "".
std::string parseCommand(const std::vector<std::string_view>& words, ScriptAction& action) {
  // words[0] is the time, and parseScript calls this only with two or more words, so words[1] is
  // the command and argCount cannot underflow.
  std::string_view command = words[1];
  std::size_t argCount = words.size() - 2;
  auto noArguments = [&](ScriptAction::Kind kind) -> std::string {
    if (argCount != 0) return std::string(command) + " takes no arguments";
    action.kind = kind;
    return "";
  };

  if (command == "remove") return noArguments(ScriptAction::Kind::Remove);
  if (command == "unplug") return noArguments(ScriptAction::Kind::Unplug);
  if (command == "plug") return noArguments(ScriptAction::Kind::Plug);

  if (command == "card") {
    if (argCount == 0) return "card needs one or more UIDs";
    // Blanks after the commas are tolerated: the words are joined before splitting.
    std::string list = joinWords(words, 2);
    std::size_t start = 0;
    // A trailing or doubled comma yields an empty item, which parseCard rejects, so "card
    // 04A1B2C3," is an error.
    while (start <= list.size()) {
      std::size_t comma = list.find(',', start);
      std::string_view item = std::string_view(list).substr(
          start, comma == std::string::npos ? std::string::npos : comma - start);
      Card card;
      if (!parseCard(item, card))
        return "card needs UIDs of 4 or 7 hex bytes, optionally with +ats: " + quoted(item);
      action.cards.push_back(std::move(card));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    action.kind = ScriptAction::Kind::Card;
    return "";
  }

  if (command == "noise") {
    if (argCount == 0) return "noise needs hex bytes";
    for (std::size_t i = 2; i < words.size(); ++i) {
      if (!appendHex(words[i], action.bytes))
        return "noise needs hex bytes: " + quoted(words[i]);
    }
    action.kind = ScriptAction::Kind::Noise;
    return "";
  }

  if (command == "late") {
    std::uint32_t ms = 0;
    // With any other count, `arg` stays empty, so from_chars fails and the single check below
    // reports a wrong count too.
    std::string_view arg = argCount == 1 ? words[2] : std::string_view();
    auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), ms);
    if (argCount != 1 || ec != std::errc() || end != arg.data() + arg.size() || ms > kMaxLateMs)
      return "late needs one whole number of milliseconds up to 600000";
    action.kind = ScriptAction::Kind::Late;
    action.ms = ms;
    return "";
  }

  return "unknown command " + quoted(command);
}

}  // namespace

bool parseCard(std::string_view text, Card& card) {
  constexpr std::string_view kAtsSuffix = "+ats";
  // Reset first so `ats` and the UID of an earlier card never carry over.
  card = Card{};
  // The suffix is case-sensitive and is stripped only when something precedes it. For example,
  // "047BCB51962280+ats" leaves 14 digits, which decode to 7 bytes with ats set.
  if (text.size() > kAtsSuffix.size() && text.substr(text.size() - kAtsSuffix.size()) == kAtsSuffix) {
    card.ats = true;
    text.remove_suffix(kAtsSuffix.size());
  }
  if (!appendHex(text, card.uid)) return false;
  return card.uid.size() == 4 || card.uid.size() == 7;
}

ParsedScript parseScript(std::string_view text) {
  ParsedScript result;
  int lineNumber = 0;
  std::size_t pos = 0;
  // `<=` lets an empty final piece through. It has no words, so text ending in '\n' adds no error.
  while (pos <= text.size()) {
    std::size_t newline = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
    // Counted before any skipping, so error line numbers match the source, including blank and
    // comment lines.
    ++lineNumber;
    if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);

    std::vector<std::string_view> words = splitWords(line);
    if (!words.empty()) {
      ScriptAction action;
      std::string error;
      // A line with no valid time gets no command check at all; only the time error is reported.
      if (auto ms = parseSeconds(words[0])) {
        action.atMs = *ms;
        error = words.size() < 2 ? "missing command after the time" : parseCommand(words, action);
      } else {
        error = "the line must start with a time in seconds, not " + quoted(words[0]);
      }
      if (error.empty())
        result.actions.push_back(std::move(action));
      else
        result.errors.push_back({lineNumber, std::move(error)});
    }
    if (newline == std::string_view::npos) break;
    pos = newline + 1;
  }
  return result;
}

std::string formatScriptError(std::string_view source, const ScriptError& error) {
  return std::string(source) + ":" + std::to_string(error.line) + ": " + error.message;
}

}  // namespace sim
