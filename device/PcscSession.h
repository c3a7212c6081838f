#pragma once
// The tool's use of the smart-card service: one context, the list of readers, the card state of
// each, and the UID of a card that arrives in the reader in use (GET DATA, FF CA 00 00 00). Every
// call returns at once: the state query has a zero time-out, so the window's thread asks and never
// waits for a card. The polling cycle calls poll() from its ticks and shows what it reports.
//
// Which reader is used: the pinned one when a name is set (and only while it is listed);
// otherwise the one in use as long as it holds a card, else the first listed that holds one, else
// the first listed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/PcscApi.h"

namespace device::pcsc {

// One entry of what a look at the service found, in order.
struct Entry {
  enum class Kind { Text, Sent, Received };
  Kind kind = Kind::Text;
  std::string text;                 // Text: a whole log line
  std::vector<std::uint8_t> bytes;  // Sent, Received: the command and the card's answer
};

struct Step {
  std::vector<Entry> entries;
  // A card arrived in the reader in use and answered GET DATA with 90 00: its UID, any length.
  std::optional<std::vector<std::uint8_t>> uid;
};

// The contactless GET DATA command for the UID.
inline constexpr std::uint8_t kGetUid[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // The reader to use by name; empty: chosen automatically.
  void setPinnedReader(std::string name) { pinned_ = std::move(name); }

  // One look. With `refreshList` (the poll tick) a missing context is established and the reader
  // list read again; without it (the quick card check between ticks) only the card states of the
  // readers already known are asked. Without an installed table nothing happens.
  Step poll(bool refreshList, const std::string& sysfs = "/sys");

  // The reader in use; empty while there is none.
  const std::string& reader() const { return inUse_; }
  // True while at least one reader is known (the quick card check has something to ask).
  bool hasReaders() const { return !readers_.empty(); }

  // Releases the context and forgets the readers, without log lines (the FT232 adapter took over,
  // or the window closes). The next poll starts afresh.
  void close();

 private:
  struct Reader {
    std::string name;
    Dword state = kStateUnaware;  // the event state last seen; unaware before the first look
  };

  void refresh(const Api& api, Step& step, const std::string& sysfs);
  void lookAtCards(const Api& api, Step& step);
  void lostService(std::uint32_t result, Step& step);
  void chooseReader();
  void readCard(const Api& api, const std::string& reader, Step& step);

  bool hasContext_ = false;
  Context context_ = 0;
  std::vector<Reader> readers_;
  std::string pinned_;
  std::string inUse_;
  // Said once until a reader is listed again: no reader while the kernel's NFC driver holds a
  // device.
  bool kernelDriverSaid_ = false;
};

// "0x8010001D": a service result as the log shows it.
std::string resultText(std::uint32_t result);

}  // namespace device::pcsc
