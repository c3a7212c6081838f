#include "device/PcscSession.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace device::pcsc {
namespace {

bool present(Dword state) {
  return (state & kStatePresent) != 0 && (state & (kStateMute | kStateUnknown)) == 0;
}

Dword eventCount(Dword state) { return state >> kEventCountShift; }

// Results that mean the context is no longer any good: the service stopped or restarted.
bool serviceLost(std::uint32_t result) {
  return result == kNoService || result == kServiceStopped || result == kInvalidHandle;
}

Entry text(std::string line) { return {Entry::Kind::Text, std::move(line), {}}; }

// The reader names of a multi-string (names ended by NUL, the list by a second NUL).
std::vector<std::string> splitNames(const std::vector<char>& buffer) {
  std::vector<std::string> names;
  auto it = buffer.begin();
  while (it != buffer.end() && *it != '\0') {
    auto end = std::find(it, buffer.end(), '\0');
    names.emplace_back(it, end);
    it = end == buffer.end() ? end : end + 1;
  }
  return names;
}

}  // namespace

std::string resultText(std::uint32_t result) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(result));
  return buffer;
}

Session::~Session() { close(); }

void Session::close() {
  if (hasContext_) {
    if (const Api* a = api()) a->releaseContext(context_);
  }
  hasContext_ = false;
  context_ = 0;
  readers_.clear();
  inUse_.clear();
}

Step Session::poll(bool refreshList, const std::string& sysfs) {
  Step step;
  const Api* a = api();
  if (!a) return step;
  if (refreshList) refresh(*a, step, sysfs);
  if (hasContext_ && !readers_.empty()) lookAtCards(*a, step);
  chooseReader();
  return step;
}

void Session::refresh(const Api& a, Step& step, const std::string& sysfs) {
  if (!hasContext_) {
    Context context = 0;
    const std::uint32_t result = code(a.establishContext(kScopeSystem, nullptr, nullptr, &context));
    // The service not running is the normal state of a machine without PC/SC readers: quiet;
    // the start line said whether it answered.
    if (result != kSuccess) return;
    hasContext_ = true;
    context_ = context;
  }

  std::vector<std::string> names;
  Dword length = 0;
  std::uint32_t result = code(a.listReaders(context_, nullptr, nullptr, &length));
  std::vector<char> buffer;
  if (result == kSuccess) {
    buffer.assign(length + 1, '\0');
    result = code(a.listReaders(context_, nullptr, buffer.data(), &length));
    if (result == kSuccess) {
      buffer.resize(std::min<std::size_t>(length, buffer.size()));
      names = splitNames(buffer);
    }
  }
  if (serviceLost(result)) {
    lostService(result, step);
    return;
  }
  // Any other failure (no readers, a reader gone between the two calls) is taken as an empty
  // list now; the next tick asks again.

  std::vector<Reader> kept;
  for (const Reader& r : readers_) {
    if (std::ranges::find(names, r.name) != names.end()) {
      kept.push_back(r);
    } else {
      step.entries.push_back(text("PC/SC: Leser entfernt: " + r.name));
    }
  }
  std::vector<Reader> next;
  for (const std::string& name : names) {
    auto known = std::ranges::find(kept, name, &Reader::name);
    if (known != kept.end()) {
      next.push_back(*known);
    } else {
      step.entries.push_back(text("PC/SC: Leser gefunden: " + name));
      next.push_back({name, kStateUnaware});
    }
  }
  readers_ = std::move(next);

  if (readers_.empty()) {
    // A PN532 desk reader that the kernel's NFC driver took never reaches the service.
    if (!kernelDriverSaid_) {
      const std::string held = kernelNfcDevices(sysfs);
      if (!held.empty()) {
        step.entries.push_back(text(
            "PC/SC: kein Leser, aber der Kernel-Treiber pn533_usb hält " + held +
            " (pn533_usb, pn533 und nfc sperren, dann übernimmt pcscd)"));
        kernelDriverSaid_ = true;
      }
    }
  } else {
    kernelDriverSaid_ = false;
  }
}

