// Setting one cell over every kind of record that can hold it, on small synthetic workbooks; every
// result is re-read and its stored offsets are checked independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/xls/BiffBuilder.h"
#include "workbook/BiffRecord.h"
#include "workbook/SheetEdit.h"
#include "workbook/XlsWorkbook.h"

using namespace xlstest;
using workbook::CellInfo;
using workbook::CellValue;
using workbook::XlsWorkbook;

namespace {

Book twoSheets(std::vector<Rec> cells, std::vector<Rec> beforeCells = {}) {
  Book b;
  b.strings = {"alpha", "beta"};
  b.sheets.push_back({"First", 0, 0x10, std::move(cells), std::move(beforeCells), true, {}, {}});
  b.sheets.push_back({"Second", 0, 0x10, {number(0, 0, 15, 7), labelSst(40, 1, 15, 0)}, {}, true, {}, {}});
  return b;
}

CellValue num(double v) { return {CellValue::Kind::Number, v, {}, false}; }
CellValue text(std::string t) { return {CellValue::Kind::Text, 0, std::move(t), false}; }
CellValue boolean(bool v) { return {CellValue::Kind::Boolean, 0, {}, v}; }

std::optional<CellInfo> cellAt(const std::vector<CellInfo>& cells, int r, int c) {
  for (const CellInfo& i : cells)
    if (i.row == r && i.col == c) return i;
  return std::nullopt;
}

// Sets the cell, writes the stream, checks the offsets, and re-reads the result.
XlsWorkbook edited(const Book& book, int r, int c, const CellValue& v, Bytes* stream = nullptr) {
  XlsWorkbook wb = XlsWorkbook::fromStream(build(book));
  wb.setCell(0, static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(c), v);
  Bytes out = wb.toStream();
  EXPECT_EQ(checkOffsets(out), "");
  if (stream) *stream = out;
  return XlsWorkbook::fromStream(out);
}

std::size_t countSid(const Bytes& stream, std::uint16_t sid) {
  auto recs = records(stream);
  return static_cast<std::size_t>(std::count_if(recs.begin(), recs.end(), [&](const Rec& r) { return r.sid == sid; }));
}

void expectOtherCellsUnchanged(const XlsWorkbook& before, const XlsWorkbook& after, int r, int c) {
  for (std::size_t s = 0; s < before.sheets().size(); ++s) {
    auto a = before.cells(s), b = after.cells(s);
    for (const CellInfo& x : a) {
      if (s == 0 && x.row == r && x.col == c) continue;
      auto y = cellAt(b, x.row, x.col);
      ASSERT_TRUE(y) << "sheet " << s << " lost cell " << x.row << "," << x.col;
      EXPECT_EQ(y->xf, x.xf);
      EXPECT_EQ(y->kind, x.kind);
      EXPECT_EQ(y->number, x.number);
      EXPECT_EQ(y->text, x.text);
    }
  }
}

struct ReplaceCase {
  const char* name;
  std::vector<Rec> cells;  // the target is (2, 1), with XF 16
};

TEST(SheetPatch, ReplacesEveryKindOfCellKeepingItsXf) {
  const std::vector<ReplaceCase> cases = {
      {"NUMBER", {number(2, 1, 16, 1.5)}},
      {"RK", {rk(2, 1, 16, 5)}},
      {"LABEL", {label(2, 1, 16, "old")}},
      {"LABELSST", {labelSst(2, 1, 16, 1)}},
      {"BOOLERR", {boolErr(2, 1, 16, true)}},
      {"BLANK", {blank(2, 1, 16)}},
      {"FORMULA+STRING", {formula(2, 1, 16, {0x1E, 1, 0}, true), stringRec("cached")}},
      {"shared formula member",
       {formula(1, 1, 15, ptgExp(1, 1)), shrFmla(1, 3, 1, 1, 3), formula(2, 1, 16, ptgExp(1, 1)), formula(3, 1, 15, ptgExp(1, 1))}},
  };
  const std::vector<std::pair<CellValue, std::uint16_t>> values = {
      {num(4294967295.0), workbook::sid::kNumber}, {num(12), workbook::sid::kRk},
      {text("DE AD BE EF"), workbook::sid::kLabelSst}, {boolean(true), workbook::sid::kBoolErr}};
  for (const ReplaceCase& c : cases)
    for (const auto& [value, sid] : values) {
      SCOPED_TRACE(std::string(c.name) + " -> record " + workbook::hexId(sid));
      std::vector<Rec> cells = {number(2, 0, 15, 1)};
      cells.insert(cells.end(), c.cells.begin(), c.cells.end());
      cells.push_back(number(2, 2, 15, 3));
      Book book = twoSheets(cells);
      Bytes out;
      XlsWorkbook before = XlsWorkbook::fromStream(build(book));
      XlsWorkbook after = edited(book, 2, 1, value, &out);
      auto cell = cellAt(after.cells(0), 2, 1);
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->sid, sid);
      EXPECT_EQ(cell->xf, 16);
      if (value.kind == CellValue::Kind::Number) {
        EXPECT_EQ(cell->number, value.number);
      } else if (value.kind == CellValue::Kind::Text) {
        EXPECT_EQ(cell->text, value.text);
      } else {
        EXPECT_TRUE(cell->boolean);
      }
      EXPECT_EQ(countSid(out, workbook::sid::kString), 0u);
      expectOtherCellsUnchanged(before, after, 2, 1);
    }
}

