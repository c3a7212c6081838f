#include "workbook/xlsx/XlsxEngine.h"

#include <charconv>

#include "workbook/xlsx/CellRef.h"
#include "workbook/xlsx/XlsxWorkbook.h"

namespace workbook::xlsx {

void XlsxDeleter::operator()(XlsxWorkbook* w) const { delete w; }

bool looksLikeZip(ByteView f) {
  return f.size() >= 4 && f[0] == 'P' && f[1] == 'K' && ((f[2] == 3 && f[3] == 4) || (f[2] == 5 && f[3] == 6));
}

XlsxHandle openXlsx(ByteView file, std::shared_ptr<const void> owner, const std::string& path) {
  return XlsxHandle(new XlsxWorkbook(file, std::move(owner), path));
}

std::uint32_t xlsxMaxRows() { return kMaxRows; }
std::uint32_t xlsxMaxColumns() { return kMaxColumns; }

void setXlsxCell(XlsxWorkbook& w, std::size_t sheet, std::uint32_t row, std::uint32_t col, const CellValue& value) {
  w.setCell(sheet, row, col, value);
}

PieceList saveXlsx(XlsxWorkbook& w) { return w.save(); }

std::vector<ColumnCell> columnCells(const XlsxWorkbook& w, std::size_t sheet, std::uint32_t col) {
  if (sheet >= w.sheets().size() || w.sheets()[sheet].type != SheetType::Worksheet)
    throw NotWorksheetError("no worksheet");
  std::vector<ColumnCell> out;
  for (XlsxCell& c : w.cells(sheet)) {
    if (c.col != col || c.kind == XlsxCell::Kind::Blank) continue;
    ColumnCell cell;
    cell.row = c.row;
    if (c.formula) {
      cell.kind = ColumnCell::Kind::Other;
    } else if (c.kind == XlsxCell::Kind::Number) {
      cell.kind = ColumnCell::Kind::Number;
      cell.number = c.number;
    } else if (c.kind == XlsxCell::Kind::Text) {
      if (c.text.empty()) continue;
      cell.kind = ColumnCell::Kind::Text;
      cell.text = std::move(c.text);
    }
    out.push_back(std::move(cell));
  }
  return out;
}

void dumpXlsx(const XlsxWorkbook& w, std::ostream& out) {
  static const char* kTypes[] = {"worksheet", "chart", "dialog sheet", "macro sheet", "other"};
  for (std::size_t s = 0; s < w.sheets().size(); ++s) {
    const XlsxSheet& sheet = w.sheets()[s];
    out << "sheet " << s + 1 << " \"" << sheet.name << "\" " << kTypes[static_cast<int>(sheet.type)] << ", " << sheet.state
        << "\n";
    for (const XlsxCell& c : w.cells(s)) {
      out << "  " << cellRef({c.row, c.col}) << "\t";
      char buf[64];
      switch (c.kind) {
        case XlsxCell::Kind::Number: {
          const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, c.number);
          out << (c.formula ? "formula\t" : "number\t") << std::string(buf, end);
          break;
        }
        case XlsxCell::Kind::Text: out << "text\t\"" << c.text << "\""; break;
        case XlsxCell::Kind::Boolean: out << "boolean\t" << (c.boolean ? "TRUE" : "FALSE"); break;
        case XlsxCell::Kind::Error: out << "error\t" << c.text; break;
        case XlsxCell::Kind::Blank: out << "blank\t"; break;
      }
      out << "\tstyle " << c.style << "\n";
    }
  }
}

}  // namespace workbook::xlsx
