#pragma once
// A1-style cell references as SpreadsheetML writes them ("B3", "A1:J65000"), rows and columns
// counted from 0 here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace workbook::xlsx {

struct CellPos {
  std::uint32_t row = 0, col = 0;
  bool operator==(const CellPos&) const = default;
};

struct CellRange {
  CellPos first, last;
  bool contains(CellPos p) const {
    return p.row >= first.row && p.row <= last.row && p.col >= first.col && p.col <= last.col;
  }
};

// "B3" (optionally with "$" marks) -> row 2, col 1; nullopt for anything else.
std::optional<CellPos> parseCellRef(std::string_view text);
// "A1:C5" or "B3" (a single cell); nullopt for anything else.
std::optional<CellRange> parseRange(std::string_view text);
std::string columnLetters(std::uint32_t col);
std::string cellRef(CellPos p);
std::string rangeRef(const CellRange& r);  // "B3" when it is one cell

}  // namespace workbook::xlsx