struct SplitCase {
  const char* name;
  int col;
  std::vector<std::uint16_t> sidsAfter;  // records of row 0, in order
};

TEST(SheetPatch, SplitsMulRkAndMulBlankAroundTheCell) {
  using namespace workbook::sid;
  // Columns 1..4 (four cells): XFs 15,16,17,16.
  const std::vector<SplitCase> rk = {
      {"first", 1, {kNumber, kMulRk}},
      {"second, one left", 2, {kRk, kNumber, kMulRk}},
      {"third, one right", 3, {kMulRk, kNumber, kRk}},
      {"last", 4, {kMulRk, kNumber}},
  };
  for (bool blanks : {false, true})
    for (const SplitCase& c : rk) {
      SCOPED_TRACE(std::string(blanks ? "MULBLANK " : "MULRK ") + c.name);
      Rec run = blanks ? mulBlank(0, 1, {15, 16, 17, 16}) : mulRk(0, 1, {{15, 10}, {16, 20}, {17, 30}, {16, 40}});
      Book book = twoSheets({run});
      Bytes out;
      XlsWorkbook before = XlsWorkbook::fromStream(build(book));
      XlsWorkbook after = edited(book, 0, c.col, num(4294967295.0), &out);
      std::vector<std::uint16_t> sids;
      for (const Rec& r : records(out))
        if (workbook::isCellRecord(r.sid) && r.body[0] == 0 && r.body[1] == 0) sids.push_back(r.sid);
      sids.resize(sids.size() - 1);  // the second sheet's A1
      std::vector<std::uint16_t> want = c.sidsAfter;
      for (auto& s : want) {
        if (blanks && s == kMulRk) s = kMulBlank;
        if (blanks && s == kRk) s = kBlank;
      }
      EXPECT_EQ(sids, want);
      auto cell = cellAt(after.cells(0), 0, c.col);
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->number, 4294967295.0);
      EXPECT_EQ(cell->xf, std::vector<int>({15, 16, 17, 16})[c.col - 1]);
      expectOtherCellsUnchanged(before, after, 0, c.col);
    }
}

