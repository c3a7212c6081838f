// Entries into .xlsx workbooks made by real programs, through the facade the tool uses: the two
// cells are read back by our reader and independently by openpyxl (tests/xlsx/xlsx_check.py),
// which also holds every other cell, style and zip entry to what it was. Refusals leave the file
// byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "tests/support/TestPlatform.h"
#include "workbook/XlsFile.h"
#include "workbook/xlsx/XlsxWorkbook.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The facade's calls of one entry, as Button2Click makes them.
void enter(const std::string& path, int row, int col, const std::string& number, const std::string& text) {
  workbook::TXLSAdapter adapter(nullptr);
  workbook::TXLSFile xls(&adapter, true);
  xls.Connect();
  xls.OpenFile(path);
  xls.ActiveSheet = 1;
  xls.SetCellString(row, col, number, "", "");
  xls.SetCellString(row, col + 1, text, "", "");
  xls.Save(true, path);
  xls.Disconnect();
}

using Cells = std::map<std::pair<std::uint32_t, std::uint32_t>, workbook::xlsx::XlsxCell>;
Cells firstSheetCells(const std::string& path) {
  workbook::TXLSAdapter adapter;
  workbook::TXLSFile xls(&adapter, true);
  xls.Connect();
  xls.OpenFile(path);
  Cells cells;
  for (const auto& c : xls.xlsxWorkbook()->cells(0)) cells[{c.row, c.col}] = c;
  xls.Disconnect();
  return cells;
}

