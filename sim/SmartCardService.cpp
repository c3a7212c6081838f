#include "sim/SmartCardService.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace sim::pcsc {
namespace {

constexpr double kMaxSeconds = 1.0e6;
constexpr std::uint8_t kGetUid[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};
constexpr std::uint32_t kScopeUser = 0, kScopeSystem = 2;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The first word of `text`, which loses it and the spaces after it.
std::string_view takeWord(std::string_view& text) {
  text = trim(text);
  std::size_t end = 0;
  while (end < text.size() && !isSpace(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text = trim(text.substr(end));
  return word;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex bytes, spaces between them allowed; false on anything else or nothing.
bool parseHex(std::string_view text, std::vector<std::uint8_t>& out) {
  std::string digits;
  for (char c : text) {
    if (isSpace(c)) continue;
    if (hexDigit(c) < 0) return false;
    digits += c;
  }
  if (digits.empty() || digits.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
  return true;
}

bool parseSlot(std::string_view word, int& slot) {
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), slot);
  return ec == std::errc() && end == word.data() + word.size() && slot >= 0 && slot < 100;
}

std::optional<std::uint64_t> parseSeconds(std::string_view text) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxSeconds) return std::nullopt;
  return static_cast<std::uint64_t>(std::llround(seconds * 1000.0));
}

std::string_view withoutComment(std::string_view line) {
  const std::size_t hash = line.find('#');
  return trim(hash == std::string_view::npos ? line : line.substr(0, hash));
}

}  // namespace

const std::vector<std::uint8_t> kContactlessAtr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C,
                                                   0xA0, 0x00, 0x00, 0x03, 0x06, 0x03, 0x00,
                                                   0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};

std::optional<Action> parseCommand(std::string_view line, std::string& error) {
  std::string_view rest = withoutComment(line);
  const std::string_view word = takeWord(rest);
  Action action;
  const auto needsSlot = [&](Action::Kind kind) -> bool {
    action.kind = kind;
    const std::string_view slot = takeWord(rest);
    if (!parseSlot(slot, action.slot)) {
      error = std::string(word) + " needs a slot number 0-99";
      return false;
    }
    return true;
  };
  if (word == "reader") {
    if (!needsSlot(Action::Kind::Reader)) return std::nullopt;
    action.name = std::string(rest);
  } else if (word == "card") {
    if (!needsSlot(Action::Kind::Card)) return std::nullopt;
    std::string_view bytes = rest;
    const bool raw = bytes.starts_with("answer") && (bytes.size() == 6 || isSpace(bytes[6]));
    if (raw) bytes = trim(bytes.substr(6));
    if (!parseHex(bytes, action.answer)) {
      error = "card needs hex bytes: '" + std::string(rest) + "'";
      return std::nullopt;
    }
    if (!raw) {
      if (action.answer.size() != 4 && action.answer.size() != 7 && action.answer.size() != 10) {
        error = "card needs a UID of 4, 7 or 10 bytes (or 'answer' and the bytes)";
        return std::nullopt;
      }
      action.answer.push_back(0x90);
      action.answer.push_back(0x00);
    }
    return action;
  } else if (word == "remove") {
    if (!needsSlot(Action::Kind::Remove)) return std::nullopt;
  } else if (word == "unplug") {
    if (!needsSlot(Action::Kind::Unplug)) return std::nullopt;
  } else if (word == "stop" || word == "start" || word == "reset") {
    action.kind = word == "stop" ? Action::Kind::Stop
                  : word == "start" ? Action::Kind::Start
                                    : Action::Kind::Reset;
  } else {
    error = word.empty() ? "command missing" : "unknown command '" + std::string(word) + "'";
    return std::nullopt;
  }
  if (action.kind != Action::Kind::Reader && !rest.empty()) {
    error = std::string(word) + " takes no further arguments: '" + std::string(rest) + "'";
    return std::nullopt;
  }
  return action;
}

ParsedActions parseScript(std::string_view text) {
  ParsedActions parsed;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    std::string_view rest = withoutComment(line);
    if (rest.empty()) continue;
    const std::string_view time = takeWord(rest);
    const auto ms = parseSeconds(time);
    if (!ms) {
      parsed.errors.push_back({number, "time in seconds expected: '" + std::string(time) + "'"});
      continue;
    }
    std::string error;
    auto action = parseCommand(rest, error);
    if (!action) {
      parsed.errors.push_back({number, error});
      continue;
    }
    action->atMs = *ms;
    parsed.actions.push_back(std::move(*action));
  }
  // Applied in time order; lines with the same time keep their order.
  std::ranges::stable_sort(parsed.actions, {}, &Action::atMs);
  return parsed;
}

Service& Service::instance() {
  static Service service;
  return service;
}

Service::Service() { startTicks_ = now(); }