TEST(SheetPatch, SharedFormulaAnchorHandsTheGroupOn) {
  // Column group B1:B4 anchored at B1, and a 2x2 group D1:E2 anchored at D1.
  std::vector<Rec> cells;
  for (std::uint16_t r = 0; r < 4; ++r) {
    cells.push_back(formula(r, 1, 15, ptgExp(0, 1)));
    if (r == 0) cells.push_back(shrFmla(0, 3, 1, 1, 4));
    if (r < 2) {
      cells.push_back(formula(r, 3, 15, ptgExp(0, 3)));
      if (r == 0) cells.push_back(shrFmla(0, 1, 3, 4, 4));
      cells.push_back(formula(r, 4, 15, ptgExp(0, 3)));
    }
  }
  for (int col : {1, 3}) {
    SCOPED_TRACE(col);
    Bytes out;
    XlsWorkbook after = edited(twoSheets(cells), 0, col, num(5), &out);
    auto recs = records(out);
    // Every FORMULA that still uses PtgExp points at a FORMULA directly followed by a SHRFMLA
    // whose range holds it.
    std::size_t members = 0;
    for (const Rec& r : recs) {
      if (r.sid != workbook::sid::kFormula || r.body[22] != 0x01) continue;
      ++members;
      std::uint16_t ar = static_cast<std::uint16_t>(r.body[23] | (r.body[24] << 8));
      std::uint16_t ac = static_cast<std::uint16_t>(r.body[25] | (r.body[26] << 8));
      std::uint16_t row = static_cast<std::uint16_t>(r.body[0] | (r.body[1] << 8)), colOf = r.body[2];
      bool found = false;
      for (std::size_t i = 0; i + 1 < recs.size(); ++i) {
        const Rec& a = recs[i];
        if (a.sid != workbook::sid::kFormula || a.body[0] != ar || a.body[2] != ac) continue;
        ASSERT_EQ(recs[i + 1].sid, workbook::sid::kShrFmla);
        const Bytes& s = recs[i + 1].body;
        EXPECT_EQ(s[0], ar);  // the range starts at its anchor
        EXPECT_EQ(s[4], ac);
        EXPECT_TRUE(row >= s[0] && row <= s[2] && colOf >= s[4] && colOf <= s[5]);
        found = true;
      }
      EXPECT_TRUE(found) << "cell " << row << "," << colOf << " points at a missing anchor";
    }
    EXPECT_EQ(members, 7u);  // two groups of four, less the replaced anchor
    EXPECT_EQ(cellAt(after.cells(0), 0, col)->kind, CellInfo::Kind::Number);
  }
}

TEST(SheetPatch, RefusesCellsOfArraysAndDataTablesAndChangesNothing) {
  std::vector<Rec> cells = {formula(0, 0, 15, ptgExp(0, 0)), array(0, 1, 0, 0), formula(1, 0, 15, ptgExp(0, 0)),
                            formula(4, 0, 15, {0x02, 4, 0, 0, 0}), table(4, 5, 0, 1)};
  struct Case {
    int r, c;
    const char* text;
  };
  for (Case k : {Case{0, 0, "Cannot change part of an array"}, Case{1, 0, "Cannot change part of an array"},
                 Case{5, 1, "Cannot change part of a data table"}}) {
    Bytes input = build(twoSheets(cells));
    XlsWorkbook wb = XlsWorkbook::fromStream(input);
    try {
      wb.setCell(0, static_cast<std::uint16_t>(k.r), static_cast<std::uint16_t>(k.c), text("x"));
      ADD_FAILURE() << "no error for " << k.r << "," << k.c;
    } catch (const workbook::ArrayCellError& e) {
      EXPECT_STREQ(e.what(), k.text);
    }
    EXPECT_EQ(wb.toStream(), input);
  }
}

TEST(SheetPatch, NewCellTakesRowThenColumnXfThenDefault) {
  std::vector<Rec> cells = {row(3, 0, 1, 17, true), number(3, 0, 15, 1), number(5, 0, 15, 1)};
  std::vector<Rec> cols = {colInfo(2, 4, 16), colInfo(6, 6, 3)};  // XF 3 is a style XF: not usable
  struct Case {
    int r, c, xf;
  };
  for (Case k : {Case{3, 3, 17}, Case{5, 3, 16}, Case{5, 7, 15}, Case{5, 6, 15}, Case{9, 2, 16}}) {
    SCOPED_TRACE(std::to_string(k.r) + "," + std::to_string(k.c));
    XlsWorkbook after = edited(twoSheets(cells, cols), k.r, k.c, num(1));
    EXPECT_EQ(cellAt(after.cells(0), k.r, k.c)->xf, k.xf);
  }
}

