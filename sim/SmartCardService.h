#pragma once
// A stand-in for the system's smart-card service (PC/SC), for the Windows build under Wine, whose
// own winscard.dll has only stubs: readers that come and go, contactless cards put on and taken off
// with the answer each gives to GET DATA (FF CA 00 00 00), the service stopping and starting.
// `winscard.dll` built from this folder exports the SCard functions the tool binds on top of it;
// tests link `sim_core` and drive the model directly.
//
// Script, one action per line, `SECONDS COMMAND [ARGS]` (seconds from the start, as for the
// FT232/PN532 simulator; `#` starts a comment):
//
//   0    reader 0 Virtual PCD 00 00   slot 0 gets a reader of that name (the rest of the line)
//   1    card 0 04A1B2C3              a card on slot 0 answering its UID and 90 00
//   2    card 0 answer 6A 81          a card answering exactly these bytes
//   3    remove 0                     the card on slot 0 taken off
//   4    unplug 0                     the reader of slot 0 gone (a card on it stays there)
//   5    reader 0                     the same reader back under its earlier name
//   6    stop / start                 the service stops (every context and card handle is void) /
//                                     starts again
//   7    reset                        no readers, no cards, the service running, counters zero
//
// The same commands without the time are applied at once through command().
#include <cstdint>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Script.h"

namespace sim::pcsc {

struct Action {
  enum class Kind { Reader, Unplug, Card, Remove, Stop, Start, Reset };

  std::uint64_t atMs = 0;
  Kind kind = Kind::Reset;
  int slot = 0;
  std::string name;                  // Reader (empty: the slot's earlier name)
  std::vector<std::uint8_t> answer;  // Card: the whole answer to GET DATA

  friend bool operator==(const Action&, const Action&) = default;
};

struct ParsedActions {
  std::vector<Action> actions;
  std::vector<ScriptError> errors;
};

// A whole script (every line with its time).
ParsedActions parseScript(std::string_view text);
// One command without a time; nullopt with `error` set when it is malformed.
std::optional<Action> parseCommand(std::string_view line, std::string& error);

// Results and states with the values both platforms' interfaces use.
enum : std::uint32_t {
  kSuccess = 0,
  kCancelled = 0x80100002,
  kInvalidHandle = 0x80100003,
  kInsufficientBuffer = 0x80100008,
  kUnknownReader = 0x80100009,
  kTimeout = 0x8010000A,
  kNoSmartcard = 0x8010000C,
  kInvalidValue = 0x80100011,
  kReaderUnavailable = 0x80100017,
  kNoService = 0x8010001D,
  kServiceStopped = 0x8010001E,
  kNoReadersAvailable = 0x8010002E,
  kRemovedCard = 0x80100069,
};

inline constexpr std::uint32_t kStateUnaware = 0x0000;
inline constexpr std::uint32_t kStateChanged = 0x0002;
inline constexpr std::uint32_t kStateUnknown = 0x0004;
inline constexpr std::uint32_t kStateEmpty = 0x0010;
inline constexpr std::uint32_t kStatePresent = 0x0020;
inline constexpr std::uint32_t kStateInUse = 0x0100;
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr std::uint32_t kProtocolT1 = 2;

// One entry of a state query, in the service's own terms (the exported function copies to and
// from the platform's structure).
struct StateQuery {
  std::string reader;
  std::uint32_t currentState = 0;
  std::uint32_t eventState = 0;
  std::vector<std::uint8_t> atr;
};

// The ATR a contactless storage card shows through a PC/SC reader.
extern const std::vector<std::uint8_t> kContactlessAtr;

class Service {
 public:
  // The process's service; its clock and script start on first use.
  static Service& instance();

  Service();

  // Milliseconds since the start; the default is the steady clock. Scripted actions take effect
  // at the first call into the service at or after their time.
  void setClock(std::function<std::uint64_t()> now);
  // Replaces the script; its times count from the start. Returns the malformed lines.
  std::vector<ScriptError> loadScript(std::string_view text);
  // Applies one command now; false (and nothing done) when it is malformed.
  bool command(std::string_view line, std::string* error = nullptr);

  std::uint32_t establishContext(std::uint32_t scope, std::uint64_t& context);
  std::uint32_t releaseContext(std::uint64_t context);
  // A multi-string of the readers' names; `buffer` null asks for the length (in bytes, with both
  // ending NULs).
  std::uint32_t listReaders(std::uint64_t context, char* buffer, std::uint32_t& length);
  // Waits up to `timeoutMs` (kInfinite: no limit) for a state other than the one the caller
  // knows; 0 reports at once.
  std::uint32_t getStatusChange(std::uint64_t context, std::uint32_t timeoutMs,
                                std::vector<StateQuery>& states);
  std::uint32_t connect(std::uint64_t context, std::string_view reader, std::uint64_t& card,
                        std::uint32_t& protocol);
  std::uint32_t disconnect(std::uint64_t card);
  std::uint32_t transmit(std::uint64_t card, const std::uint8_t* send, std::size_t sendLength,
                         std::uint8_t* receive, std::uint32_t& receiveLength);
  std::uint32_t cancel(std::uint64_t context);

  // Commands the cards have received since the start or the last reset.
  std::uint32_t commandsReceived();
  // Contexts established and not yet released.
  std::size_t openContexts();

 private:
  struct Slot {
    int number = 0;
    std::string name;
    bool plugged = false;
    std::optional<std::vector<std::uint8_t>> card;  // the card's answer to GET DATA
    std::uint32_t events = 0;                       // insertions and removals
    std::uint32_t cardSerial = 0;                   // changes with every card put on
  };
  struct Handle {
    std::uint64_t id = 0;
    std::uint64_t context = 0;
    int slot = 0;
    std::uint32_t cardSerial = 0;
  };
  struct Context {
    std::uint64_t id = 0;
    bool cancelled = false;
    int waiting = 0;  // state queries of this context waiting now
  };

  void applyDue(std::unique_lock<std::mutex>& lock);
  void apply(const Action& action);
  std::uint64_t now() const;
  Slot* slotNamed(std::string_view name);
  Slot* slotNumbered(int number);
  Context* contextOf(std::uint64_t id);
  std::uint32_t checkContext(std::uint64_t id);
  std::uint32_t stateOf(const Slot* slot) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<std::uint64_t()> clock_;
  std::uint64_t startTicks_ = 0;
  std::vector<Action> script_;
  std::size_t nextAction_ = 0;
  bool running_ = true;
  std::vector<Slot> slots_;
  std::vector<Context> contexts_;
  std::vector<Handle> handles_;
  std::uint64_t nextId_ = 1;
  std::uint32_t commands_ = 0;
};

}  // namespace sim::pcsc
