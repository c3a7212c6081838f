#pragma once
// Small lists for the look-up tests, written by the test itself: the same cells in an .xls and an
// .xlsx workbook.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/xls/BiffBuilder.h"
#include "workbook/CompoundFile.h"
#include "workbook/FileIo.h"
#include "workbook/xlsx/ZipArchive.h"

namespace listtest {

namespace fs = std::filesystem;
using workbook::Bytes;

inline std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Column B of the first sheet, row by row (from 1):
//   1 number 3283263748    2 and 3 text "3283263748" (in the .xlsx: 2 a formula's text result)
//   4 text "Chip 3283263748"    5 text "03283263748"    6 formula, cached result 42
//   7 number 42.5    8 blank (formatted, no value)
// and in column A of row 9 the number 42, which is no cell of the chip column.
inline std::string writeXls(const fs::path& folder) {
  xlstest::Book book;
  book.strings = {"3283263748", "Chip 3283263748", "03283263748"};
  xlstest::Sheet sheet;
  sheet.cells = {xlstest::number(0, 1, 15, 3283263748.0), xlstest::labelSst(1, 1, 15, 0),
                 xlstest::labelSst(2, 1, 15, 0), xlstest::labelSst(3, 1, 15, 1),
                 xlstest::labelSst(4, 1, 15, 2),     xlstest::formula(5, 1, 15, Bytes{0x1E, 42, 0}),
                 xlstest::number(6, 1, 15, 42.5),    xlstest::blank(7, 1, 15),
                 xlstest::rk(8, 0, 15, 42)};
  book.sheets.push_back(sheet);
  Bytes file = workbook::readWholeFile(std::string(CHIPREG_XLS_DATA) + "/xlwt_small.xls");
  auto cf = workbook::CompoundFile::parse(file);
  cf.setStreamData(*cf.findRootStream("Workbook"), xlstest::build(book));
  const fs::path path = folder / "list.xls";
  workbook::saveFileAtomically(utf8(path), cf.serialize());
  return utf8(path);
}

// The same cells in an .xlsx workbook: a fixture's first sheet replaced by these rows.
inline std::string writeXlsx(const fs::path& folder) {
  const std::string sheet =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
      "<row r=\"1\"><c r=\"B1\"><v>3283263748</v></c></row>"
      "<row r=\"2\"><c r=\"B2\" t=\"str\"><f>\"3283263748\"</f><v>3283263748</v></c></row>"
      "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>3283263748</t></is></c></row>"
      "<row r=\"4\"><c r=\"B4\" t=\"inlineStr\"><is><t>Chip 3283263748</t></is></c></row>"
      "<row r=\"5\"><c r=\"B5\" t=\"inlineStr\"><is><t>03283263748</t></is></c></row>"
      "<row r=\"6\"><c r=\"B6\"><f>40+2</f><v>42</v></c></row>"
      "<row r=\"7\"><c r=\"B7\"><v>42.5</v></c></row>"
      "<row r=\"8\"><c r=\"B8\" s=\"0\"/></row>"
      "<row r=\"9\"><c r=\"A9\"><v>42</v></c></row>"
      "</sheetData></worksheet>";
  const Bytes fixture = workbook::readWholeFile(std::string(CHIPREG_XLSX_DATA) + "/openpyxl_inline.xlsx");
  const workbook::xlsx::ZipArchive zip(fixture);
  const Bytes xml = bytesOf(sheet);
  const workbook::xlsx::NewEntryData data =
      workbook::xlsx::ZipArchive::deflateEntry({workbook::ByteView(xml.data(), xml.size())}, 8);
  const workbook::PieceList archive = zip.write({{*zip.find("xl/worksheets/sheet1.xml"), &data}}, {});
  const fs::path path = folder / "list.xlsx";
  const std::vector<workbook::ByteView> pieces = archive.views();
  workbook::saveFileAtomically(utf8(path), pieces);
  return utf8(path);
}

}  // namespace listtest