void Session::lookAtCards(const Api& a, Step& step) {
  std::vector<ReaderState> states(readers_.size());
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    states[i].reader = readers_[i].name.c_str();
    states[i].currentState = kStateUnaware;  // report the state now, without waiting for a change
  }
  const std::uint32_t result =
      code(a.getStatusChange(context_, 0, states.data(), static_cast<Dword>(states.size())));
  if (serviceLost(result)) {
    lostService(result, step);
    return;
  }
  // A reader unplugged since the last list: its states are unusable; the next list drops it.
  if (result != kSuccess) return;

  std::vector<std::string> arrived;
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    Reader& r = readers_[i];
    const Dword before = r.state;
    const Dword now = states[i].eventState & ~kStateChanged;
    if (now & (kStateUnknown | kStateUnavailable)) continue;  // gone; the next list says so
    r.state = now;
    const bool wasThere = before != kStateUnaware && present(before);
    if (present(now) && (!wasThere || eventCount(now) != eventCount(before))) {
      // Removed and put back between two looks also counts as a new card.
      if (wasThere) step.entries.push_back(text("PC/SC: Karte entfernt: " + r.name));
      step.entries.push_back(text("PC/SC: Karte aufgelegt: " + r.name));
      arrived.push_back(r.name);
    } else if (!present(now) && wasThere) {
      step.entries.push_back(text("PC/SC: Karte entfernt: " + r.name));
    }
  }

  chooseReader();
  if (std::ranges::find(arrived, inUse_) != arrived.end()) readCard(a, inUse_, step);
}

void Session::lostService(std::uint32_t result, Step& step) {
  step.entries.push_back(text("PC/SC: Dienst beendet (" + resultText(result) + ")"));
  for (const Reader& r : readers_) step.entries.push_back(text("PC/SC: Leser entfernt: " + r.name));
  if (const Api* a = api()) a->releaseContext(context_);
  hasContext_ = false;
  context_ = 0;
  readers_.clear();
  inUse_.clear();
}

void Session::chooseReader() {
  if (!pinned_.empty()) {
    const bool listed = std::ranges::find(readers_, pinned_, &Reader::name) != readers_.end();
    inUse_ = listed ? pinned_ : std::string{};
    return;
  }
  const auto holdsCard = [](const Reader& r) { return present(r.state); };
  const auto current = std::ranges::find(readers_, inUse_, &Reader::name);
  if (current != readers_.end() && holdsCard(*current)) return;
  const auto withCard = std::ranges::find_if(readers_, holdsCard);
  if (withCard != readers_.end()) {
    inUse_ = withCard->name;
  } else {
    inUse_ = readers_.empty() ? std::string{} : readers_.front().name;
  }
}

void Session::readCard(const Api& a, const std::string& reader, Step& step) {
  CardHandle card = 0;
  Dword protocol = 0;
  std::uint32_t result = code(a.connect(context_, reader.c_str(), kShareShared,
                                        kProtocolT0 | kProtocolT1, &card, &protocol));
  if (result != kSuccess) {
    step.entries.push_back(
        text("PC/SC: keine Verbindung zur Karte in " + reader + " (" + resultText(result) + ")"));
    return;
  }
  step.entries.push_back({Entry::Kind::Sent, {}, {std::begin(kGetUid), std::end(kGetUid)}});
  IoRequest send{protocol, sizeof(IoRequest)};
  // Up to a 10-byte UID and the status word; a longer buffer costs nothing.
  unsigned char answer[258] = {};
  Dword length = sizeof answer;
  result = code(a.transmit(card, &send, kGetUid, sizeof kGetUid, nullptr, answer, &length));
  a.disconnect(card, kLeaveCard);
  if (result != kSuccess) {
    step.entries.push_back(text("PC/SC: GET DATA fehlgeschlagen (" + resultText(result) + ")"));
    return;
  }
  const std::size_t n = std::min<std::size_t>(length, sizeof answer);
  step.entries.push_back({Entry::Kind::Received, {}, {answer, answer + n}});
  if (n < 2 || answer[n - 2] != 0x90 || answer[n - 1] != 0x00) {
    step.entries.push_back(text("PC/SC: die Karte nennt keine UID"));
    return;
  }
  step.uid = std::vector<std::uint8_t>(answer, answer + n - 2);
}

}  // namespace device::pcsc
