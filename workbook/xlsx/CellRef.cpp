#include "workbook/xlsx/CellRef.h"

#include "workbook/xlsx/XlsxWorkbook.h"

namespace workbook::xlsx {

std::optional<CellPos> parseCellRef(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '$') ++i;
  std::uint64_t col = 0;
  const std::size_t letters = i;
  while (i < t.size() && ((t[i] >= 'A' && t[i] <= 'Z') || (t[i] >= 'a' && t[i] <= 'z')) && i - letters < 4) {
    col = col * 26 + static_cast<std::uint64_t>((t[i] | 0x20) - 'a' + 1);
    ++i;
  }
  if (i == letters) return std::nullopt;
  if (i < t.size() && t[i] == '$') ++i;
  std::uint64_t row = 0;
  const std::size_t digits = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - digits < 8) row = row * 10 + static_cast<std::uint64_t>(t[i++] - '0');
  if (i == digits || i != t.size() || row == 0 || row > kMaxRows || col > kMaxColumns) return std::nullopt;
  return CellPos{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1)};
}

std::optional<CellRange> parseRange(std::string_view text) {
  const std::size_t colon = text.find(':');
  const auto first = parseCellRef(text.substr(0, colon));
  if (!first) return std::nullopt;
  if (colon == std::string_view::npos) return CellRange{*first, *first};
  const auto last = parseCellRef(text.substr(colon + 1));
  if (!last) return std::nullopt;
  return CellRange{{std::min(first->row, last->row), std::min(first->col, last->col)},
                   {std::max(first->row, last->row), std::max(first->col, last->col)}};
}

std::string columnLetters(std::uint32_t col) {
  std::string name;
  for (std::uint32_t c = col + 1; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name;
}

std::string cellRef(CellPos p) { return columnLetters(p.col) + std::to_string(p.row + 1); }

std::string rangeRef(const CellRange& r) {
  return r.first == r.last ? cellRef(r.first) : cellRef(r.first) + ":" + cellRef(r.last);
}

}  // namespace workbook::xlsx