TEST(SheetPatch, NewRowsJoinOrOpenRowBlocksAndKeepOffsets) {
  // Rows 0..31 fill the first block; rows 40 and 100 are in blocks of their own.
  std::vector<Rec> full;
  for (std::uint16_t r = 0; r < 32; ++r) full.push_back(number(r, 0, 15, r));
  full.push_back(number(40, 0, 15, 40));
  full.push_back(number(100, 0, 15, 100));
  struct Case {
    const char* name;
    int r, c;
    std::size_t dbcells;  // in the first sheet afterwards
  };
  for (Case k : {Case{"existing row, new column", 5, 3, 3}, Case{"new row in a block's window", 41, 0, 3},
                 Case{"new row, new block between", 70, 2, 4}, Case{"new row after the last", 65535, 255, 4},
                 Case{"new row before the first", 0, 0, 3}}) {
    SCOPED_TRACE(k.name);
    Book book = twoSheets(full);
    Bytes out;
    XlsWorkbook before = XlsWorkbook::fromStream(build(book));
    XlsWorkbook after = edited(book, k.r, k.c, text("new"), &out);
    EXPECT_EQ(cellAt(after.cells(0), k.r, k.c)->text, "new");
    expectOtherCellsUnchanged(before, after, k.r, k.c);
    EXPECT_EQ(countSid(out, workbook::sid::kDbCell), k.dbcells + 2);  // + the second sheet's
    // DIMENSIONS covers the new cell.
    for (const Rec& r : records(out))
      if (r.sid == workbook::sid::kDimensions) {
        std::uint32_t rwMac = r.body[4] | (r.body[5] << 8) | (r.body[6] << 16);
        EXPECT_GT(rwMac, static_cast<std::uint32_t>(k.r));
        EXPECT_GT(r.body[10] | (r.body[11] << 8), k.c);
        break;
      }
  }
}

TEST(SheetPatch, RowWithinAFullBlockSplitsIt) {
  std::vector<Rec> cells;
  for (std::uint16_t r = 0; r < 64; r += 2) cells.push_back(number(r, 0, 15, r));
  Book book = twoSheets(cells);
  // Rows 0..30 step 2 are block 0 (16 rows), 32..62 block 1: fill block 0 with odd rows up to 32.
  XlsWorkbook wb = XlsWorkbook::fromStream(build(book));
  for (std::uint16_t r = 1; r < 32; r += 2) wb.setCell(0, r, 0, num(r));
  Bytes out = wb.toStream();
  EXPECT_EQ(checkOffsets(out), "");
  XlsWorkbook back = XlsWorkbook::fromStream(out);
  for (int r = 0; r < 64; r += 2) EXPECT_TRUE(cellAt(back.cells(0), r, 0)) << r;
  for (int r = 1; r < 32; r += 2) EXPECT_EQ(cellAt(back.cells(0), r, 0)->number, r);
}

TEST(SheetPatch, EmptySheetsAndSheetsWithoutIndexGetTheirFirstCell) {
  for (bool withIndex : {true, false}) {
    SCOPED_TRACE(withIndex);
    Book book = twoSheets({});
    book.sheets[0].withIndex = withIndex;
    Bytes out;
    XlsWorkbook after = edited(book, 6, 2, num(4294967295.0), &out);
    EXPECT_EQ(cellAt(after.cells(0), 6, 2)->number, 4294967295.0);
    EXPECT_EQ(countSid(out, workbook::sid::kDbCell), withIndex ? 3u : 2u);  // + the second sheet's two
  }
}

