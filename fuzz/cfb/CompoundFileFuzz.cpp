// libFuzzer target: any bytes either fail to parse with FormatError or round-trip. A parsed file
// must serialize, parse again to the same streams, and survive a resized first stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "workbook/CompoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace workbook;
  CompoundFile cf;
  try {
    cf = CompoundFile::parse(ByteView(data, size));
  } catch (const FormatError&) {
    return 0;
  }
  const Bytes written = cf.serialize();
  const CompoundFile again = CompoundFile::parse(written);
  if (again.entries().size() != cf.entries().size()) std::abort();
  for (std::size_t i = 0; i < cf.entries().size(); ++i)
    if (again.streamData(i) != cf.streamData(i)) std::abort();

  for (std::size_t i = 1; i < cf.entries().size(); ++i) {
    if (cf.entries()[i].type != 2) continue;  // streams only
    try {
      // Across the mini cut-off, whichever side the stream was on.
      cf.setStreamData(i, Bytes(cf.streamData(i).size() < 4096 ? 5000 : 100, 0x5A));
    } catch (const Error&) {
      continue;  // an entry outside the tree
    }
    const CompoundFile third = CompoundFile::parse(cf.serialize());
    if (third.streamData(i) != cf.streamData(i)) std::abort();
    break;
  }
  return 0;
}
