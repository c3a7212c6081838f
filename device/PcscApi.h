#pragma once
// The seam to the system's smart-card service (PC/SC): the eight SCard functions the tool calls,
// as one table of function pointers filled at start from libpcsclite (Linux) or winscard.dll
// (Windows), or by a test. Nothing here includes the platform's headers: the library is bound at
// run time, so the tool starts and runs where it is missing.
//
// The types follow each platform's C interface: pcsc-lite on Linux declares DWORD and LONG as
// `unsigned long` and `long` (64-bit on x86-64) and an ATR buffer of 33 bytes; Windows has 32-bit
// DWORD and LONG, pointer-sized context and card handles and an ATR buffer of 36 bytes.
#include <cstdint>
#include <filesystem>
#include <string>

namespace device::pcsc {

#if defined(_WIN32)
using Dword = std::uint32_t;
using Long = std::int32_t;
using Context = std::uintptr_t;
using CardHandle = std::uintptr_t;
inline constexpr std::size_t kMaxAtr = 36;
#else
using Dword = unsigned long;
using Long = long;
using Context = long;
using CardHandle = long;
inline constexpr std::size_t kMaxAtr = 33;
#endif

struct ReaderState {
  const char* reader = nullptr;
  void* userData = nullptr;
  Dword currentState = 0;
  Dword eventState = 0;
  Dword atrLength = 0;
  unsigned char atr[kMaxAtr] = {};
};

struct IoRequest {
  Dword protocol = 0;
  Dword length = sizeof(IoRequest);
};

// Results (compared as 32-bit values: pcsc-lite returns them as positive longs, Windows as
// negative 32-bit ones).
enum : std::uint32_t {
  kSuccess = 0,
  kInvalidHandle = 0x80100003,
  kUnknownReader = 0x80100009,
  kTimeout = 0x8010000A,
  kNoSmartcard = 0x8010000C,
  kReaderUnavailable = 0x80100017,
  kNoService = 0x8010001D,
  kServiceStopped = 0x8010001E,
  kNoReadersAvailable = 0x8010002E,
  kRemovedCard = 0x80100069,
};

inline std::uint32_t code(Long result) { return static_cast<std::uint32_t>(result); }

inline constexpr Dword kScopeSystem = 2;
inline constexpr Dword kShareShared = 2;
inline constexpr Dword kProtocolT0 = 1;
inline constexpr Dword kProtocolT1 = 2;
inline constexpr Dword kLeaveCard = 0;

inline constexpr Dword kStateUnaware = 0x0000;
inline constexpr Dword kStateChanged = 0x0002;
inline constexpr Dword kStateUnknown = 0x0004;
inline constexpr Dword kStateUnavailable = 0x0008;
inline constexpr Dword kStateEmpty = 0x0010;
inline constexpr Dword kStatePresent = 0x0020;
inline constexpr Dword kStateMute = 0x0200;
// The service counts card insertions and removals in the upper 16 bits of the event state.
inline constexpr Dword kEventCountShift = 16;

extern "C" {
using EstablishContextFn = Long (*)(Dword scope, const void* reserved1, const void* reserved2,
                                    Context* context);
using ReleaseContextFn = Long (*)(Context context);
using ListReadersFn = Long (*)(Context context, const char* groups, char* readers, Dword* length);
using GetStatusChangeFn = Long (*)(Context context, Dword timeoutMs, ReaderState* states,
                                   Dword count);
using ConnectFn = Long (*)(Context context, const char* reader, Dword shareMode,
                           Dword preferredProtocols, CardHandle* card, Dword* activeProtocol);
using DisconnectFn = Long (*)(CardHandle card, Dword disposition);
using TransmitFn = Long (*)(CardHandle card, const IoRequest* sendPci, const unsigned char* send,
                            Dword sendLength, IoRequest* receivePci, unsigned char* receive,
                            Dword* receiveLength);
using CancelFn = Long (*)(Context context);
}

// One slot per service function (the platform's names: SCardListReaders is SCardListReadersA on
// Windows, and so on for the functions taking reader names).
struct Api {
  EstablishContextFn establishContext = nullptr;
  ReleaseContextFn releaseContext = nullptr;
  ListReadersFn listReaders = nullptr;
  GetStatusChangeFn getStatusChange = nullptr;
  ConnectFn connect = nullptr;
  DisconnectFn disconnect = nullptr;
  TransmitFn transmit = nullptr;
  CancelFn cancel = nullptr;

  bool complete() const {
    return establishContext && releaseContext && listReaders && getStatusChange && connect &&
           disconnect && transmit && cancel;
  }
};

// The table the polling cycle uses; null while none is installed (then PC/SC readers are not
// looked for at all).
const Api* api();
// Installs a complete table (false and nothing installed otherwise); clearApi() removes it.
bool setApi(const Api& table);
void clearApi();

// The service library's file name on this platform: "libpcsclite.so.1" or "winscard.dll".
const char* libraryFileName();

// Binds the service library found by the system's search (on Windows the executable's folder
// comes first, which is where a stand-in goes) and installs its table for the rest of the
// process. Returns one line for the log page: which library, or why PC/SC readers are not used.
std::string installDefaultApi();
// The same with the library at `path` (tests, the simulator's stand-in).
std::string installApi(const std::filesystem::path& path);

// Linux: the USB interfaces the kernel's own NFC driver (pn533_usb) holds, as sysfs names
// ("1-2:1.0"). Such a reader is out of the smart-card service's reach. Empty elsewhere. `sysfs`
// is the root to look under ("/sys" normally).
std::string kernelNfcDevices(const std::filesystem::path& sysfs = "/sys");

}  // namespace device::pcsc