TEST(SheetPatch, ChartFirstSheetRefusesACellAndLaterSheetsMove) {
  Book book = twoSheets({number(0, 0, 15, 1)});
  book.sheets.insert(book.sheets.begin(), Sheet{"Chart", 2, 0x20, {}, {}, false, {}, {}});
  Bytes input = build(book);
  XlsWorkbook wb = XlsWorkbook::fromStream(input);
  EXPECT_THROW(wb.setCell(0, 0, 0, text("x")), workbook::NotWorksheetError);
  EXPECT_EQ(wb.toStream(), input);
  // A text on the next sheet grows the SST: every later sheet moves, offsets follow.
  wb.setCell(1, 3, 3, text("a new string"));
  Bytes out = wb.toStream();
  EXPECT_EQ(checkOffsets(out), "");
  XlsWorkbook back = XlsWorkbook::fromStream(out);
  EXPECT_EQ(cellAt(back.cells(2), 40, 1)->text, "alpha");
}

}  // namespace

// An edit that fails after it has begun to change the sheet's records (here: a DIMENSIONS record
// too short to widen, found only after the cell is in place) leaves the workbook as it was, also
// after an earlier edit of another sheet.
TEST(SheetPatch, EditFailingHalfWayIsUndone) {
  Book book = twoSheets({number(0, 0, 15, 1)});
  book.sheets[1].cells = {number(2, 0, 15, 2), mulRk(3, 1, {{15, 1}, {16, 2}, {15, 3}}),
                          formula(5, 0, 15, {0x1E, 1, 0}, true), stringRec("cached"), labelSst(40, 1, 15, 0)};
  // Cut the second sheet's DIMENSIONS (the last one in the stream) to 4 bytes. Nothing after it
  // holds an offset that reading relies on.
  Bytes input;
  std::vector<Rec> recs = records(build(book));
  std::size_t lastDimensions = 0;
  for (std::size_t i = 0; i < recs.size(); ++i)
    if (recs[i].sid == 0x0200) lastDimensions = i;
  recs[lastDimensions].body.resize(4);
  for (const Rec& r : recs) workbook::writeRecord(input, r.sid, r.body);

  struct Case {
    const char* name;
    int r, c;
    CellValue value;
  };
  for (const Case& k : {Case{"new cell in a row", 2, 5, num(4)}, Case{"cell inside a MULRK", 3, 2, num(5)},
                        Case{"formula with its string", 5, 0, num(6)},
                        Case{"new row, new text", 10, 0, text("gamma")}, Case{"text over a text", 40, 1, text("beta")}}) {
    SCOPED_TRACE(k.name);
    XlsWorkbook wb = XlsWorkbook::fromStream(input);
    wb.setCell(0, 0, 1, num(9));
    const Bytes afterFirst = wb.toStream();
    const std::vector<CellInfo> cellsBefore = wb.cells(1);
    const std::vector<std::string> stringsBefore = wb.sharedStrings();
    EXPECT_THROW(wb.setCell(1, static_cast<std::uint16_t>(k.r), static_cast<std::uint16_t>(k.c), k.value), workbook::FormatError);
    std::vector<CellInfo> cellsAfter = wb.cells(1);
    ASSERT_EQ(cellsAfter.size(), cellsBefore.size());
    for (std::size_t i = 0; i < cellsBefore.size(); ++i) {
      EXPECT_EQ(cellsAfter[i].row, cellsBefore[i].row);
      EXPECT_EQ(cellsAfter[i].col, cellsBefore[i].col);
      EXPECT_EQ(cellsAfter[i].sid, cellsBefore[i].sid);
      EXPECT_EQ(cellsAfter[i].number, cellsBefore[i].number);
      EXPECT_EQ(cellsAfter[i].text, cellsBefore[i].text);
    }
    EXPECT_EQ(wb.sharedStrings(), stringsBefore);
    EXPECT_EQ(wb.toStream(), afterFirst);
    // The first sheet's records are still the edited ones and take a further edit.
    wb.setCell(0, 0, 2, text("delta"));
    XlsWorkbook back = XlsWorkbook::fromStream(wb.toStream());
    EXPECT_EQ(cellAt(back.cells(0), 0, 1)->number, 9);
    EXPECT_EQ(cellAt(back.cells(0), 0, 2)->text, "delta");
  }
}
