// A stand-in driver library for the loader tests, built twice: complete (as libftd2xx.so next to
// the test executable) and without FT_Write and FT_Read. Each function answers with its own
// status, so a test can tell which slot was bound to which symbol.
#include <cstdint>

#if defined(_WIN32)
#define DOUBLE_EXPORT extern "C" __declspec(dllexport)
#else
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using Status = std::uint32_t;

DOUBLE_EXPORT Status FT_Open(int deviceNumber, void** handle) {
  *handle = reinterpret_cast<void*>(std::uintptr_t{0xD00D});
  return deviceNumber == 0 ? 0 : 2;
}
DOUBLE_EXPORT Status FT_Close(void*) { return 101; }
DOUBLE_EXPORT Status FT_ResetDevice(void*) { return 102; }
DOUBLE_EXPORT Status FT_Purge(void*, std::uint32_t mask) { return 103 + mask; }
DOUBLE_EXPORT Status FT_SetBaudRate(void*, std::uint32_t) { return 106; }
DOUBLE_EXPORT Status FT_SetDataCharacteristics(void*, std::uint8_t, std::uint8_t, std::uint8_t) {
  return 107;
}
DOUBLE_EXPORT Status FT_SetTimeouts(void*, std::uint32_t, std::uint32_t) { return 108; }
DOUBLE_EXPORT Status FT_GetQueueStatus(void*, std::uint32_t* rx) {
  *rx = 7;
  return 109;
}

#ifndef DOUBLE_WITHOUT_TRANSFERS
DOUBLE_EXPORT Status FT_Write(void*, void*, std::uint32_t count, std::uint32_t* written) {
  *written = count;
  return 110;
}
DOUBLE_EXPORT Status FT_Read(void*, void* buffer, std::uint32_t count, std::uint32_t* received) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::uint32_t i = 0; i < count; ++i) bytes[i] = 0xAB;
  *received = count;
  return 111;
}
#endif
