/*
 * Runs the simulated adapter and reader chip behind the driver functions, as one process-wide
 * instance guarded by one mutex. Simulated time is the clock's milliseconds minus originMs_, held
 * monotonic in lastUs_. Script, demo and host-write events wait in events_, keyed by microsecond.
 * Each public call locks, reads the time and runs catchUp, which replays events and the chip's own
 * due actions in time order and moves chip output into the adapter after each step. Reads sleep
 * with the lock released until enough bytes have arrived or the time-out ends.
 */
#include "sim/Simulator.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace sim {
namespace {

// Holds the path of a script file; when it is unset or empty, the demo runs instead.
constexpr const char* kScriptVariable = "PN532SIM_SCRIPT";

// Demo rhythm: the first card after a second, then absent 2-4 s, present 1-2 s.
constexpr std::uint64_t kDemoFirstCardMs = 1000;
constexpr std::uint64_t kDemoAbsentMinMs = 2000;
constexpr std::uint64_t kDemoAbsentMaxMs = 4000;
constexpr std::uint64_t kDemoPresentMinMs = 1000;
constexpr std::uint64_t kDemoPresentMaxMs = 2000;

// A clock that does not move while a read sleeps on it would spin for ever; give up after this
// many sleeps without progress.
constexpr int kMaxStalledSleeps = 100;

// Uses the steady clock, so wall-clock changes never move simulated time; only differences from
// originMs_ matter.
std::uint64_t realNowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void realSleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

Simulator& Simulator::instance() {
  // A function-local static is built on first use, so the environment script is read then, not at
  // program start.
  static Simulator simulator;
  return simulator;
}

Simulator::Simulator() : random_(std::random_device{}()) {
  // The origin is fixed before loadFromEnvironment, since startDemo reads nowUs and script times
  // count from this moment.
  originMs_ = static_cast<std::int64_t>(clockNowMs());
  pn532_.powerOn();
  loadFromEnvironment();
}

void Simulator::loadFromEnvironment() {
  const char* path = std::getenv(kScriptVariable);
  if (path == nullptr || *path == '\0') {
    startDemo();
    return;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << kScriptVariable << ": cannot read " << path << "\n";
    // An unreadable file leaves no events at all: neither script nor demo.
    return;
  }
  std::ostringstream text;
  text << file.rdbuf();
  // Good lines are scheduled even when others fail; each bad line prints one message.
  for (const ScriptError& error : loadScript(text.str()))
    std::cerr << kScriptVariable << " " << formatScriptError(path, error) << "\n";
}

void Simulator::reset() {
  std::lock_guard lock(mutex_);
  // Scheduled events are dropped too, the demo included, so after a reset nothing happens until
  // the caller acts. Injected clock functions stay.
  events_.clear();
  ft232_ = Ft232{};
  pn532_ = Pn532{};
  pn532_.powerOn();
  written_.clear();
  originMs_ = static_cast<std::int64_t>(clockNowMs());
  // lastUs_ must drop to 0 as well, or nowUs would keep returning the old, larger time.
  lastUs_ = 0;
}

void Simulator::setClock(std::function<std::uint64_t()> nowMs, std::function<void(std::uint32_t)> sleepMs) {
  std::lock_guard lock(mutex_);
  // Simulated time is read with the old clock before swapping, then the origin is shifted so time
  // continues. For example, at 5000 ms simulated with a new clock reading 100, originMs_ becomes
  // -4900 and nowUs still gives 5000 ms.
  std::uint64_t simulatedMs = nowUs() / 1000;
  // Both functions or neither: if only one is given, the real clock and sleep come back.
  if (nowMs && sleepMs) {
    clockNow_ = std::move(nowMs);
    clockSleep_ = std::move(sleepMs);
  } else {
    clockNow_ = nullptr;
    clockSleep_ = nullptr;
  }
  originMs_ = static_cast<std::int64_t>(clockNowMs()) - static_cast<std::int64_t>(simulatedMs);
}

std::uint64_t Simulator::clockNowMs() const { return clockNow_ ? clockNow_() : realNowMs(); }

std::uint64_t Simulator::nowUs() {
  std::int64_t ms = static_cast<std::int64_t>(clockNowMs()) - originMs_;
  // A clock behind the origin gives 0, and the max with lastUs_ means no caller ever sees an
  // earlier time than before.
  std::uint64_t us = ms > 0 ? static_cast<std::uint64_t>(ms) * 1000 : 0;
  lastUs_ = std::max(lastUs_, us);
  return lastUs_;
}

std::uint64_t Simulator::nowMs() {
  std::lock_guard lock(mutex_);
  return nowUs() / 1000;
}

std::vector<ScriptError> Simulator::loadScript(std::string_view text) {
  ParsedScript parsed = parseScript(text);
  // Each action is scheduled under its own lock. Times count from the origin, so an action already
  // past runs on the next catchUp.
  for (ScriptAction& action : parsed.actions) schedule(std::move(action));
  return parsed.errors;
}

void Simulator::schedule(ScriptAction action) {
  std::lock_guard lock(mutex_);
  std::uint64_t atUs = action.atMs * 1000;
  Event event;
  event.kind = Event::Kind::Script;
  event.action = std::move(action);
  events_.emplace(atUs, std::move(event));
}

void Simulator::startDemo() {
  std::lock_guard lock(mutex_);
  Event event;
  event.kind = Event::Kind::Demo;
  // Relative to now, unlike script times, which are absolute.
  events_.emplace(nowUs() + kDemoFirstCardMs * 1000, std::move(event));
}

// ---- direct control ---------------------------------------------------------------------------

void Simulator::plug() {
  std::lock_guard lock(mutex_);
  std::uint64_t now = nowUs();
  // catchUp runs first so everything due before the plug happens in the old state.
  catchUp(now);
  doPlug(now);
}

void Simulator::unplug() {
  std::lock_guard lock(mutex_);
  catchUp(nowUs());
  doUnplug();
}

void Simulator::setCards(std::vector<Card> cards) {
  std::lock_guard lock(mutex_);
  std::uint64_t now = nowUs();
  catchUp(now);
  pn532_.setField(now, std::move(cards));
}

void Simulator::removeCards() { setCards({}); }

void Simulator::injectNoise(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  std::uint64_t now = nowUs();
  catchUp(now);
  // Goes through apply so injected noise lands exactly like a scripted `noise`, and only while
  // plugged.
  ScriptAction action;
  action.kind = ScriptAction::Kind::Noise;
  action.bytes = std::move(bytes);
  apply(now, action);
}

void Simulator::delayNextAnswer(std::uint32_t ms) {
  std::lock_guard lock(mutex_);
  catchUp(nowUs());
  pn532_.delayNextAnswer(ms);
}

// ---- observation ------------------------------------------------------------------------------

std::vector<HostFrame> Simulator::framesReceived() {
  std::lock_guard lock(mutex_);
  catchUp(nowUs());
  return pn532_.framesReceived();
}

std::vector<std::uint8_t> Simulator::bytesWritten() {
  std::lock_guard lock(mutex_);
  return written_;
}

int Simulator::openHandleCount() {
  std::lock_guard lock(mutex_);
  catchUp(nowUs());
  return ft232_.openHandleCount();
}

bool Simulator::plugged() {
  std::lock_guard lock(mutex_);
  catchUp(nowUs());
  return ft232_.plugged();
}

std::vector<Card> Simulator::cards() {
  std::lock_guard lock(mutex_);
  catchUp(nowUs());
  return pn532_.field();
}

// ---- event replay -----------------------------------------------------------------------------

std::optional<std::uint64_t> Simulator::nextEventUs() {
  std::optional<std::uint64_t> next = pn532_.nextDueUs();
  if (!events_.empty() && (!next || events_.begin()->first < *next)) next = events_.begin()->first;
  return next;
}

void Simulator::catchUp(std::uint64_t nowUs) {
  for (;;) {
    std::optional<std::uint64_t> due = pn532_.nextDueUs();
    bool haveEvent = !events_.empty() && events_.begin()->first <= nowUs;
    // Events at or before nowUs are taken in key order. The chip's own action wins only when
    // strictly earlier than the first event; on a tie, the event runs first.
    if (due && *due <= nowUs && (!haveEvent || *due < events_.begin()->first)) {
      pn532_.advance(*due);
    } else if (haveEvent) {
      // Extracted before running because runEvent may add events; the demo reschedules itself.
      auto node = events_.extract(events_.begin());
      runEvent(node.key(), node.mapped());
    } else {
      return;
    }
    // Routed after every step, so output the chip made before a later unplug event is already in
    // the adapter when that event runs.
    routeReaderOutput();
  }
}

void Simulator::runEvent(std::uint64_t atUs, Event& event) {
  switch (event.kind) {
    case Event::Kind::Script:
      return apply(atUs, event.action);
    case Event::Kind::Demo:
      return applyDemo(atUs);
    case Event::Kind::HostBytes:
      if (event.txEpoch != ft232_.txEpoch()) return;  // purged or unplugged before it was sent
      // `garbled` records whether the line settings matched the reader when the bytes were
      // written, not now.
      if (event.garbled)
        pn532_.receiveGarbage(atUs);
      else
        pn532_.receive(atUs, event.bytes);
      return;
  }
}

void Simulator::apply(std::uint64_t atUs, const ScriptAction& action) {
  switch (action.kind) {
    case ScriptAction::Kind::Card:
      return pn532_.setField(atUs, action.cards);
    case ScriptAction::Kind::Remove:
      return pn532_.setField(atUs, {});
    case ScriptAction::Kind::Unplug:
      return doUnplug();
    case ScriptAction::Kind::Plug:
      return doPlug(atUs);
    case ScriptAction::Kind::Noise:
      // All noise bytes arrive at the same moment; while unplugged, they are dropped.
      if (ft232_.plugged())
        for (std::uint8_t byte : action.bytes) ft232_.deliver({atUs, byte});
      return;
    case ScriptAction::Kind::Late:
      // The chip adds this to any delay still pending, so two `late 400` actions give 800 ms.
      return pn532_.delayNextAnswer(action.ms);
  }
}

void Simulator::applyDemo(std::uint64_t atUs) {
  auto between = [this](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(random_);
  };
  Event next;
  next.kind = Event::Kind::Demo;
  // The branch follows the field as it is now, so a card placed by a script or setCards makes the
  // next demo step remove it.
  if (pn532_.field().empty()) {
    Card card;
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 4; ++i) card.uid.push_back(static_cast<std::uint8_t>(byte(random_)));
    if (card.uid[0] == 0x88) card.uid[0] = 0x04;  // 0x88 is the cascade tag, never a UID's first byte
    pn532_.setField(atUs, {card});
    // Bounds are inclusive, in whole milliseconds: presence lasts 1000 to 2000 ms, then the value
    // is scaled to µs.
    events_.emplace(atUs + between(kDemoPresentMinMs, kDemoPresentMaxMs) * 1000, std::move(next));
  } else {
    pn532_.setField(atUs, {});
    events_.emplace(atUs + between(kDemoAbsentMinMs, kDemoAbsentMaxMs) * 1000, std::move(next));
  }
}

