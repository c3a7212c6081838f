// The service's types as the tool declares them for Windows (no platform header at build time)
// against the platform's own <winscard.h>: a mismatch would pass garbage to winscard.dll.
#include <windows.h>

#include <winscard.h>

#include <gtest/gtest.h>

#include <cstddef>

#include "device/PcscApi.h"

namespace pc = device::pcsc;

static_assert(sizeof(pc::Dword) == sizeof(DWORD) && sizeof(pc::Long) == sizeof(LONG));
static_assert(sizeof(pc::Context) == sizeof(SCARDCONTEXT) && sizeof(pc::CardHandle) == sizeof(SCARDHANDLE));
static_assert(sizeof(pc::ReaderState) == sizeof(SCARD_READERSTATEA));
static_assert(offsetof(pc::ReaderState, reader) == offsetof(SCARD_READERSTATEA, szReader));
static_assert(offsetof(pc::ReaderState, currentState) == offsetof(SCARD_READERSTATEA, dwCurrentState));
static_assert(offsetof(pc::ReaderState, eventState) == offsetof(SCARD_READERSTATEA, dwEventState));
static_assert(offsetof(pc::ReaderState, atrLength) == offsetof(SCARD_READERSTATEA, cbAtr));
static_assert(offsetof(pc::ReaderState, atr) == offsetof(SCARD_READERSTATEA, rgbAtr));
static_assert(sizeof(pc::ReaderState::atr) == sizeof(SCARD_READERSTATEA::rgbAtr));
static_assert(sizeof(pc::IoRequest) == sizeof(SCARD_IO_REQUEST));

TEST(PcscWindowsLayout, ConstantsMatchThePlatformHeader) {
  EXPECT_EQ(pc::kScopeSystem, static_cast<pc::Dword>(SCARD_SCOPE_SYSTEM));
  EXPECT_EQ(pc::kShareShared, static_cast<pc::Dword>(SCARD_SHARE_SHARED));
  EXPECT_EQ(pc::kProtocolT0 | pc::kProtocolT1, static_cast<pc::Dword>(SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1));
  EXPECT_EQ(pc::kLeaveCard, static_cast<pc::Dword>(SCARD_LEAVE_CARD));
  EXPECT_EQ(pc::kStateChanged, static_cast<pc::Dword>(SCARD_STATE_CHANGED));
  EXPECT_EQ(pc::kStateUnavailable, static_cast<pc::Dword>(SCARD_STATE_UNAVAILABLE));
  EXPECT_EQ(pc::kStatePresent, static_cast<pc::Dword>(SCARD_STATE_PRESENT));
  EXPECT_EQ(pc::kStateEmpty, static_cast<pc::Dword>(SCARD_STATE_EMPTY));
  EXPECT_EQ(pc::kStateUnknown, static_cast<pc::Dword>(SCARD_STATE_UNKNOWN));
  EXPECT_EQ(pc::kStateMute, static_cast<pc::Dword>(SCARD_STATE_MUTE));
  EXPECT_EQ(pc::kNoService, pc::code(SCARD_E_NO_SERVICE));
  EXPECT_EQ(pc::kServiceStopped, pc::code(SCARD_E_SERVICE_STOPPED));
  EXPECT_EQ(pc::kInvalidHandle, pc::code(SCARD_E_INVALID_HANDLE));
  EXPECT_EQ(pc::kNoReadersAvailable, pc::code(SCARD_E_NO_READERS_AVAILABLE));
  EXPECT_EQ(pc::kRemovedCard, pc::code(SCARD_W_REMOVED_CARD));
  EXPECT_EQ(pc::kTimeout, pc::code(SCARD_E_TIMEOUT));
}
