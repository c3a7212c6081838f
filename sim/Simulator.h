#pragma once
// The simulated reader set-up (FT232 adapter + PN532 module + cards in the field) behind the ten
// D2XX driver functions. One process-wide instance; the exported functions (and
// `driverFunctions()`) forward to it.
//
// Time: everything runs on simulated time, milliseconds since the simulator started (library
// load or `reset()`). The clock is the real steady clock with real sleeping unless a test
// installs its own with `setClock`; a blocking FT_Read then sleeps through that clock, so with a
// virtual clock it only advances virtual time. Events (script actions, bytes on the wires, card
// answers) are replayed in time order whenever a call comes in, so the outcome does not depend on
// how often the host calls.
//
// Start-up: if the environment variable PN532SIM_SCRIPT names a file, that script runs (malformed
// lines are reported on standard error and skipped); otherwise a demo puts a new random 4-byte
// card on the reader every few seconds for a second or two.
//
// Thread-safe: every call takes one lock, which a blocking read releases while it sleeps.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string_view>
#include <vector>

#include "sim/Card.h"
#include "sim/Ft232.h"
#include "sim/Pn532.h"
#include "sim/Script.h"

namespace sim {

// The ten driver functions with the vendor's C signatures, in the order of the tool's table.
struct DriverFunctions {
  std::uint32_t (*open)(int deviceNumber, void** handle);
  std::uint32_t (*close)(void* handle);
  std::uint32_t (*resetDevice)(void* handle);
  std::uint32_t (*purge)(void* handle, std::uint32_t mask);
  std::uint32_t (*setBaudRate)(void* handle, std::uint32_t baudRate);
  std::uint32_t (*setDataCharacteristics)(void* handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                          std::uint8_t parity);
  std::uint32_t (*setTimeouts)(void* handle, std::uint32_t readMs, std::uint32_t writeMs);
  std::uint32_t (*getQueueStatus)(void* handle, std::uint32_t* rxBytes);
  std::uint32_t (*write)(void* handle, void* buffer, std::uint32_t count, std::uint32_t* written);
  std::uint32_t (*read)(void* handle, void* buffer, std::uint32_t count, std::uint32_t* received);
};

// The simulator's exported FT_* functions, for filling a driver table without loading a library.
DriverFunctions driverFunctions();

class Simulator {
 public:
  // A read with time-out 0 ("wait forever") gives up after this long, so nothing can hang.
  static constexpr std::uint32_t kForeverCapMs = 10000;

  static Simulator& instance();

  // Back to a fresh state: time 0, plugged, reader asleep, no cards, no script, no demo,
  // no handles, empty logs. The installed clock stays.
  void reset();

  // Installs the clock: `nowMs` returns milliseconds (any origin), `sleepMs` waits that long.
  // Empty functions bring back the real clock. Simulated time carries on from where it was.
  void setClock(std::function<std::uint64_t()> nowMs, std::function<void(std::uint32_t)> sleepMs);
  // Simulated milliseconds since the start.
  std::uint64_t nowMs();

  // Schedules the script's valid lines (times from the start; past times happen at once) and
  // returns the malformed ones.
  std::vector<ScriptError> loadScript(std::string_view text);
  void schedule(ScriptAction action);
  // Runs the demo from now on: a random 4-byte card comes and goes every few seconds.
  void startDemo();

  // Direct control, effective now.
  void plug();
  void unplug();
  void setCards(std::vector<Card> cards);
  void removeCards();
  void injectNoise(std::vector<std::uint8_t> bytes);
  void delayNextAnswer(std::uint32_t ms);

  // Observation.
  std::vector<HostFrame> framesReceived();
  std::vector<std::uint8_t> bytesWritten();  // every byte the host passed to FT_Write
  int openHandleCount();
  bool plugged();
  std::vector<Card> cards();

  // The driver functions (vendor statuses; see Ft232.h for handles and opening).
  std::uint32_t open(int deviceNumber, void** handle);
  std::uint32_t close(void* handle);
  std::uint32_t resetDevice(void* handle);
  std::uint32_t purge(void* handle, std::uint32_t mask);
  std::uint32_t setBaudRate(void* handle, std::uint32_t baudRate);
  std::uint32_t setDataCharacteristics(void* handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                       std::uint8_t parity);
  std::uint32_t setTimeouts(void* handle, std::uint32_t readMs, std::uint32_t writeMs);
  std::uint32_t getQueueStatus(void* handle, std::uint32_t* rxBytes);
  std::uint32_t write(void* handle, const void* buffer, std::uint32_t count, std::uint32_t* written);
  std::uint32_t read(void* handle, void* buffer, std::uint32_t count, std::uint32_t* received);

 private:
  struct Event {
    enum class Kind { Script, HostBytes, Demo };
    Kind kind = Kind::Script;
    ScriptAction action;              // Script
    std::vector<std::uint8_t> bytes;  // HostBytes
    bool garbled = false;             // HostBytes sent with line settings the reader cannot follow
    std::uint64_t txEpoch = 0;        // HostBytes: void after a transmit purge
  };

  Simulator();
  void loadFromEnvironment();

  std::uint64_t clockNowMs() const;
  std::uint64_t nowUs();  // simulated, monotonic
  // Replays every event due up to `nowUs` in time order.
  void catchUp(std::uint64_t nowUs);
  std::optional<std::uint64_t> nextEventUs();
  void runEvent(std::uint64_t atUs, Event& event);
  void apply(std::uint64_t atUs, const ScriptAction& action);
  void applyDemo(std::uint64_t atUs);
  void routeReaderOutput();
  void doPlug(std::uint64_t atUs);
  void doUnplug();

  std::recursive_mutex mutex_;
  std::function<std::uint64_t()> clockNow_;
  std::function<void(std::uint32_t)> clockSleep_;
  std::int64_t originMs_ = 0;  // clock reading at simulated time 0
  std::uint64_t lastUs_ = 0;

  Ft232 ft232_;
  Pn532 pn532_;
  std::multimap<std::uint64_t, Event> events_;  // equal times keep their insertion order
  std::vector<std::uint8_t> written_;
  std::mt19937 random_;
};

}  // namespace sim