std::uint64_t Service::now() const {
  if (clock_) return clock_();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void Service::setClock(std::function<std::uint64_t()> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
  startTicks_ = now();
}

std::vector<ScriptError> Service::loadScript(std::string_view text) {
  ParsedActions parsed = parseScript(text);
  std::lock_guard lock(mutex_);
  script_ = std::move(parsed.actions);
  nextAction_ = 0;
  return parsed.errors;
}

bool Service::command(std::string_view line, std::string* error) {
  std::string message;
  const auto action = parseCommand(line, message);
  if (!action) {
    if (error) *error = message;
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    apply(*action);
  }
  changed_.notify_all();
  return true;
}

void Service::applyDue(std::unique_lock<std::mutex>&) {
  const std::uint64_t elapsed = now() - startTicks_;
  bool any = false;
  while (nextAction_ < script_.size() && script_[nextAction_].atMs <= elapsed) {
    apply(script_[nextAction_++]);
    any = true;
  }
  if (any) changed_.notify_all();
}

void Service::apply(const Action& action) {
  Slot* slot = slotNumbered(action.slot);
  const bool needsSlot = action.kind == Action::Kind::Reader || action.kind == Action::Kind::Card ||
                         action.kind == Action::Kind::Remove || action.kind == Action::Kind::Unplug;
  if (needsSlot && !slot) {
    slots_.push_back({action.slot, "Stand-in Reader " + std::to_string(action.slot), false, {}, 0, 0});
    slot = &slots_.back();
  }
  switch (action.kind) {
    case Action::Kind::Reader:
      if (!action.name.empty()) slot->name = action.name;
      slot->plugged = true;
      break;
    case Action::Kind::Unplug: slot->plugged = false; break;
    case Action::Kind::Card:
      // A card put on in place of another: the reader sees it leave and the new one come.
      slot->events += slot->card ? 2 : 1;
      slot->card = action.answer;
      ++slot->cardSerial;
      break;
    case Action::Kind::Remove:
      if (slot->card) ++slot->events;
      slot->card.reset();
      break;
    case Action::Kind::Stop:
      running_ = false;
      contexts_.clear();
      handles_.clear();
      break;
    case Action::Kind::Start: running_ = true; break;
    case Action::Kind::Reset:
      running_ = true;
      slots_.clear();
      contexts_.clear();
      handles_.clear();
      commands_ = 0;
      break;
  }
  // Readers in slot order, as the service lists them.
  std::ranges::sort(slots_, {}, &Slot::number);
}

Service::Slot* Service::slotNamed(std::string_view name) {
  for (Slot& s : slots_)
    if (s.plugged && s.name == name) return &s;
  return nullptr;
}

Service::Slot* Service::slotNumbered(int number) {
  for (Slot& s : slots_)
    if (s.number == number) return &s;
  return nullptr;
}

Service::Context* Service::contextOf(std::uint64_t id) {
  for (Context& c : contexts_)
    if (c.id == id) return &c;
  return nullptr;
}

// A call with a context: the service must run and know it.
std::uint32_t Service::checkContext(std::uint64_t id) {
  if (!running_) return kServiceStopped;
  return contextOf(id) ? kSuccess : kInvalidHandle;
}

std::uint32_t Service::stateOf(const Slot* slot) const {
  if (!slot) return kStateUnknown;
  std::uint32_t state = slot->card ? kStatePresent : kStateEmpty;
  if (slot->card && std::ranges::any_of(handles_, [&](const Handle& h) { return h.slot == slot->number; }))
    state |= kStateInUse;
  return state | (slot->events << 16);
}

std::uint32_t Service::establishContext(std::uint32_t scope, std::uint64_t& context) {
  std::unique_lock lock(mutex_);
  applyDue(lock);
  if (scope != kScopeUser && scope != 1 && scope != kScopeSystem) return kInvalidValue;
  if (!running_) return kNoService;
  context = 0xC0000000u + nextId_++;
  contexts_.push_back({context, false});
  return kSuccess;
}

std::uint32_t Service::releaseContext(std::uint64_t context) {
  std::unique_lock lock(mutex_);
  applyDue(lock);
  if (const std::uint32_t r = checkContext(context); r != kSuccess) return r;
  std::erase_if(handles_, [&](const Handle& h) { return h.context == context; });
  std::erase_if(contexts_, [&](const Context& c) { return c.id == context; });
  changed_.notify_all();
  return kSuccess;
}

std::uint32_t Service::listReaders(std::uint64_t context, char* buffer, std::uint32_t& length) {
  std::unique_lock lock(mutex_);
  applyDue(lock);
  if (const std::uint32_t r = checkContext(context); r != kSuccess) return r;
  std::string names;
  for (const Slot& s : slots_) {
    if (!s.plugged) continue;
    names += s.name;
    names += '\0';
  }
  if (names.empty()) return kNoReadersAvailable;
  names += '\0';
  const auto needed = static_cast<std::uint32_t>(names.size());
  if (buffer && length < needed) {
    length = needed;
    return kInsufficientBuffer;
  }
  if (buffer) std::memcpy(buffer, names.data(), names.size());
  length = needed;
  return kSuccess;
}

std::uint32_t Service::getStatusChange(std::uint64_t context, std::uint32_t timeoutMs,
                                       std::vector<StateQuery>& states) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    applyDue(lock);
    if (const std::uint32_t r = checkContext(context); r != kSuccess) return r;
    Context* own = contextOf(context);
    if (own->cancelled) {
      own->cancelled = false;
      return kCancelled;
    }
    bool anyChanged = false;
    for (StateQuery& q : states) {
      const Slot* slot = slotNamed(q.reader);
      const std::uint32_t now = stateOf(slot);
      // What the caller knows differs in the state bits or, where it gave one, the event count.
      const std::uint32_t bits = kStateUnknown | kStateEmpty | kStatePresent | kStateInUse;
      const std::uint32_t knownCount = q.currentState >> 16;
      const bool changed = q.currentState == kStateUnaware ||
                           (q.currentState & bits) != (now & bits) ||
                           (knownCount != 0 && knownCount != (now >> 16));
      q.eventState = now | (changed ? kStateChanged : 0);
      q.atr = slot && slot->card ? kContactlessAtr : std::vector<std::uint8_t>{};
      anyChanged = anyChanged || changed;
    }
    if (anyChanged) return kSuccess;
    if (timeoutMs == 0) return kTimeout;
    // Woken by a command, a cancel or the next scripted action; the script is looked at every
    // 50 ms at most.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    if (timeoutMs != kInfinite) {
      if (std::chrono::steady_clock::now() >= deadline) return kTimeout;
      until = std::min(until, deadline);
    }
    ++own->waiting;
    changed_.wait_until(lock, until);
    if (Context* c = contextOf(context)) --c->waiting;
  }
}

