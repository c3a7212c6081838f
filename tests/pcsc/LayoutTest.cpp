// The service's types as the tool declares them (no platform header at build time) against
// pcsc-lite's own header: a mismatch would pass garbage to the library at run time.
#include <PCSC/winscard.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "device/PcscApi.h"

namespace pc = device::pcsc;

static_assert(std::is_same_v<pc::Dword, DWORD>);
static_assert(std::is_same_v<pc::Long, LONG>);
static_assert(std::is_same_v<pc::Context, SCARDCONTEXT>);
static_assert(std::is_same_v<pc::CardHandle, SCARDHANDLE>);
static_assert(sizeof(pc::ReaderState) == sizeof(SCARD_READERSTATE));
static_assert(offsetof(pc::ReaderState, currentState) == offsetof(SCARD_READERSTATE, dwCurrentState));
static_assert(offsetof(pc::ReaderState, eventState) == offsetof(SCARD_READERSTATE, dwEventState));
static_assert(offsetof(pc::ReaderState, atrLength) == offsetof(SCARD_READERSTATE, cbAtr));
static_assert(offsetof(pc::ReaderState, atr) == offsetof(SCARD_READERSTATE, rgbAtr));
static_assert(sizeof(pc::IoRequest) == sizeof(SCARD_IO_REQUEST));

TEST(PcscLayout, ConstantsMatchTheServiceHeader) {
  EXPECT_EQ(pc::kScopeSystem, static_cast<pc::Dword>(SCARD_SCOPE_SYSTEM));
  EXPECT_EQ(pc::kShareShared, static_cast<pc::Dword>(SCARD_SHARE_SHARED));
  EXPECT_EQ(pc::kProtocolT0 | pc::kProtocolT1, static_cast<pc::Dword>(SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1));
  EXPECT_EQ(pc::kLeaveCard, static_cast<pc::Dword>(SCARD_LEAVE_CARD));
  EXPECT_EQ(pc::kStatePresent, static_cast<pc::Dword>(SCARD_STATE_PRESENT));
  EXPECT_EQ(pc::kStateEmpty, static_cast<pc::Dword>(SCARD_STATE_EMPTY));
  EXPECT_EQ(pc::kStateUnknown, static_cast<pc::Dword>(SCARD_STATE_UNKNOWN));
  EXPECT_EQ(pc::kStateMute, static_cast<pc::Dword>(SCARD_STATE_MUTE));
  EXPECT_EQ(pc::kNoService, pc::code(SCARD_E_NO_SERVICE));
  EXPECT_EQ(pc::kServiceStopped, pc::code(SCARD_E_SERVICE_STOPPED));
  EXPECT_EQ(pc::kInvalidHandle, pc::code(SCARD_E_INVALID_HANDLE));
  EXPECT_EQ(pc::kNoReadersAvailable, pc::code(SCARD_E_NO_READERS_AVAILABLE));
}
