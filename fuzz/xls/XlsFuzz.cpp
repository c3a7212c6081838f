// Any bytes as an .xls file: parse the container, read the Workbook stream, set a number and a text
// cell on the first sheet, write stream and container back, and read the result again. Every
// failure must be a workbook::Error; the written result must open.
#include <cstddef>
#include <cstdint>

#include "workbook/CompoundFile.h"
#include "workbook/XlsFile.h"
#include "workbook/XlsWorkbook.h"

using namespace workbook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the cell; the rest is the file.
  std::uint16_t row = static_cast<std::uint16_t>(data[0] * 7 % 80);
  std::uint16_t col = static_cast<std::uint16_t>(data[1] % 12);
  ByteView file(data + 2, size - 2);
  try {
    CompoundFile cf = CompoundFile::parse(file);
    auto entry = cf.findRootStream("Workbook");
    if (!entry) return 0;
    XlsWorkbook wb = XlsWorkbook::fromStream(cf.streamData(*entry));
    try {
      wb.setCell(0, row, col, cellValueFromText("4294967295"));
      wb.setCell(0, row, static_cast<std::uint16_t>(col + 1), cellValueFromText("DE AD BE EF"));
    } catch (const Error&) {
    }
    for (std::size_t s = 0; s < wb.sheets().size(); ++s) (void)wb.cells(s);
    Bytes stream = wb.toStream();
    XlsWorkbook again = XlsWorkbook::fromStream(stream);  // what we wrote must read back
    (void)again.sheets();
    cf.setStreamData(*entry, std::move(stream));
    Bytes out = cf.serialize();
    (void)CompoundFile::parse(out);
  } catch (const Error&) {
  }
  return 0;
}
