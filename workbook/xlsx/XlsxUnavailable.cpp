// The .xlsx engine's entry points in a build without expat and zlib: an .xlsx file is refused.
#include "workbook/xlsx/XlsxEngine.h"

namespace workbook::xlsx {

class XlsxWorkbook {};

void XlsxDeleter::operator()(XlsxWorkbook* w) const { delete w; }

bool looksLikeZip(ByteView f) {
  return f.size() >= 4 && f[0] == 'P' && f[1] == 'K' && ((f[2] == 3 && f[3] == 4) || (f[2] == 5 && f[3] == 6));
}

XlsxHandle openXlsx(ByteView, std::shared_ptr<const void>, const std::string& path) {
  throw Error("The file \"" + path + "\" is an .xlsx workbook, which this build of the program cannot write");
}

std::uint32_t xlsxMaxRows() { return 1048576; }
std::uint32_t xlsxMaxColumns() { return 16384; }
void setXlsxCell(XlsxWorkbook&, std::size_t, std::uint32_t, std::uint32_t, const CellValue&) {}
PieceList saveXlsx(XlsxWorkbook&) { return PieceList(); }
std::vector<ColumnCell> columnCells(const XlsxWorkbook&, std::size_t, std::uint32_t) { return {}; }
void dumpXlsx(const XlsxWorkbook&, std::ostream&) {}

}  // namespace workbook::xlsx
