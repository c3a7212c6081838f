// The ten D2XX driver functions with C linkage, as the vendor library exports them. These are
// the only symbols the shared library exports (see the version script beside this file).
#include <iostream>  // streams are set up before this file's start-up code may report on them

#include "sim/Simulator.h"

#if defined(_WIN32)
#define SIM_EXPORT __declspec(dllexport)
#else
#define SIM_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// Simulated time (and a script's timetable) starts when the library is loaded.
[[maybe_unused]] const bool kStarted = (sim::Simulator::instance(), true);

sim::Simulator& simulator() { return sim::Simulator::instance(); }

}  // namespace

extern "C" {

SIM_EXPORT std::uint32_t FT_Open(int deviceNumber, void** handle) {
  return simulator().open(deviceNumber, handle);
}

SIM_EXPORT std::uint32_t FT_Close(void* handle) { return simulator().close(handle); }

SIM_EXPORT std::uint32_t FT_ResetDevice(void* handle) { return simulator().resetDevice(handle); }

SIM_EXPORT std::uint32_t FT_Purge(void* handle, std::uint32_t mask) { return simulator().purge(handle, mask); }

SIM_EXPORT std::uint32_t FT_SetBaudRate(void* handle, std::uint32_t baudRate) {
  return simulator().setBaudRate(handle, baudRate);
}

SIM_EXPORT std::uint32_t FT_SetDataCharacteristics(void* handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                   std::uint8_t parity) {
  return simulator().setDataCharacteristics(handle, wordLength, stopBits, parity);
}

SIM_EXPORT std::uint32_t FT_SetTimeouts(void* handle, std::uint32_t readMs, std::uint32_t writeMs) {
  return simulator().setTimeouts(handle, readMs, writeMs);
}

SIM_EXPORT std::uint32_t FT_GetQueueStatus(void* handle, std::uint32_t* rxBytes) {
  return simulator().getQueueStatus(handle, rxBytes);
}

SIM_EXPORT std::uint32_t FT_Write(void* handle, void* buffer, std::uint32_t count, std::uint32_t* written) {
  return simulator().write(handle, buffer, count, written);
}

SIM_EXPORT std::uint32_t FT_Read(void* handle, void* buffer, std::uint32_t count, std::uint32_t* received) {
  return simulator().read(handle, buffer, count, received);
}

}  // extern "C"

namespace sim {

DriverFunctions driverFunctions() {
  return {FT_Open,  FT_Close,          FT_ResetDevice, FT_Purge, FT_SetBaudRate, FT_SetDataCharacteristics,
          FT_SetTimeouts, FT_GetQueueStatus, FT_Write, FT_Read};
}

}  // namespace sim
