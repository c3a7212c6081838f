// Platforms without a kernel serial driver filling (Windows: the vendor library is the only way
// to the adapter). The search paths are kept so that callers behave the same everywhere.
#include <utility>

#include "device/SerialDriver.h"

namespace device::serial {
namespace {
SearchPaths gPaths;
}  // namespace

const DriverTable* kernelDriverTable() { return nullptr; }
void setSearchPaths(SearchPaths paths) { gPaths = std::move(paths); }
SearchPaths searchPaths() { return gPaths; }
std::string description() { return {}; }
std::size_t handleCount() { return 0; }

}  // namespace device::serial
