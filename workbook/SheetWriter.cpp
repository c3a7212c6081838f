// Writing an edited worksheet: the row-block index is recomputed from where records land.
//
// DBCELL body ([MS-XLS] 2.4.78)
//   OFFSET SIZE MEANING
//   0      4    dbRtrw: from the start of this DBCELL back to the start of the block's first ROW
//   4      2n   rgdb, one per ROW of the block: where that row's cells start; the first relative
//               to the end of the first ROW record, each further one relative to the previous.
//               A row without cells starts where the next row's cells start.
//
// INDEX body ([MS-XLS] 2.4.144)
//   0      4    reserved
//   4      4    rwMic: first row with a cell
//   8      4    rwMac: last row with a cell, plus one
//   12     4    ibXF: stream offset of the DEFCOLWIDTH record
//   16     4n   rgibRw: stream offset of each DBCELL, in order
#include <algorithm>
#include <limits>
#include <optional>

#include "workbook/SheetCells.h"
#include "workbook/SheetEdit.h"

namespace workbook {

namespace {

struct BlockTrack {
  std::size_t firstRowPos = 0;
  std::size_t firstRowEnd = 0;
  std::vector<std::uint16_t> rows;                                  // ROW records in order
  std::vector<std::pair<std::uint16_t, std::size_t>> firstCellPos;  // row, position of its first cell
  bool ascending = true;  // firstCellPos rows strictly ascending, as writers order cells
  // Called for every cell of the sheet; only a cell that starts another row is noted.
  void cell(std::uint16_t row, std::size_t pos) {
    if (hasCell && lastRow == row) return;
    newRow(row, pos);
  }
  void newRow(std::uint16_t row, std::size_t pos) {
    if (hasCell && lastRow > row) ascending = false;
    firstCellPos.emplace_back(row, pos);
    hasCell = true;
    lastRow = row;
  }
  bool hasCell = false;
  std::uint16_t lastRow = 0;
  std::optional<std::size_t> firstCell(std::uint16_t row) const {
    if (ascending) {
      auto it = std::lower_bound(firstCellPos.begin(), firstCellPos.end(), row,
                                 [](const auto& entry, std::uint16_t r) { return entry.first < r; });
      if (it != firstCellPos.end() && it->first == row) return it->second;
      return std::nullopt;
    }
    for (auto& [r, p] : firstCellPos)
      if (r == row) return p;
    return std::nullopt;
  }
  void clear() {
    rows.clear();
    firstCellPos.clear();
    ascending = true;
    hasCell = false;
  }
};

Bytes dbcellBody(const BlockTrack& b, std::size_t dbcellPos, std::vector<std::size_t>& starts) {
  const std::size_t n = b.rows.size();
  Bytes body(4 + 2 * n);
  ByteWriter::put32(body, 0, n == 0 ? 0 : static_cast<std::uint32_t>(dbcellPos - b.firstRowPos));
  starts.resize(n);
  // Walk rows backwards: a row without cells starts where the following row's cells start.
  std::size_t next = dbcellPos;
  for (std::size_t k = n; k-- > 0;) {
    starts[k] = b.firstCell(b.rows[k]).value_or(next);
    next = starts[k];
  }
  std::size_t prev = b.firstRowEnd;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t delta = starts[k] >= prev ? starts[k] - prev : 0;
    ByteWriter::put16(body, 4 + 2 * k, static_cast<std::uint16_t>(std::min<std::size_t>(delta, 0xFFFF)));
    prev = starts[k];
  }
  return body;
}

}  // namespace

void writeEditedSheet(const RecordList& sheet, Bytes& out) {
  PieceList pieces(out.size());
  writeEditedSheet(sheet, pieces);
  pieces.appendTo(out);
}

