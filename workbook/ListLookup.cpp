#include "workbook/ListLookup.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "workbook/XlsFile.h"

namespace workbook {

namespace {

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void ColumnIndex::note(int row) { lastRow_ = std::max(lastRow_, row); }

void ColumnIndex::addNumber(int row, double value) {
  note(row);
  // Whole numbers up to 2^53 are exact in a double; a chip number is far below.
  if (!(value >= 0 && value <= 9007199254740992.0) || std::floor(value) != value) return;
  rows_[std::to_string(static_cast<std::uint64_t>(value))].push_back(row);
}

void ColumnIndex::addText(int row, std::string_view text) {
  if (text.empty()) return;
  note(row);
  if (allDigits(text)) rows_[std::string(text)].push_back(row);
}

void ColumnIndex::addOther(int row) { note(row); }

std::vector<int> ColumnIndex::rowsOf(std::uint64_t number) const {
  const auto it = rows_.find(std::to_string(number));
  if (it == rows_.end()) return {};
  std::vector<int> rows = it->second;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

ColumnIndex indexColumn(TXLSFile& xls, const std::string& path, int col) {
  ColumnIndex index;
  if (col < 1) return index;
  if (const xlsx::XlsxWorkbook* x = xls.xlsxWorkbook()) {
    std::vector<xlsx::ColumnCell> cells;
    try {
      cells = xlsx::columnCells(*x, 0, static_cast<std::uint32_t>(col - 1));
    } catch (const NotWorksheetError&) {
      throw Error(notWorksheetText(path, 1));
    }
    for (const xlsx::ColumnCell& c : cells) {
      const int row = static_cast<int>(c.row) + 1;
      switch (c.kind) {
        case xlsx::ColumnCell::Kind::Number: index.addNumber(row, c.number); break;
        case xlsx::ColumnCell::Kind::Text: index.addText(row, c.text); break;
        case xlsx::ColumnCell::Kind::Other: index.addOther(row); break;
      }
    }
    return index;
  }
  const XlsWorkbook* wb = xls.workbook();
  if (wb == nullptr) throw Error("No workbook is open");
  if (wb->sheets().empty() || wb->sheets()[0].kind != SheetKind::Worksheet) throw Error(notWorksheetText(path, 1));
  if (col > static_cast<int>(kMaxColumns)) return index;
  std::vector<CellInfo> cells;
  try {
    cells = wb->columnCells(0, static_cast<std::uint16_t>(col - 1));
  } catch (const FormatError&) {
    throw Error(kTextRecordsInvalid);
  }
  for (const CellInfo& c : cells) {
    const int row = c.row + 1;
    switch (c.kind) {
      case CellInfo::Kind::Number: index.addNumber(row, c.number); break;
      case CellInfo::Kind::Text: index.addText(row, c.text); break;
      case CellInfo::Kind::Blank: break;
      default: index.addOther(row); break;
    }
  }
  return index;
}

std::shared_ptr<const ColumnIndex> ListLookup::index(const std::string& path, int col) {
  const std::optional<FileStamp> before = fileStamp(path);
  if (before) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = cache_.find({path, col});
    if (it != cache_.end() && it->second.stamp == *before) return it->second.index;
  }
  TXLSAdapter adapter;
  TXLSFile xls(&adapter, false);
  xls.ReadFile(path);
  auto index = std::make_shared<const ColumnIndex>(indexColumn(xls, path, col));
  xls.Disconnect();
  // A file changed while it was read is not cached: the next look-up reads it again.
  std::lock_guard<std::mutex> guard(mutex_);
  if (before && fileStamp(path) == before)
    cache_[{path, col}] = Entry{*before, index};
  else
    cache_.erase({path, col});
  return index;
}

void ListLookup::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  cache_.clear();
}

}  // namespace workbook
