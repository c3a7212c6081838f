#pragma once
// Test-side BIFF8: builds small Workbook streams from cell records (laying out row blocks, DBCELL,
// INDEX and BOUNDSHEET offsets on its own), and checks the stored offsets of any stream.
#include <cstdint>
#include <string>
#include <vector>

#include "workbook/Bytes.h"

namespace xlstest {

using workbook::Bytes;

struct Rec {
  std::uint16_t sid;
  Bytes body;
};

// Cell and sheet records (row, col zero-based).
Rec number(std::uint16_t row, std::uint16_t col, std::uint16_t xf, double v);
Rec rk(std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::int32_t integer);
Rec labelSst(std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t sst);
Rec label(std::uint16_t row, std::uint16_t col, std::uint16_t xf, const std::string& latin1);
Rec boolErr(std::uint16_t row, std::uint16_t col, std::uint16_t xf, bool v);
Rec blank(std::uint16_t row, std::uint16_t col, std::uint16_t xf);
Rec mulRk(std::uint16_t row, std::uint16_t col, std::vector<std::pair<std::uint16_t, std::int32_t>> xfAndInt);
Rec mulBlank(std::uint16_t row, std::uint16_t col, std::vector<std::uint16_t> xfs);
// A FORMULA with a cached number, formula tokens `rgce`.
Rec formula(std::uint16_t row, std::uint16_t col, std::uint16_t xf, Bytes rgce, bool stringResult = false);
Bytes ptgExp(std::uint16_t row, std::uint16_t col);
Rec shrFmla(std::uint16_t r0, std::uint16_t r1, std::uint8_t c0, std::uint8_t c1, std::uint8_t uses);
Rec array(std::uint16_t r0, std::uint16_t r1, std::uint8_t c0, std::uint8_t c1);
Rec table(std::uint16_t r0, std::uint16_t r1, std::uint8_t c0, std::uint8_t c1);
Rec stringRec(const std::string& latin1);
Rec colInfo(std::uint16_t c0, std::uint16_t c1, std::uint16_t xf);
// A ROW record; the builder makes plain ones itself for rows that have none.
Rec row(std::uint16_t r, std::uint16_t colMic, std::uint16_t colMac, std::uint16_t xf = 15, bool formatted = false);

struct Sheet {
  std::string name = "Sheet";
  std::uint8_t dt = 0;          // BOUNDSHEET type
  std::uint16_t bofType = 0x10;
  std::vector<Rec> cells;       // cell records (and ROW records to use instead of plain ones), row order
  std::vector<Rec> beforeCells;  // e.g. COLINFO, placed before DIMENSIONS
  bool withIndex = true;        // INDEX + DBCELLs
  // Cell records written after the cells of another row (first: that row), so that a cell can
  // lie in a later row block than its own row; not counted in that row's DBCELL entry.
  std::vector<std::pair<std::uint16_t, Rec>> afterRow;
  // Records after the cell table, before WINDOW2 (an embedded chart's BOF ... EOF, say).
  std::vector<Rec> afterCells;
};

// An embedded chart's substream (BOF type 0x20 ... EOF) with series data: DIMENSIONS and NUMBER
// records of its own, rows 0..`values`-1, as charts carry them.
std::vector<Rec> embeddedChart(std::uint16_t values);

struct Book {
  std::vector<Sheet> sheets;
  std::vector<std::string> strings;  // SST, split into CONTINUE records as needed
  std::size_t sstRecordLimit = 8224;  // body limit for the SST records (to place splits in tests)
  bool withSst = true;
  std::uint16_t biffVersion = 0x0600;
  bool filePass = false;
  std::size_t cellXfCount = 3;  // XF 0..14 style XFs, then this many cell XFs from 15 on
};

Bytes build(const Book& book);

// Checks every stored offset of a stream: each BOUNDSHEET points at a BOF; each INDEX's rgibRw
// points at the sheet's DBCELLs in order and ibXF at DEFCOLWIDTH; each DBCELL points back at its
// block's first ROW and at the first cell of each row; EXTSST entries point at the bucket's string.
// Returns an empty string when all hold, else what is wrong.
std::string checkOffsets(const Bytes& stream);

// The records of a stream as (sid, body), in order.
std::vector<Rec> records(const Bytes& stream);

}  // namespace xlstest
