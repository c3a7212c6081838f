// Looking a chip number up in the chip column of a list's first sheet (.xls and .xlsx): which
// cells count as the number, where the next free row is, that the cache follows the file, and
// that entries into the next free row from processes running at the same time each get a row of
// their own and none is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestPlatform.h"
#include "tests/xls/BiffBuilder.h"
#include "workbook/CompoundFile.h"
#include "workbook/FileIo.h"
#include "workbook/ListLookup.h"
#include "workbook/XlsFile.h"
#include "workbook/xlsx/ZipArchive.h"

namespace {

namespace fs = std::filesystem;
using workbook::Bytes;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Column B of the first sheet, row by row (from 1):
//   1 number 3283263748    2 and 3 text "3283263748" (in the .xlsx: 2 a formula's text result)
//   4 text "Chip 3283263748"    5 text "03283263748"    6 formula, cached result 42
//   7 number 42.5    8 blank (formatted, no value)
// and in column A of row 9 the number 42, which is no cell of the chip column.
std::string writeXls(const fs::path& folder) {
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
std::string writeXlsx(const fs::path& folder) {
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

// Row 2 is a text cell in the .xls sheet and a formula's text result in the .xlsx one: a
// formula's result is no value of the list.
struct Format {
  const char* name;
  std::string (*write)(const fs::path&);
  std::vector<int> rowsOfTheChip;
};

class ListCells : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override { folder_ = testsupport::freshTempFolder("chipreg-list-"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
};

TEST_P(ListCells, NumberCellsAndTextsOfItsDigitsCountNothingElse) {
  const std::string path = GetParam().write(folder_);
  workbook::ListLookup lookup;
  const auto index = lookup.index(path, 2);
  const struct {
    std::uint64_t number;
    std::vector<int> rows;
  } cases[] = {
      {3283263748u, GetParam().rowsOfTheChip},
      {42, {}},    // a formula's result, and a number in another column
      {43, {}},    // 42.5 is no whole number
      {1, {}},
      {328326374, {}},  // a prefix of the digits
  };
  for (const auto& c : cases) EXPECT_EQ(index->rowsOf(c.number), c.rows) << c.number;
  // Row 8 holds only a format: the column ends at the 42.5 in row 7.
  EXPECT_EQ(index->nextFreeRow(), 8);
  EXPECT_EQ(lookup.index(path, 1)->nextFreeRow(), 10);
  EXPECT_EQ(lookup.index(path, 5)->nextFreeRow(), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, ListCells,
                         ::testing::Values(Format{"xls", writeXls, {1, 2, 3}}, Format{"xlsx", writeXlsx, {1, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

class ListFile : public ListCells {};

// The cache answers an unchanged file without reading it and reads it again once an entry has
// replaced it; a file that is no workbook fails with the engine's text, and so does a missing one.
TEST_F(ListFile, CacheFollowsTheFile) {
  const std::string path = writeXls(folder_);
  workbook::ListLookup lookup;
  const auto first = lookup.index(path, 2);
  EXPECT_EQ(lookup.index(path, 2), first) << "an unchanged file is not read again";
  EXPECT_TRUE(lookup.index(path, 2)->rowsOf(4000000001u).empty());

  workbook::TXLSAdapter adapter;
  workbook::TXLSFile xls(&adapter, true);
  xls.Connect();
  xls.OpenFile(path);
  xls.SetCellString(first->nextFreeRow(), 2, "4000000001");
  xls.Save(true, path);
  const auto second = lookup.index(path, 2);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->rowsOf(4000000001u), std::vector<int>{8});
  EXPECT_EQ(second->nextFreeRow(), 9);

  const fs::path notWorkbook = folder_ / "text.xls";
  std::ofstream(notWorkbook) << "no workbook";
  EXPECT_THROW(lookup.index(utf8(notWorkbook), 2), workbook::Error);
  EXPECT_THROW(lookup.index(utf8(folder_ / "missing.xls"), 2), workbook::Error);
}

// A workbook read for a look-up cannot be saved: only an entry under the lock writes.
TEST_F(ListFile, ReadForLookingOnlyIsNeverSaved) {
  const std::string path = writeXls(folder_);
  workbook::TXLSAdapter adapter;
  workbook::TXLSFile xls(&adapter, true);
  xls.Connect();
  xls.ReadFile(path);
  xls.SetCellString(20, 2, "1");
  EXPECT_THROW(xls.Save(true, path), workbook::Error);
  EXPECT_TRUE(workbook::ListLookup().index(path, 2)->rowsOf(1).empty());
}

// chipreg-xls find prints the rows and exits 1 when there are none; enter --next-row prints the
// row it wrote.
TEST_F(ListFile, ToolFindsAndEntersIntoTheNextFreeRow) {
  const std::string path = writeXlsx(folder_);
  testsupport::ProgramResult found = testsupport::runProgram({CHIPREG_XLS_TOOL, "find", path, "2", "3283263748"}, false);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.output, "1\n3\n");  // row 2 is a formula
  EXPECT_EQ(testsupport::runProgram({CHIPREG_XLS_TOOL, "find", path, "2", "77"}, false).status, 1);
  const testsupport::ProgramResult entered =
      testsupport::runProgram({CHIPREG_XLS_TOOL, "enter", "--next-row", path, "2", "77", "AA BB CC DD"}, false);
  EXPECT_EQ(entered.status, 0) << entered.output;
  EXPECT_EQ(entered.output, "8\n");
  found = testsupport::runProgram({CHIPREG_XLS_TOOL, "find", path, "2", "77"}, false);
  EXPECT_EQ(found.output, "8\n");
}

// Two loops of chipreg-xls enter --next-row and a third process looking numbers up, all on one
// workbook at the same time: every entry lands in a row of its own right after the others, none
// is lost, and no look-up fails while the file is being replaced.
TEST_F(ListFile, TwoEntryLoopsAndALookupShareOneList) {
  constexpr int kEntries = 25;
  const std::string path = utf8(folder_ / "shared.xls");
  fs::copy_file(fs::path(CHIPREG_XLS_DATA) / "xlwt_small.xls", path);
  const int firstRow = workbook::ListLookup().index(path, 3)->nextFreeRow();
  auto numberOf = [](int copy, int entry) { return std::to_string(3000000000u + copy * 1000u + entry); };
  std::vector<std::vector<testsupport::ProgramResult>> results(2);
  std::vector<testsupport::ProgramResult> lookups;
  std::atomic<bool> done{false};
  std::vector<std::thread> loops;
  for (int copy = 0; copy < 2; ++copy)
    loops.emplace_back([&, copy] {
      for (int entry = 0; entry < kEntries; ++entry)
        results[copy].push_back(testsupport::runProgram(
            {CHIPREG_XLS_TOOL, "enter", "--next-row", path, "3", numberOf(copy, entry), "C" + std::to_string(copy)},
            true));
    });
  std::thread reader([&] {
    while (!done) lookups.push_back(testsupport::runProgram({CHIPREG_XLS_TOOL, "find", path, "3", "1"}, true));
  });
  for (std::thread& t : loops) t.join();
  done = true;
  reader.join();

  std::set<int> rows;
  for (int copy = 0; copy < 2; ++copy)
    for (int entry = 0; entry < kEntries; ++entry) {
      const testsupport::ProgramResult& r = results[copy][entry];
      ASSERT_EQ(r.status, 0) << r.output;
      rows.insert(std::stoi(r.output));
      // The row it printed holds its number, and no other row does.
      const testsupport::ProgramResult found =
          testsupport::runProgram({CHIPREG_XLS_TOOL, "find", path, "3", numberOf(copy, entry)}, false);
      EXPECT_EQ(found.output, r.output) << numberOf(copy, entry);
    }
  EXPECT_EQ(rows.size(), 2u * kEntries) << "two entries were given one row";
  EXPECT_EQ(*rows.begin(), firstRow);
  EXPECT_EQ(*rows.rbegin(), firstRow + 2 * kEntries - 1);
  for (const testsupport::ProgramResult& r : lookups) EXPECT_TRUE(r.status == 0 || r.status == 1) << r.output;

  // An independent reader, where the machine has one: xlrd sees every number in its row.
  if (testsupport::runProgram({"/usr/bin/python3", "-c", "import xlrd"}, true).status != 0) return;
  const testsupport::ProgramResult dump = testsupport::runProgram({"/usr/bin/python3", CHIPREG_XLS_DUMP, path}, false);
  ASSERT_EQ(dump.status, 0) << dump.output;
  for (int copy = 0; copy < 2; ++copy)
    for (int entry = 0; entry < kEntries; ++entry)
      EXPECT_NE(dump.output.find(numberOf(copy, entry)), std::string::npos) << numberOf(copy, entry);
}

}  // namespace
