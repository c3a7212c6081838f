#pragma once
// What the facade (TXLSFile) and the tools use of the .xlsx engine. A build without expat or zlib
// links XlsxUnavailable.cpp instead, whose openXlsx refuses the file with a text of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "workbook/Bytes.h"
#include "workbook/PieceList.h"
#include "workbook/XlsWorkbook.h"

namespace workbook::xlsx {

// The file is a zip archive but no workbook (no content types, no office document, or one that is
// no SpreadsheetML workbook): the facade shows its "is invalid" text.
class NotWorkbookError : public FormatError {
 public:
  using FormatError::FormatError;
};

class XlsxWorkbook;
struct XlsxDeleter {
  void operator()(XlsxWorkbook* w) const;
};
using XlsxHandle = std::unique_ptr<XlsxWorkbook, XlsxDeleter>;

// A zip archive's first bytes (a local header, or the end record of an empty archive).
bool looksLikeZip(ByteView file);

// Opens the .xlsx workbook in `file`, which `owner` keeps alive. Errors as XlsxWorkbook's.
XlsxHandle openXlsx(ByteView file, std::shared_ptr<const void> owner, const std::string& path);
// Row and column from 0; the limits are 1,048,576 rows and 16,384 columns.
std::uint32_t xlsxMaxRows();
std::uint32_t xlsxMaxColumns();
void setXlsxCell(XlsxWorkbook& w, std::size_t sheet, std::uint32_t row, std::uint32_t col, const CellValue& value);
PieceList saveXlsx(XlsxWorkbook& w);
// One non-blank cell of a worksheet column (row from 0), as a look-up in the column tells them
// apart: formulas are Other whatever their result.
struct ColumnCell {
  enum class Kind { Number, Text, Other };
  std::uint32_t row = 0;
  Kind kind = Kind::Other;
  double number = 0;
  std::string text;
};
// The non-blank cells of column `col` (from 0) of sheet `sheet`. NotWorksheetError when the sheet
// takes no cells.
std::vector<ColumnCell> columnCells(const XlsxWorkbook& w, std::size_t sheet, std::uint32_t col);
// Sheets and cells as `chipreg-xls dump` lists them.
void dumpXlsx(const XlsxWorkbook& w, std::ostream& out);

}  // namespace workbook::xlsx