void Simulator::routeReaderOutput() {
  std::vector<TimedByte> output = pn532_.takeOutput();
  // Output is taken even when unplugged, so it is discarded rather than delivered after a later
  // plug.
  if (!ft232_.plugged()) return;
  bool clean = ft232_.lineMatchesReader();
  for (TimedByte byte : output) {
    // When the adapter's baud rate or format differs from the reader's, each byte reaches the host
    // altered by Ft232::scramble.
    if (!clean) byte.value = Ft232::scramble(byte.value);
    ft232_.deliver(byte);
  }
}

void Simulator::doPlug(std::uint64_t) {
  // Plugging twice does nothing, so it cannot restart the chip.
  if (ft232_.plugged()) return;
  ft232_.plug();
  pn532_.powerOn();  // the module is powered from the adapter: it starts asleep again
}

void Simulator::doUnplug() {
  if (!ft232_.plugged()) return;
  ft232_.unplug();
  pn532_.powerOff();
}

// ---- driver functions -------------------------------------------------------------------------

std::uint32_t Simulator::open(int deviceNumber, void** handle) {
  std::lock_guard lock(mutex_);
  std::uint64_t now = nowUs();
  catchUp(now);
  return ft232_.open(deviceNumber, handle, now);
}

std::uint32_t Simulator::close(void* handle) {
  std::lock_guard lock(mutex_);
  catchUp(nowUs());
  return ft232_.close(handle);
}

