// Entries must land where readers look, on every workbook they read: cells named by more than one
// record (readers take the last), and entries at first, middle, last and past-the-end rows and
// columns of every workbook the engine opens. Results are read back by xlrd and olefile
// (entry_check.py), many files per run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/TestPlatform.h"
#include "tests/xls/BiffBuilder.h"
#include "workbook/BiffRecord.h"
#include "workbook/CompoundFile.h"
#include "workbook/FileIo.h"
#include "workbook/SheetCells.h"
#include "workbook/XlsFile.h"

namespace fs = std::filesystem;
using namespace xlstest;
using workbook::CellInfo;

namespace {

constexpr double kChipNumber = 4294967295.0;
constexpr const char* kChipText = "4294967295";
constexpr const char* kUid = "DE AD BE EF";

class ReaderAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("xls_agree_" + std::to_string(testsupport::processId()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string write(const std::string& name, const Bytes& bytes) {
    fs::path to = dir_ / name;
    std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return to.string();
  }
  // A real compound file (with its other streams) whose Workbook stream is `stream`.
  std::string withStream(const std::string& name, const Bytes& stream) {
    Bytes file = workbook::readWholeFile(std::string(CHIPREG_XLS_DATA) + "/xlwt_small.xls");
    auto cf = workbook::CompoundFile::parse(file);
    cf.setStreamData(*cf.findRootStream("Workbook"), stream);
    return write(name, cf.serialize());
  }
  // One case for the independent reader: `after` differs from `before` in exactly `changes`.
  void expectChanges(const std::string& before, const std::string& after, const std::string& changesJson) {
    manifest_ << before << '\t' << after << '\t' << changesJson << '\n';
  }
  // Runs the independent reader over every case noted; each failing case is one failure.
  void checkWithXlrd() {
    if (!testsupport::linuxToolsAvailable()) return;
    const std::string list = write("cases.txt", {});
    std::ofstream(list) << manifest_.str();
    const testsupport::ProgramResult r = testsupport::runProgram({"/usr/bin/python3", CHIPREG_XLS_CHECK, list}, true);
    EXPECT_EQ(r.status, 0) << r.output;
  }
  fs::path dir_;
  std::ostringstream manifest_;
};

std::string entryChanges(int row, int col) {  // zero-based, the number's cell
  return "[[0," + std::to_string(row) + "," + std::to_string(col) + ",\"number\",4294967295.0],[0," + std::to_string(row) + "," +
         std::to_string(col + 1) + ",\"text\",\"" + kUid + "\"]]";
}

Bytes workbookStream(const std::string& path) {
  auto cf = workbook::CompoundFile::parse(workbook::readWholeFile(path));
  return cf.streamData(*cf.findRootStream("Workbook"));
}

std::vector<CellInfo> firstSheetCells(const std::string& path) {
  workbook::TXLSAdapter adapter;
  workbook::TXLSFile xls(&adapter, true);
  xls.OpenFile(path);
  return xls.workbook()->cells(0);
}

const CellInfo* cellAt(const std::vector<CellInfo>& cells, int row, int col) {
  for (const CellInfo& c : cells)
    if (c.row == row && c.col == col) return &c;
  return nullptr;
}

// The records of the first sheet whose cells cover (row, col), and those of the other rows.
struct SheetRecords {
  std::vector<Rec> naming;
  std::vector<Rec> otherRows;
};
SheetRecords firstSheetRecords(const Bytes& stream, int row, int col) {
  SheetRecords out;
  int bofs = 0, depth = 0;
  for (const Rec& r : records(stream)) {
    if (r.sid == workbook::sid::kBof && depth++ == 0) ++bofs;
    if (r.sid == workbook::sid::kEof) --depth;
    if (bofs != 2 || depth != 1 || !workbook::isCellRecord(r.sid)) continue;
    workbook::CellSpan span = workbook::cellSpan({r.sid, r.body});
    if (span.row != row)
      out.otherRows.push_back(r);
    else if (col >= span.colFirst && col <= span.colLast)
      out.naming.push_back(r);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// A cell named by more than one record.

struct TwiceCase {
  const char* name;
  std::vector<Rec> cells;
  std::vector<std::pair<std::uint16_t, Rec>> afterRow;  // records placed among a later row's cells
  int row, col;                                         // the entry's number cell (zero-based)
  std::uint16_t xfNumber, xfText;                       // the later record's XF of each target cell
};

// Row 40 and 41 exist in every case; they are the other rows whose records must stay as they were,
// beside the duplicates placed in rows of their own.
std::vector<Rec> withOtherRows(std::vector<Rec> cells) {
  cells.push_back(mulBlank(39, 0, {16, 16, 16}));
  cells.push_back(blank(39, 1, 17));  // a duplicate in another row: untouched by the entry
  cells.push_back(number(40, 0, 15, 40));
  cells.push_back(labelSst(40, 1, 15, 0));
  return cells;
}

TEST_F(ReaderAgreement, CellNamedTwiceTakesTheEntryInItsOnlyRecord) {
  const std::vector<TwiceCase> cases = {
      {"MULBLANK then BLANK and LABELSST", {mulBlank(2, 0, {16, 16, 16, 16, 16, 16}), blank(2, 2, 17), labelSst(2, 3, 15, 1)}, {}, 2, 2, 17, 15},
      {"MULBLANK then NUMBER, run ends", {mulBlank(2, 0, {16, 16, 16}), number(2, 1, 17, 5), number(2, 2, 15, 6)}, {}, 2, 1, 17, 15},
      {"BLANK then MULBLANK", {blank(2, 2, 17), mulBlank(2, 1, {16, 16, 16, 16})}, {}, 2, 2, 16, 16},
      {"overlapping MULBLANKs", {mulBlank(2, 0, {16, 16, 16, 16}), mulBlank(2, 2, {17, 17, 17, 17})}, {}, 2, 2, 17, 17},
      {"MULBLANK inside a MULBLANK", {mulBlank(2, 0, {16, 16, 16, 16, 16, 16}), mulBlank(2, 2, {17, 15})}, {}, 2, 2, 17, 15},
      {"three records for one cell", {mulBlank(2, 0, {16, 16, 16, 16}), blank(2, 2, 15), rk(2, 2, 17, 3), blank(2, 3, 17)}, {}, 2, 2, 17, 17},
      {"MULRK then LABELSST", {mulRk(2, 0, {{16, 1}, {16, 2}, {16, 3}, {16, 4}}), labelSst(2, 1, 17, 1), labelSst(2, 2, 15, 0)}, {}, 2, 1, 17, 15},
      {"LABELSST then MULRK", {labelSst(2, 1, 17, 1), mulRk(2, 0, {{16, 1}, {15, 2}, {16, 3}})}, {}, 2, 1, 15, 16},
      {"FORMULA with STRING then NUMBER", {formula(2, 4, 16, {0x1E, 1, 0}, true), stringRec("cached"), number(2, 4, 17, 9)}, {}, 2, 4, 17, 15},
      {"BLANK then NUMBER in a later row block", {blank(2, 3, 16), number(2, 4, 15, 1)}, {{40, number(2, 3, 17, 9)}}, 2, 3, 17, 15},
      {"MULBLANK then NUMBER and LABELSST in a later row block",
       {mulBlank(2, 0, {16, 16, 16, 16, 16})}, {{40, number(2, 2, 17, 9)}, {40, labelSst(2, 3, 15, 1)}}, 2, 2, 17, 15},
  };
  Book book;
  book.strings = {"alpha", "beta"};
  std::vector<std::string> afters;
  for (const TwiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    book.sheets = {Sheet{"First", 0, 0x10, withOtherRows(c.cells), {}, true, c.afterRow, {}},
                   Sheet{"Second", 0, 0x10, {mulBlank(0, 0, {16, 16}), blank(0, 0, 17)}, {}, true, {}, {}}};
    const std::string before = withStream("twice_" + std::to_string(afters.size()) + ".xls", build(book));
    const std::string after = (dir_ / ("twice_" + std::to_string(afters.size()) + "_after.xls")).string();
    fs::copy_file(before, after);
    afters.push_back(after);
    const Bytes streamBefore = workbookStream(before);
    // Before the entry the engine already sees what readers see: the last record.
    const std::vector<CellInfo> seen = firstSheetCells(before);
    EXPECT_EQ(cellAt(seen, c.row, c.col)->xf, c.xfNumber);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [&](const CellInfo& i) { return i.row == c.row && i.col == c.col; }), 1);

    const testsupport::ProgramResult r =
        testsupport::runProgram({CHIPREG_XLS_TOOL, "enter", after, std::to_string(c.row + 1), std::to_string(c.col + 1), kChipText, kUid}, true);
    ASSERT_EQ(r.status, 0) << r.output;
    const Bytes streamAfter = workbookStream(after);
    EXPECT_EQ(checkOffsets(streamAfter), "");
    // Exactly one record names each target cell, with the later record's XF; the records of every
    // other row are as they were.
    for (int col : {c.col, c.col + 1}) {
      SheetRecords was = firstSheetRecords(streamBefore, c.row, col), is = firstSheetRecords(streamAfter, c.row, col);
      ASSERT_EQ(is.naming.size(), 1u) << "column " << col;
      EXPECT_EQ(workbook::cellXf({is.naming[0].sid, is.naming[0].body}, static_cast<std::uint16_t>(col)),
                col == c.col ? c.xfNumber : c.xfText);
      ASSERT_EQ(is.otherRows.size(), was.otherRows.size());
      for (std::size_t k = 0; k < was.otherRows.size(); ++k) {
        EXPECT_EQ(is.otherRows[k].sid, was.otherRows[k].sid);
        EXPECT_EQ(is.otherRows[k].body, was.otherRows[k].body);
      }
    }
    const std::vector<CellInfo> cells = firstSheetCells(after);
    ASSERT_TRUE(cellAt(cells, c.row, c.col) && cellAt(cells, c.row, c.col + 1));
    EXPECT_EQ(cellAt(cells, c.row, c.col)->number, kChipNumber);
    EXPECT_EQ(cellAt(cells, c.row, c.col + 1)->text, kUid);
    const testsupport::ProgramResult dump = testsupport::runProgram({CHIPREG_XLS_TOOL, "dump", after}, true);
    const std::string cellName = std::string(1, static_cast<char>('A' + c.col)) + std::to_string(c.row + 1);
    EXPECT_NE(dump.output.find("  " + cellName + "\tnumber\t4294967295\txf " + std::to_string(c.xfNumber)), std::string::npos) << dump.output;
    expectChanges(before, after, entryChanges(c.row, c.col));
  }
  checkWithXlrd();
}

// ---------------------------------------------------------------------------------------------
// Entries everywhere.

// A sheet whose blank cells are one-cell MULBLANK records each (and one one-cell MULRK), as one
// generator writes them.
Bytes oneCellRuns() {
  Book book;
  book.strings = {"alpha"};
  std::vector<Rec> cells;
  for (std::uint16_t r : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 39, 40}) {
    cells.push_back(number(r, 0, 15, r));
    for (std::uint16_t c = 1; c < 6; ++c) cells.push_back(mulBlank(r, c, {static_cast<std::uint16_t>(c % 2 ? 16 : 17)}));
    if (r == 3) cells.push_back(mulRk(r, 6, {{16, 7}}));
  }
  book.sheets.push_back({"Blanks", 0, 0x10, cells, {}, true, {}, {}});
  return build(book);
}

// A sheet with an embedded chart (a drawing, its OBJ and the chart's substream) after its cells,
// or before them; the chart's series data (its own DIMENSIONS and NUMBER records) reach further
// down than the sheet's cells. Some writers open the chart's substream with two BOF records and
// close it with one EOF; readers take the chart to end at the first EOF.
Bytes embeddedChartSheet(std::uint16_t rows, bool withIndex, bool twoBofsBeforeCells = false) {
  Book book;
  book.strings = {"alpha", "beta"};
  std::vector<Rec> cells;
  for (std::uint16_t r = 0; r < rows; ++r) {
    cells.push_back(number(r, 0, 15, r));
    cells.push_back(labelSst(r, 1, 16, r % 2));
  }
  std::vector<Rec> chart = embeddedChart(60);
  chart.insert(chart.begin(), {{0x00EC, Bytes(30, 1)}, {0x005D, Bytes(26, 0)}});  // MSODRAWING, OBJ
  chart.push_back({0x00EC, Bytes(30, 1)});
  chart.push_back({0x01B6, Bytes(18, 0)});  // TXO with its text in CONTINUE records
  chart.push_back({0x003C, Bytes(10, 0)});
  chart.push_back({0x003C, Bytes(10, 0)});
  if (twoBofsBeforeCells) chart.insert(chart.begin() + 2, chart[2]);
  Sheet sheet{"Data", 0, 0x10, cells, {}, withIndex, {}, {}};
  (twoBofsBeforeCells ? sheet.beforeCells : sheet.afterCells) = chart;
  book.sheets = {sheet, Sheet{"Second", 0, 0x10, {number(0, 0, 15, 1)}, {}, true, {}, {}}};
  return build(book);
}

// The same chart before the cells, opened by a BOF record of an older BIFF version (0x0209), as
// some writers of embedded objects leave it: readers skip it to its EOF all the same, so its series
// NUMBER records are no cells of the sheet, also where they share a row and column with one.
Bytes olderBofChartSheet() {
  Book book;
  book.strings = {"alpha", "beta"};
  std::vector<Rec> cells;
  for (std::uint16_t r = 0; r < 10; ++r) {
    cells.push_back(number(r, 0, 15, r));
    cells.push_back(labelSst(r, 1, 16, r % 2));
  }
  std::vector<Rec> chart = embeddedChart(60);
  chart.front().sid = 0x0209;
  chart.insert(chart.begin(), {{0x00EC, Bytes(30, 1)}, {0x005D, Bytes(26, 0)}});  // MSODRAWING, OBJ
  Sheet sheet{"Data", 0, 0x10, cells, {}, true, {}, {}};
  sheet.beforeCells = chart;
  book.sheets = {sheet, Sheet{"Second", 0, 0x10, {number(0, 0, 15, 1)}, {}, true, {}, {}}};
  return build(book);
}

// Cells named by two records in the first rows, beside ordinary rows.
Bytes namedTwice() {
  Book book;
  book.strings = {"alpha", "beta"};
  std::vector<Rec> cells = {mulBlank(0, 0, {16, 16, 16, 16, 16, 16, 16, 16}), blank(0, 2, 17), labelSst(0, 4, 17, 1),
                            mulBlank(1, 0, {16, 16, 16, 16}), mulBlank(1, 2, {17, 17, 17, 17}),
                            mulRk(2, 0, {{16, 1}, {16, 2}, {16, 3}}), labelSst(2, 1, 17, 0), blank(4, 3, 16),
                            number(39, 0, 15, 39), number(40, 0, 15, 40)};
  book.sheets.push_back({"Twice", 0, 0x10, cells, {}, true, {{40, number(4, 3, 17, 9)}}, {}});
  return build(book);
}

// Rows and columns (counted from 1) for entries into a sheet whose cells span the given zero-based
// bounds: the first, second, a middle, the last and past-the-end rows and columns, and fixed ones
// up to the format's limits. An entry fills two columns, so column 255 reaches the last one.
std::vector<std::pair<int, int>> positions(int firstRow, int lastRow, int lastCol) {
  std::set<int> edgeRows = {firstRow + 1, (firstRow + lastRow) / 2 + 1, lastRow + 1, lastRow + 2};
  std::set<int> rows = {1, 2, 40, 300, 1000};
  rows.insert(edgeRows.begin(), edgeRows.end());
  std::set<int> cols;
  for (int c = 1; c <= 15; ++c) cols.insert(c);
  cols.insert({255, std::min(lastCol + 1, 255), std::min(lastCol + 2, 255)});
  // The last row once, with the last columns: xlrd takes a fifth of a second for a sheet that
  // reaches it.
  std::set<std::pair<int, int>> out = {{65536, 255}};
  for (int r : rows)
    for (int c : {1, 2, 8, 15, 255}) out.insert({r, c});
  for (int r : edgeRows)
    for (int c : cols) out.insert({r, c});
  return {out.begin(), out.end()};
}

// Inline LABEL texts (legacy, still written by some programs) read as their text, beside the
// shared-string ones, before and after an entry elsewhere in their row.
TEST_F(ReaderAgreement, InlineLabelTextsAreRead) {
  Book book;
  book.strings = {"shared"};
  book.sheets.push_back({"Labels", 0, 0x10, {label(0, 0, 15, "inline"), labelSst(0, 1, 15, 0), label(3, 2, 15, "weiter")},
                         {}, true, {}, {}});
  const std::string before = withStream("labels.xls", build(book));
  const std::string after = (dir_ / "labels_after.xls").string();
  {
    workbook::TXLSAdapter adapter;
    workbook::TXLSFile xls(&adapter, true);
    xls.OpenFile(before);
    xls.SetCellString(1, 4, kChipText, "", "");
    xls.Save(true, after);
  }
  for (const std::string& path : {before, after}) {
    SCOPED_TRACE(path);
    const std::vector<CellInfo> cells = firstSheetCells(path);
    const CellInfo* first = cellAt(cells, 0, 0);
    const CellInfo* other = cellAt(cells, 3, 2);
    ASSERT_TRUE(first && other);
    EXPECT_EQ(first->text, "inline");
    EXPECT_EQ(other->text, "weiter");
  }
}

TEST_F(ReaderAgreement, EntriesAtEveryEdgeOfEveryWorkbookAreReadBack) {
  std::vector<std::string> sources;
  for (const auto& e : fs::directory_iterator(CHIPREG_XLS_DATA)) {
    if (e.path().extension() != ".xls") continue;
    workbook::TXLSAdapter adapter;
    workbook::TXLSFile xls(&adapter, true);
    try {
      xls.OpenFile(e.path().string());
    } catch (const workbook::Error&) {
      continue;  // not a workbook the engine opens (each has its own test of the refusal)
    }
    // BIFF8 workbooks whose first sheet takes cells (an .xlsx under an .xls name is no BIFF8).
    const workbook::XlsWorkbook* wb = xls.workbook();
    if (wb && !wb->sheets().empty() && wb->sheets().front().kind == workbook::SheetKind::Worksheet)
      sources.push_back(e.path().string());
  }
  ASSERT_GE(sources.size(), 7u);
  sources.push_back(withStream("one_cell_runs.xls", oneCellRuns()));
  sources.push_back(withStream("embedded_chart.xls", embeddedChartSheet(10, true)));
  sources.push_back(withStream("embedded_chart_no_index.xls", embeddedChartSheet(10, false)));
  sources.push_back(withStream("embedded_chart_full_block.xls", embeddedChartSheet(32, true)));
  sources.push_back(withStream("embedded_chart_two_bofs.xls", embeddedChartSheet(10, true, true)));
  sources.push_back(withStream("embedded_chart_older_bof.xls", olderBofChartSheet()));
  sources.push_back(withStream("named_twice.xls", namedTwice()));
  std::sort(sources.begin(), sources.end());

  for (const std::string& source : sources) {
    SCOPED_TRACE(fs::path(source).filename().string());
    const std::vector<CellInfo> cells = firstSheetCells(source);
    int firstRow = 0, lastRow = 0, lastCol = 0;
    if (!cells.empty()) {
      firstRow = std::min_element(cells.begin(), cells.end(), [](auto& a, auto& b) { return a.row < b.row; })->row;
      lastRow = std::max_element(cells.begin(), cells.end(), [](auto& a, auto& b) { return a.row < b.row; })->row;
      lastCol = std::max_element(cells.begin(), cells.end(), [](auto& a, auto& b) { return a.col < b.col; })->col;
    }
    const bool offsetsHeld = checkOffsets(workbookStream(source)).empty();
    const std::string stem = fs::path(source).stem().string();
    for (auto [row, col] : positions(firstRow, lastRow, lastCol)) {
      const std::string where = "row " + std::to_string(row) + " col " + std::to_string(col);
      const std::string after = (dir_ / (stem + "_" + std::to_string(row) + "_" + std::to_string(col) + ".xls")).string();
      try {
        workbook::TXLSAdapter adapter;
        workbook::TXLSFile xls(&adapter, true);
        xls.Connect();
        xls.OpenFile(source);
        xls.ActiveSheet = 1;
        xls.SetCellString(row, col, kChipText, "", "");
        xls.SetCellString(row, col + 1, kUid, "", "");
        xls.Save(true, after);
      } catch (const workbook::Error& e) {
        // Only a cell of an array formula may refuse.
        if (std::string(e.what()) != "Cannot change part of an array") ADD_FAILURE() << where << ": " << e.what();
        continue;
      }
      const std::vector<CellInfo> back = firstSheetCells(after);
      const CellInfo* number = cellAt(back, row - 1, col - 1);
      const CellInfo* text = cellAt(back, row - 1, col);
      EXPECT_TRUE(number && number->number == kChipNumber && text && text->text == kUid) << where;
      if (offsetsHeld) {
        EXPECT_EQ(checkOffsets(workbookStream(after)), "") << where;
      }
      expectChanges(source, after, entryChanges(row - 1, col - 1));
    }
  }
  checkWithXlrd();
  if (!testsupport::linuxToolsAvailable()) GTEST_SKIP() << "xlrd is a Linux program; the native run checks its view";
}

}  // namespace
