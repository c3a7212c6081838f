#pragma once
// The simulator's ten driver functions as the device layer's driver table, for tests and
// benchmarks that run the tool against the simulated reader without loading a library.
#include "device/DriverTable.h"
#include "sim/Simulator.h"

namespace testsupport {

inline device::DriverTable simulatorDriverTable() {
  const sim::DriverFunctions f = sim::driverFunctions();
  device::DriverTable t;
  t.open = f.open;
  t.close = f.close;
  t.resetDevice = f.resetDevice;
  t.purge = f.purge;
  t.setBaudRate = f.setBaudRate;
  t.setDataCharacteristics = f.setDataCharacteristics;
  t.setTimeouts = f.setTimeouts;
  t.getQueueStatus = f.getQueueStatus;
  t.write = f.write;
  t.read = f.read;
  return t;
}

}  // namespace testsupport
