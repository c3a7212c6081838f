#pragma once
// Looking a chip number up in a list: the chip column of a workbook's first sheet, read into an
// index of the rows each number stands in and the row after the column's last non-empty cell.
// ListLookup keeps the last index per file and column, so that a repeated look-up of an unchanged
// file costs a file status call; a file replaced, resized or written since is read again.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace workbook {

class TXLSFile;

// The rows (from 1) of a column by chip number, and the next free row.
class ColumnIndex {
 public:
  // A cell of the column. A number cell counts under its value when that is a whole number; a
  // text cell under its text when that is only decimal digits; every other non-empty cell (other
  // texts, booleans, errors, formulas, whatever their result) only makes the column longer.
  void addNumber(int row, double value);
  void addText(int row, std::string_view text);
  void addOther(int row);

  // The rows whose cell is the number itself or a text of exactly its decimal digits, ascending.
  std::vector<int> rowsOf(std::uint64_t number) const;
  // The row after the last non-empty cell of the column; 1 for an empty column.
  int nextFreeRow() const { return lastRow_ + 1; }

 private:
  void note(int row);
  std::unordered_map<std::string, std::vector<int>> rows_;
  int lastRow_ = 0;
};

// The index of column `col` (from 1) of the first sheet of the workbook `path` opened in `xls`. Errors
// (workbook::Error with the user's text): the first sheet is no worksheet; broken records.
ColumnIndex indexColumn(TXLSFile& xls, const std::string& path, int col);

// What identifies a file's content for the cache: the file itself (device and file number), its
// size and its time of last change.
struct FileStamp {
  std::uint64_t device = 0, file = 0, size = 0;
  std::int64_t modified = 0;  // nanoseconds (or the platform's finest unit)
  bool operator==(const FileStamp&) const = default;
};
// The file's stamp; nothing when it cannot be asked (the read that follows tells why).
std::optional<FileStamp> fileStamp(const std::string& path);

class ListLookup {
 public:
  // The index of column `col` (from 1) of the first sheet of the workbook at `path`, read without
  // taking the entry lock (nothing is written) unless the cached one belongs to the same file
  // content. Errors as TXLSFile::OpenFile and indexColumn.
  std::shared_ptr<const ColumnIndex> index(const std::string& path, int col);
  // Drops every cached index.
  void clear();

 private:
  struct Entry {
    FileStamp stamp;
    std::shared_ptr<const ColumnIndex> index;
  };
  std::mutex mutex_;
  std::map<std::pair<std::string, int>, Entry> cache_;
};

}  // namespace workbook