std::uint32_t Simulator::resetDevice(void* handle) {
  std::lock_guard lock(mutex_);
  std::uint64_t now = nowUs();
  catchUp(now);
  if (std::uint32_t status = ft232_.check(handle)) return status;
  // Like the adapter's Reset SIO request: both buffers purged, baud rate and format kept.
  ft232_.purgeRx(now);
  ft232_.purgeTx(now);
  return Ft232::kOk;
}

std::uint32_t Simulator::purge(void* handle, std::uint32_t mask) {
  std::lock_guard lock(mutex_);
  std::uint64_t now = nowUs();
  catchUp(now);
  if (std::uint32_t status = ft232_.check(handle)) return status;
  // Unknown bits are refused before either buffer is touched.
  if ((mask & ~(Ft232::kPurgeRx | Ft232::kPurgeTx)) != 0) return Ft232::kInvalidParameter;
  if (mask & Ft232::kPurgeRx) ft232_.purgeRx(now);
  if (mask & Ft232::kPurgeTx) ft232_.purgeTx(now);
  return Ft232::kOk;
}

std::uint32_t Simulator::setBaudRate(void* handle, std::uint32_t baudRate) {
  std::lock_guard lock(mutex_);
  catchUp(nowUs());
  if (std::uint32_t status = ft232_.check(handle)) return status;
  return ft232_.setBaudRate(baudRate);
}

std::uint32_t Simulator::setDataCharacteristics(void* handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                std::uint8_t parity) {
  std::lock_guard lock(mutex_);
  catchUp(nowUs());
  if (std::uint32_t status = ft232_.check(handle)) return status;
  return ft232_.setDataCharacteristics(wordLength, stopBits, parity);
}

