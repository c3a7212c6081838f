#pragma once
// Cell records of a worksheet: which records are cells, where they sit, their XF, their value,
// and how to write new ones.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "workbook/BiffRecord.h"

namespace workbook {

// The cells one record covers: one, or a run of a row for MULRK/MULBLANK.
struct CellSpan {
  std::uint16_t row = 0;
  std::uint16_t colFirst = 0;
  std::uint16_t colLast = 0;
};

// FORMULA, NUMBER, RK, LABEL, LABELSST, RSTRING, BOOLERR, BLANK, MULRK, MULBLANK.
constexpr bool isCellRecord(std::uint16_t s) {
  switch (s) {
    case sid::kFormula: case sid::kNumber: case sid::kRk: case sid::kLabel: case sid::kLabelSst:
    case sid::kRString: case sid::kBoolErr: case sid::kBlank: case sid::kMulRk: case sid::kMulBlank:
      return true;
    default:
      return false;
  }
}
// Which records of a sheet (BOF ... EOF) are its own and which belong to an object embedded in it
// (a chart's BOF ... EOF). As readers do, an embedded object runs from a BOF after the sheet's
// own to the next EOF, whatever BOF records it holds itself (some writers put two). Fed with the
// records in order; the state changes only at BOF and EOF records.
class SheetNesting {
 public:
  static constexpr bool isBof(std::uint16_t s) {
    return s == sid::kBof || s == sid::kBofBiff2 || s == sid::kBofBiff3 || s == sid::kBofBiff4;
  }
  // Takes the next record; true when it is the sheet's own.
  bool own(std::uint16_t s) {
    if (inside_) {
      if (s == sid::kEof) inside_ = false;
      return false;
    }
    if (isBof(s)) {
      if (!started_) {
        started_ = true;
        return true;
      }
      inside_ = true;
      return false;
    }
    return started_;
  }
  // Whether a record other than BOF or EOF that comes next is the sheet's own.
  bool atTop() const { return started_ && !inside_; }

 private:
  bool started_ = false;
  bool inside_ = false;
};

// Records that belong to the FORMULA before them: STRING, SHRFMLA, ARRAY, TABLE.
bool isFormulaAttachment(std::uint16_t sid);

// Throws FormatError when the record is too short for its kind.
CellSpan cellSpan(const Record& r);
// Body bytes a cell record needs at least. A MULRK or MULBLANK of a single cell is valid: some
// writers make one per cell, and readers take it.
constexpr std::size_t minimumCellSize(std::uint16_t s) {
  switch (s) {
    case sid::kNumber: return 14;
    case sid::kRk: return 10;
    case sid::kLabelSst: return 10;
    case sid::kBoolErr: return 8;
    case sid::kBlank: return 6;
    case sid::kFormula: return 22;
    case sid::kLabel: case sid::kRString: return 9;
    case sid::kMulRk: return 6 + 6;
    case sid::kMulBlank: return 6 + 2;
    default: return 6;
  }
}

[[noreturn]] void throwCellTooShort(std::uint16_t sid, std::size_t size);

// The row of cell record i of a list, checked as cellSpan() checks it; the body is read only for
// MULRK and MULBLANK, the row of the others comes from the list.
inline std::uint16_t cellRow(const RecordList& list, std::size_t i) {
  const std::uint16_t id = list.sid(i);
  if (id == sid::kMulRk || id == sid::kMulBlank) return cellSpan(list.at(i)).row;
  const std::size_t size = list.recordSize(i) - kRecordHeaderSize;
  if (size < minimumCellSize(id)) throwCellTooShort(id, size);
  return list.row(i);
}
// The XF index of column `col` of a cell record (which must cover it).
std::uint16_t cellXf(const Record& r, std::uint16_t col);

// RK number ([MS-XLS] 2.5.217): decode, and encode when the value is exactly representable.
double decodeRk(std::uint32_t rk);
std::optional<std::uint32_t> encodeRk(double value);

// What a cell is set to. Texts are already in the shared string table.
struct CellContent {
  enum class Kind { Number, SharedString, Boolean };
  Kind kind = Kind::Number;
  double number = 0;
  std::uint32_t sst = 0;
  bool boolean = false;
};

// The record for a new single cell: RK when the number is exact in one, else NUMBER; LABELSST;
// BOOLERR.
Record makeCellRecord(std::uint16_t row, std::uint16_t col, std::uint16_t xf, const CellContent& content, Bytes& body);

// What a reader sees in a cell (for the tool's dump and for tests).
struct CellInfo {
  enum class Kind { Number, Text, Boolean, Error, Blank, Formula };
  std::uint16_t row = 0;
  std::uint16_t col = 0;
  std::uint16_t xf = 0;
  Kind kind = Kind::Blank;
  std::uint16_t sid = 0;    // record it came from
  double number = 0;        // Number; a formula's cached number
  std::uint32_t sst = 0;    // LABELSST index
  std::string text;         // Text (LABEL inline, or LABELSST resolved by the caller)
  bool boolean = false;
  std::uint8_t error = 0;
};

// Every cell of a sheet's records, MULRK/MULBLANK expanded, in record order. A cell that more than
// one record names is taken from the last of them (as readers do) and listed where that record
// is. Records of charts embedded in the sheet are skipped. LABELSST cells carry the index; `text`
// is left empty. With `column`, only the cells of that column (from 0).
std::vector<CellInfo> readCells(const RecordList& sheet, std::optional<std::uint16_t> column = std::nullopt);

}  // namespace workbook