std::string colName(int col) {
  std::string s;
  for (int c = col; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

class XlsxTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::freshTempFolder("xlsx-entry"); }
  std::string copy(const std::string& fixture) {
    const fs::path to = dir_ / fixture;
    fs::copy_file(fs::path(CHIPREG_XLSX_DATA) / fixture, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  fs::path dir_;
};

struct EntryCase {
  const char* name;
  const char* fixture;
  int row, col;
  const char* sheetPart;                // the first sheet's part
  std::vector<std::string> alsoChanged;  // besides the sheet and the shared strings
  std::vector<std::string> dropped;
  int numberStyle = -1, textStyle = -1;  // the style the new cells get, -1: not checked
};

class XlsxEntryTest : public XlsxTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(XlsxEntryTest, WritesNumberAndTextAndKeepsEverythingElse) {
  const EntryCase& c = GetParam();
  const std::string before = copy(c.fixture);
  const std::string path = (dir_ / (std::string("after-") + c.fixture)).string();
  fs::copy_file(before, path);
  const Cells old = firstSheetCells(path);

  enter(path, c.row, c.col, "3283263748", "AA BB CC DD");

  // Our reader: the two cells, and every other cell as it was.
  Cells now = firstSheetCells(path);
  const auto number = now.at({c.row - 1, c.col - 1});
  const auto text = now.at({c.row - 1, c.col});
  EXPECT_EQ(number.kind, workbook::xlsx::XlsxCell::Kind::Number);
  EXPECT_EQ(number.number, 3283263748.0);
  EXPECT_FALSE(number.formula);
  EXPECT_EQ(text.kind, workbook::xlsx::XlsxCell::Kind::Text);
  EXPECT_EQ(text.text, "AA BB CC DD");
  for (const auto& [at, cell] : {std::pair{std::pair<std::uint32_t, std::uint32_t>(c.row - 1, c.col - 1), number},
                                 std::pair{std::pair<std::uint32_t, std::uint32_t>(c.row - 1, c.col), text}}) {
    if (old.count(at)) {
      EXPECT_EQ(cell.style, old.at(at).style) << "an existing cell keeps its style";
    }
  }
  if (c.numberStyle >= 0) {
    EXPECT_EQ(number.style, static_cast<std::uint32_t>(c.numberStyle));
  }
  if (c.textStyle >= 0) {
    EXPECT_EQ(text.style, static_cast<std::uint32_t>(c.textStyle));
  }
  now.erase({c.row - 1, c.col - 1});
  now.erase({c.row - 1, c.col});
  Cells rest = old;
  rest.erase({c.row - 1, c.col - 1});
  rest.erase({c.row - 1, c.col});
  ASSERT_EQ(now.size(), rest.size());
  for (const auto& [at, cell] : rest) {
    const auto& n = now.at(at);
    EXPECT_TRUE(n.kind == cell.kind && n.number == cell.number && n.text == cell.text && n.style == cell.style &&
                n.boolean == cell.boolean)
        << "cell " << colName(static_cast<int>(at.second) + 1) << at.first + 1;
  }

  // Independently: openpyxl and zipfile.
  if (!testsupport::linuxToolsAvailable()) GTEST_SKIP() << "no python3 with openpyxl here";
  std::vector<std::string> argv{"/usr/bin/python3", CHIPREG_XLSX_CHECK, before, path, "1",
                                colName(c.col) + std::to_string(c.row) + "=n:3283263748",
                                colName(c.col + 1) + std::to_string(c.row) + "=s:AA BB CC DD", "--changed", c.sheetPart,
                                "xl/sharedStrings.xml"};
  argv.insert(argv.end(), c.alsoChanged.begin(), c.alsoChanged.end());
  if (!c.dropped.empty()) {
    argv.push_back("--dropped");
    argv.insert(argv.end(), c.dropped.begin(), c.dropped.end());
  }
  const auto r = testsupport::runProgram(argv, true);
  EXPECT_EQ(r.status, 0) << r.output;
}

const char* kSheet1 = "xl/worksheets/sheet1.xml";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, XlsxEntryTest,
    ::testing::Values(
        EntryCase{"OpenpyxlNewRowPastTheEnd", "openpyxl_inline.xlsx", 7, 3, kSheet1, {}, {}, 0, 0},
        EntryCase{"OpenpyxlOverwritesNumberAndInlineText", "openpyxl_inline.xlsx", 2, 1, kSheet1, {}, {}},
        EntryCase{"OpenpyxlOverwritesBoldHeader", "openpyxl_inline.xlsx", 1, 1, kSheet1, {}, {}, 1, 0},
        EntryCase{"XlsxWriterStyledRowGivesItsStyle", "xlsxwriter_features.xlsx", 10, 3, kSheet1, {}, {}, 3, 3},
        EntryCase{"XlsxWriterColumnStyleForNewCell", "xlsxwriter_features.xlsx", 11, 3, kSheet1, {}, {}, 1, 0},
        EntryCase{"XlsxWriterStyledCellKeepsStyle", "xlsxwriter_features.xlsx", 12, 3, kSheet1, {}, {}, 1, 0},
        EntryCase{"XlsxWriterOverSharedStrings", "xlsxwriter_features.xlsx", 3, 1, kSheet1, {}, {}},
        EntryCase{"XlsxWriterBetweenCells", "xlsxwriter_features.xlsx", 2, 3, kSheet1, {}, {}},
        EntryCase{"XlsxWriterNewRowBetweenRows", "xlsxwriter_features.xlsx", 7, 1, kSheet1, {}, {}},
        EntryCase{"LibreOffice", "libreoffice.xlsx", 11, 1, kSheet1, {}, {}},
        EntryCase{"LibreOfficeOverFormula", "libreoffice.xlsx", 3, 2, kSheet1, {}, {}},
        EntryCase{"Gnumeric", "gnumeric.xlsx", 4, 1, kSheet1, {}, {}},
        EntryCase{"HiddenFirstSheetInPartSheet2", "hidden_first_reordered.xlsx", 2, 1, "xl/worksheets/sheet2.xml", {}, {}},
        EntryCase{"StrictWithPrefixes", "strict.xlsx", 2, 2, kSheet1, {}, {}},
        EntryCase{"MacroWorkbook", "macro.xlsm", 2, 1, kSheet1, {}, {}},
        EntryCase{"Zip64AndDataDescriptors", "zip64_descriptors.xlsx", 7, 3, kSheet1, {}, {}},
        EntryCase{"SharedFormulaAnchorDropsCalcChain", "shared_formula.xlsx", 1, 2, kSheet1,
                  {"[Content_Types].xml", "xl/_rels/workbook.xml.rels"}, {"xl/calcChain.xml"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  const char* fixture;
  int row, col;
  std::function<std::string(const std::string&)> text;
};

class XlsxRefusalTest : public XlsxTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(XlsxRefusalTest, FailsWithItsTextAndLeavesTheFile) {
  const RefusalCase& c = GetParam();
  const std::string path = copy(c.fixture);
  const std::string bytes = readFile(path);
  try {
    enter(path, c.row, c.col, "17", "AA BB CC DD");
    FAIL() << "the entry went through";
  } catch (const workbook::Error& e) {
    EXPECT_EQ(e.what(), c.text(path));
  }
  EXPECT_EQ(readFile(path), bytes);
}

std::string damaged(const std::string& p, const std::string& why) { return "The file \"" + p + "\" is damaged: " + why; }

INSTANTIATE_TEST_SUITE_P(
    Refusals, XlsxRefusalTest,
    ::testing::Values(
        RefusalCase{"OpenDocument", "books.ods", 1, 1,
                    [](const std::string& p) {
                      return "The file \"" + p + "\" is an OpenDocument spreadsheet (.ods); entries go into .xls and .xlsx workbooks only";
                    }},
        RefusalCase{"BinaryWorkbook", "refuse_xlsb.xlsx", 1, 1,
                    [](const std::string& p) {
                      return "The file \"" + p + "\" is a binary Excel workbook (.xlsb); entries go into .xls and .xlsx workbooks only";
                    }},
        RefusalCase{"NoWorkbookPart", "refuse_no_workbook.xlsx", 1, 1,
                    [](const std::string& p) { return "The file \"" + p + "\" is invalid"; }},
        RefusalCase{"ChartSheetFirst", "chart_first.xlsx", 1, 1,
                    [](const std::string& p) { return "The first sheet of \"" + p + "\" is no worksheet"; }},
        RefusalCase{"BillionLaughs", "refuse_billion_laughs.xlsx", 1, 1,
                    [](const std::string& p) {
                      return damaged(p, "the part \"xl/workbook.xml\" declares a document type (DTD), which a workbook part may not");
                    }},
        RefusalCase{"ZipBomb", "refuse_zip_bomb.xlsx", 1, 1,
                    [](const std::string& p) {
                      return damaged(p, "the part \"xl/media/bomb.bin\" declares more bytes than it can unpack to (a zip bomb)");
                    }},
        RefusalCase{"DuplicateName", "refuse_duplicate.xlsx", 1, 1,
                    [](const std::string& p) { return damaged(p, "the archive holds the entry \"xl/workbook.xml\" twice"); }},
        RefusalCase{"DotDotName", "refuse_dotdot.xlsx", 1, 1,
                    [](const std::string& p) {
                      return damaged(p, "the archive holds an entry named \"../evil.xml\", which points outside it");
                    }},
        RefusalCase{"BackslashName", "refuse_backslash.xlsx", 1, 1,
                    [](const std::string& p) {
                      return damaged(p, "the archive holds an entry named \"xl\\evil.xml\", which no workbook part can have");
                    }},
        RefusalCase{"BadCrc", "refuse_bad_crc.xlsx", 1, 1,
                    [](const std::string& p) {
                      return damaged(p, "the part \"xl/worksheets/sheet1.xml\" is damaged (its compressed data are invalid)");
                    }},
        RefusalCase{"Truncated", "refuse_truncated.xlsx", 1, 1,
                    [](const std::string& p) { return damaged(p, "the archive is cut short (its directory is missing)"); }},
        RefusalCase{"ArrayFormula", "xlsxwriter_features.xlsx", 3, 5,
                    [](const std::string& p) {
                      return "The cell E3 of \"" + p + "\" is part of the array formula in E2:E4, which an entry does not overwrite";
                    }},
        RefusalCase{"TableHeader", "xlsxwriter_features.xlsx", 2, 8,
                    [](const std::string& p) {
                      return "The cell I2 of \"" + p + "\" is in the header row of the table \"Chips\", which an entry does not overwrite";
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program's reading of the result: LibreOffice converts the entered workbook to CSV.
TEST_F(XlsxTest, LibreOfficeReadsTheEntry) {
  if (!testsupport::linuxToolsAvailable() || !fs::exists("/usr/bin/soffice")) GTEST_SKIP() << "no LibreOffice here";
  const std::string path = copy("xlsxwriter_features.xlsx");
  enter(path, 7, 1, "3283263748", "AA BB CC DD");
  const auto r = testsupport::runProgram(
      {"/usr/bin/soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + (dir_ / "lo").string(),
       "--convert-to", "csv", "--outdir", (dir_ / "csv").string(), path},
      true);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string csv = readFile(dir_ / "csv" / "xlsxwriter_features.csv");
  EXPECT_NE(csv.find("\n3283263748,AA BB CC DD"), std::string::npos) << csv;
  EXPECT_NE(csv.find("Nr,UID"), std::string::npos) << csv;
}

// The engine follows the content: an .xlsx under an .xls name takes the entry.
TEST_F(XlsxTest, EngineChosenByContentNotName) {
  const std::string xlsx = copy("openpyxl_inline.xlsx");
  const std::string renamed = (dir_ / "liste.xls").string();
  fs::rename(xlsx, renamed);
  enter(renamed, 5, 1, "42", "AA BB CC DD");
  const Cells cells = firstSheetCells(renamed);
  EXPECT_EQ(cells.at({4, 0}).number, 42);
  EXPECT_EQ(cells.at({4, 1}).text, "AA BB CC DD");
}

}  // namespace