std::uint32_t Simulator::setTimeouts(void* handle, std::uint32_t readMs, std::uint32_t writeMs) {
  std::lock_guard lock(mutex_);
  catchUp(nowUs());
  if (std::uint32_t status = ft232_.check(handle)) return status;
  ft232_.setTimeouts(readMs, writeMs);
  return Ft232::kOk;
}

std::uint32_t Simulator::getQueueStatus(void* handle, std::uint32_t* rxBytes) {
  std::lock_guard lock(mutex_);
  std::uint64_t now = nowUs();
  catchUp(now);
  if (std::uint32_t status = ft232_.check(handle)) return status;
  if (rxBytes == nullptr) return Ft232::kInvalidParameter;
  *rxBytes = static_cast<std::uint32_t>(ft232_.available(now));
  return Ft232::kOk;
}

std::uint32_t Simulator::write(void* handle, const void* buffer, std::uint32_t count, std::uint32_t* written) {
  std::lock_guard lock(mutex_);
  std::uint64_t now = nowUs();
  catchUp(now);
  // Zeroed first so a caller sees 0 written on every error return.
  if (written != nullptr) *written = 0;
  if (std::uint32_t status = ft232_.check(handle)) return status;
  if (written == nullptr || (buffer == nullptr && count > 0)) return Ft232::kInvalidParameter;
  if (count == 0) return Ft232::kOk;

  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // Logged for bytesWritten even when the line settings garble the bytes for the chip.
  written_.insert(written_.end(), bytes, bytes + count);
  // The adapter takes the bytes at once and clocks them out at the line's speed; the reader
  // handles them when the last one has arrived.
  Event event;
  event.kind = Event::Kind::HostBytes;
  event.bytes.assign(bytes, bytes + count);
  event.garbled = !ft232_.lineMatchesReader();
  event.txEpoch = ft232_.txEpoch();
  // Keyed by the moment transmit gives, so the chip receives the whole write in one call, not byte
  // by byte.
  events_.emplace(ft232_.transmit(now, count), std::move(event));
  *written = count;
  return Ft232::kOk;
}

std::uint32_t Simulator::read(void* handle, void* buffer, std::uint32_t count, std::uint32_t* received) {
  std::unique_lock lock(mutex_);
  std::uint64_t now = nowUs();
  catchUp(now);
  if (received != nullptr) *received = 0;
  if (std::uint32_t status = ft232_.check(handle)) return status;
  if (received == nullptr || (buffer == nullptr && count > 0)) return Ft232::kInvalidParameter;

  // A zero read time-out means waiting without a set limit, capped at kForeverCapMs.
  std::uint32_t timeoutMs = ft232_.readTimeoutMs() != 0 ? ft232_.readTimeoutMs() : kForeverCapMs;
  std::uint64_t deadline = now + std::uint64_t{timeoutMs} * 1000;
  int stalledSleeps = 0;
  for (;;) {
    std::size_t ready = ft232_.available(now);
    // On time-out or a stuck clock the call still succeeds, with `*received` below `count`,
    // possibly 0.
    if (ready >= count || now >= deadline || stalledSleeps >= kMaxStalledSleeps) {
      *received = static_cast<std::uint32_t>(
          ft232_.take(now, std::span(static_cast<std::uint8_t*>(buffer), std::min<std::size_t>(ready, count))));
      return Ft232::kOk;
    }
    // Sleep until the next byte lands, something else happens, or the time-out ends.
    std::uint64_t wake = deadline;
    if (auto arrival = ft232_.nextArrivalUs(now)) wake = std::min(wake, *arrival);
    if (auto event = nextEventUs()) wake = std::min(wake, *event);
    // Rounded up to whole milliseconds, at least 1. For example, now 10000 µs and wake 12300 µs
    // give (2300 + 999) / 1000 = 3 ms; a wake already passed gives 1.
    auto sleepMs = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (wake - std::min(wake, now) + 999) / 1000));
    // Copied before unlocking, so a concurrent setClock cannot swap the function this call uses.
    auto sleep = clockSleep_ ? clockSleep_ : std::function<void(std::uint32_t)>(realSleepMs);

    // The lock is released while sleeping so other threads can plug, unplug, write or set cards
    // meanwhile.
    lock.unlock();
    sleep(sleepMs);
    lock.lock();

    std::uint64_t later = nowUs();
    // A sleep that moved time resets the count, so only consecutive stalled sleeps reach
    // kMaxStalledSleeps.
    stalledSleeps = later == now ? stalledSleeps + 1 : 0;
    now = later;
    catchUp(now);
    // Checked again because the handle may have been closed during the sleep.
    if (std::uint32_t status = ft232_.check(handle)) return status;
  }
}

}  // namespace sim