void writeEditedSheet(const RecordList& sheet, PieceList& out) {
  const std::size_t count = sheet.size();
  // The INDEX, written first, lists the DBCELLs of the sheet itself: all of them unless a chart
  // embedded in the sheet brings a nested BOF ... EOF.
  std::size_t dbcells = 0;
  if (sheet.flat()) {
    dbcells = sheet.counts().dbcell;
  } else {
    SheetNesting nesting;
    for (std::size_t i = 0; i < count; ++i)
      if (nesting.own(sheet.sid(i)) && sheet.sid(i) == sid::kDbCell) ++dbcells;
  }
  // Unchanged records that follow each other in the stream go out as one view [runBegin, runEnd);
  // `pos` is the stream offset of the next record, kept here rather than asked of `out`, since
  // this loop runs once per record of the sheet.
  constexpr std::size_t kNoRun = std::numeric_limits<std::size_t>::max();
  const ByteView base = sheet.base();
  std::size_t runBegin = kNoRun, runEnd = kNoRun;
  auto flush = [&] {
    if (runBegin != kNoRun) out.view(base.subspan(runBegin, runEnd - runBegin));
    runBegin = runEnd = kNoRun;
  };
  // Takes the unchanged record at [from, from + size) into the run, starting a new one if it
  // does not follow the last.
  auto keep = [&](std::size_t from, std::size_t size) {
    if (from != runEnd) {
      flush();
      runBegin = from;
    }
    runEnd = from + size;
  };
  auto copy = [&](ByteView record) {
    flush();
    return out.copy(record);
  };
  std::size_t pos = out.position();

  std::size_t indexHandle = 0;
  bool hasIndex = false;
  std::size_t defColWidthPos = 0;
  std::vector<std::size_t> dbcellPositions;
  dbcellPositions.reserve(dbcells);
  BlockTrack block;
  std::vector<std::size_t> starts;  // dbcellBody()'s, kept from block to block
  SheetNesting nesting;
  const std::span<const RecordList::Slot> slots = sheet.slots();
  for (std::size_t i = 0; i < count; ++i) {
    // Most records are unchanged cells of the sheet itself that continue the current run: they
    // only lengthen it and note where a row's cells begin. This loop takes them in bulk.
    if (nesting.atTop() && runBegin != kNoRun) {
      std::size_t end = runEnd, at = pos;
      bool hasCell = block.hasCell;
      std::uint16_t lastRow = block.lastRow;
      for (; i < count; ++i) {
        // An unchanged record's header lies at `end` exactly when it continues the run.
        if ((slots[i] & RecordList::kOwned) || slots[i] - kRecordHeaderSize != end) break;
        const std::uint8_t* h = base.data() + end;
        const std::uint16_t id = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
        const std::size_t size = static_cast<std::size_t>(h[2] | (h[3] << 8));
        if (!isCellRecord(id) || size < 2) break;
        const std::uint16_t row = static_cast<std::uint16_t>(h[4] | (h[5] << 8));
        if (!hasCell || row != lastRow) {
          block.newRow(row, at);
          hasCell = true;
          lastRow = row;
        }
        end += kRecordHeaderSize + size;
        at += kRecordHeaderSize + size;
      }
      runEnd = end;
      pos = at;
      if (i == count) break;
    }
    const std::uint16_t id = sheet.sid(i);
    const std::size_t size = sheet.recordSize(i);
    const std::size_t at = pos;
    if (nesting.atTop() && isCellRecord(id) && !sheet.changed(i)) {
      if (size < kRecordHeaderSize + 2) throw FormatError("cell record too short");
      keep(sheet.offset(i), size);
      pos += size;
      block.cell(sheet.row(i), at);
      continue;
    }
    const bool top = nesting.own(id);
    if (top && id == sid::kDbCell) {
      Bytes body = dbcellBody(block, at, starts);
      dbcellPositions.push_back(at);
      block.clear();
      // A DBCELL that comes out as it was read stays a view of the stream.
      if (sheet.changed(i) || !std::equal(body.begin(), body.end(), sheet.data(i).begin(), sheet.data(i).end())) {
        Bytes record;
        writeRecord(record, id, body);
        copy(record);
        pos += record.size();
        continue;
      }
    } else if (top && id == sid::kIndex && !hasIndex) {
      ByteView old = sheet.data(i);
      if (old.size() < 16) throw FormatError("INDEX record too short");
      Bytes record;
      Bytes indexBody(old.begin(), old.begin() + 16);
      indexBody.resize(16 + 4 * dbcells);
      writeRecord(record, id, indexBody);
      indexHandle = copy(record) + kRecordHeaderSize;
      hasIndex = true;
      pos += record.size();
      continue;
    }
    if (sheet.changed(i)) {
      flush();
      sheet.writeRecord(i, out);
    } else {
      keep(sheet.offset(i), size);
    }
    pos += size;
    if (!top) continue;
    // Rows come from the list, which keeps them: the bodies are not looked at again.
    if (isCellRecord(id)) {
      if (size < kRecordHeaderSize + 2) throw FormatError("cell record too short");
      block.cell(sheet.row(i), at);
    } else if (id == sid::kRow) {
      if (size >= kRecordHeaderSize + 2) {
        if (block.rows.empty()) {
          block.firstRowPos = at;
          block.firstRowEnd = pos;
        }
        block.rows.push_back(sheet.row(i));
      }
    } else if (id == sid::kDefColWidth && defColWidthPos == 0) {
      defColWidthPos = at;
    }
  }
  flush();
  if (!hasIndex) return;
  if (defColWidthPos != 0) out.put32(indexHandle + 12, static_cast<std::uint32_t>(defColWidthPos));
  for (std::size_t k = 0; k < dbcellPositions.size(); ++k)
    out.put32(indexHandle + 16 + 4 * k, static_cast<std::uint32_t>(dbcellPositions[k]));
}

}  // namespace workbook