std::uint32_t Service::connect(std::uint64_t context, std::string_view reader, std::uint64_t& card,
                               std::uint32_t& protocol) {
  std::unique_lock lock(mutex_);
  applyDue(lock);
  if (const std::uint32_t r = checkContext(context); r != kSuccess) return r;
  const Slot* slot = slotNamed(reader);
  if (!slot) return kUnknownReader;
  if (!slot->card) return kNoSmartcard;
  card = 0xCA000000u + nextId_++;
  handles_.push_back({card, context, slot->number, slot->cardSerial});
  protocol = kProtocolT1;
  return kSuccess;
}

std::uint32_t Service::disconnect(std::uint64_t card) {
  std::unique_lock lock(mutex_);
  applyDue(lock);
  if (!running_) return kServiceStopped;
  const auto erased = std::erase_if(handles_, [&](const Handle& h) { return h.id == card; });
  return erased ? kSuccess : kInvalidHandle;
}

std::uint32_t Service::transmit(std::uint64_t card, const std::uint8_t* send, std::size_t sendLength,
                                std::uint8_t* receive, std::uint32_t& receiveLength) {
  std::unique_lock lock(mutex_);
  applyDue(lock);
  if (!running_) return kServiceStopped;
  const auto handle = std::ranges::find(handles_, card, &Handle::id);
  if (handle == handles_.end()) return kInvalidHandle;
  const Slot* slot = slotNumbered(handle->slot);
  if (!slot || !slot->plugged) return kReaderUnavailable;
  if (!slot->card || slot->cardSerial != handle->cardSerial) return kRemovedCard;
  ++commands_;
  // GET DATA for the UID gets the card's answer; any other command "instruction not supported".
  const bool getUid = sendLength == sizeof kGetUid && std::equal(send, send + sendLength, kGetUid);
  const std::vector<std::uint8_t> answer =
      getUid ? *slot->card : std::vector<std::uint8_t>{0x6D, 0x00};
  if (receiveLength < answer.size()) {
    receiveLength = static_cast<std::uint32_t>(answer.size());
    return kInsufficientBuffer;
  }
  std::ranges::copy(answer, receive);
  receiveLength = static_cast<std::uint32_t>(answer.size());
  return kSuccess;
}

std::uint32_t Service::cancel(std::uint64_t context) {
  std::unique_lock lock(mutex_);
  if (const std::uint32_t r = checkContext(context); r != kSuccess) return r;
  // Ends the waits in progress; with none, there is nothing to cancel.
  Context* own = contextOf(context);
  if (own->waiting > 0) own->cancelled = true;
  changed_.notify_all();
  return kSuccess;
}

std::uint32_t Service::commandsReceived() {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::size_t Service::openContexts() {
  std::lock_guard lock(mutex_);
  return contexts_.size();
}

}  // namespace sim::pcsc
