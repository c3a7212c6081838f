// Any bytes as an .xlsx file: open the zip container and its parts, read the first sheet, set a
// number and a text cell, write the archive, and open and read the result again. Every failure
// must be a workbook::Error; what was written must open and show the two cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "workbook/xlsx/XlsxWorkbook.h"

using namespace workbook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t row = data[0] % 40, col = data[1] % 20;
  const ByteView file(data + 2, size - 2);
  Bytes written;
  try {
    xlsx::XlsxWorkbook wb(file, nullptr, "fuzz.xlsx");
    for (std::size_t s = 0; s < wb.sheets().size(); ++s) (void)wb.cells(s);
    CellValue number;
    number.number = 4294967295.0;
    CellValue text;
    text.kind = CellValue::Kind::Text;
    text.text = "DE AD <&> _x0041_";
    wb.setCell(0, row, col, number);
    wb.setCell(0, row, col + 1, text);
    written = wb.save().flatten();
  } catch (const Error&) {
    return 0;
  }
  // What we wrote must open again and hold both cells.
  try {
    xlsx::XlsxWorkbook again(written, nullptr, "fuzz.xlsx");
    int found = 0;
    for (const xlsx::XlsxCell& c : again.cells(0)) {
      if (c.row == row && c.col == col && c.kind == xlsx::XlsxCell::Kind::Number && c.number == 4294967295.0) ++found;
      if (c.row == row && c.col == col + 1 && c.kind == xlsx::XlsxCell::Kind::Text && c.text == "DE AD <&> _x0041_") ++found;
    }
    if (found != 2) std::abort();
  } catch (const Error&) {
    std::abort();
  }
  return 0;
}
