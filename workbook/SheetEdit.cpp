// Editing one cell of a worksheet ([MS-XLS] 2.4.221 Row, 2.4.90 Dimensions, 2.4.53 ColInfo,
// 2.4.260 ShrFmla, 2.4.2 Array, 2.4.319 Table, 2.4.78 DBCell, 2.4.144 Index).
//
// Worksheet records, in order: BOF, INDEX, ..., DEFCOLWIDTH, COLINFO*, DIMENSIONS, then the cell
// table as row blocks [ROW x up to 32][cells of those rows, row by row, column ascending][DBCELL],
// then WINDOW2 and the rest, EOF. Files without INDEX, DBCELL or ROW records occur and are kept so.
//
// ROW body (16 bytes)
//   OFFSET SIZE MEANING
//   0      2    rw
//   2      2    colMic: first column with a cell
//   4      2    colMac: last column with a cell, plus one
//   6      2    miyRw: height in twips
//   8      4    reserved, unused
//   12     2    flags: 0x0007 outline level, 0x0010 collapsed, 0x0020 hidden, 0x0040 height set,
//               0x0080 fGhostDirty (the row has a format: ixfe below applies), 0x0100 always set
//   14     2    ixfe in bits 0-11; bits 12-15 thick borders, phonetic
//
// DIMENSIONS body: rwMic u32, rwMac u32 (last row + 1), colMic u16, colMac u16 (last + 1), reserved
// COLINFO body: colFirst u16, colLast u16, coldx u16, ixfe u16, flags u16, unused u16
// DEFAULTROWHEIGHT body: flags u16, miyRw u16
// ARRAY, TABLE, SHRFMLA body: RefU (rwFirst u16, rwLast u16, colFirst u8, colLast u8), then for
//   SHRFMLA reserved u8, cUse u8 (cells using it), the shared formula
#include "workbook/SheetEdit.h"

#include <algorithm>
#include <limits>

namespace workbook {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::uint16_t kGhostDirty = 0x0080;
constexpr std::uint16_t kDefaultRowHeight = 0x00FF;
constexpr std::uint8_t kPtgExp = 0x01;

// Which records belong to the sheet itself rather than to a chart embedded in it. In a
// sheet without one (RecordList::flat()), every record does and no per-record table is made: this
// is asked on every edit of sheets of a million records.
class TopLevel {
 public:
  explicit TopLevel(const RecordList& s) : all_(s.size() > 0 && s.flat()) {
    if (all_) return;
    const std::size_t n = s.size();
    bits_.resize(n);
    SheetNesting nesting;
    for (std::size_t i = 0; i < n; ++i) bits_[i] = nesting.own(s.sid(i));
  }
  bool operator[](std::size_t i) const { return all_ || bits_[i]; }

 private:
  bool all_ = false;
  std::vector<bool> bits_;
};

std::size_t findTop(const RecordList& s, std::uint16_t id) {
  SheetNesting nesting;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (nesting.own(s.sid(i)) && s.sid(i) == id) return i;
  return kNone;
}

// One pass: refuses a cell of an array formula or data table, and finds every record of the sheet
// itself that names the cell, in record order. Readers take the last of them.
std::vector<std::size_t> findCell(const RecordList& s, std::uint16_t row, std::uint16_t col) {
  std::vector<std::size_t> found;
  const std::span<const RecordList::Slot> slots = s.slots();
  // A record of the sheet itself that may name the cell: checked and taken when it does.
  auto look = [&](std::size_t i, std::uint16_t id, std::uint16_t size) {
    if (!isCellRecord(id)) return;
    if (size < 4) throw FormatError("cell record too short");
    if (s.rowOf(slots[i]) != row) return;
    if (CellSpan sp = cellSpan(s.at(i)); col >= sp.colFirst && col <= sp.colLast) found.push_back(i);
  };
  if (s.size() > 0 && s.flat() && s.counts().arrayOrTable == 0) {
    // Every record belongs to the sheet and none is an ARRAY or TABLE: only records of the row,
    // and bodies too short to hold one, need a look. Runs over the records of the sheet on each
    // edit: the row and size of an unchanged record are read from the stream.
    const std::uint8_t* base = s.base().data();
    for (std::size_t i = 0, n = slots.size(); i < n; ++i) {
      const RecordList::Slot slot = slots[i];
      if (!(slot & RecordList::kOwned)) {
        const std::uint8_t* h = base + slot - kRecordHeaderSize;
        const std::uint16_t size = static_cast<std::uint16_t>(h[2] | (h[3] << 8));
        if (size >= 4 && static_cast<std::uint16_t>(h[4] | (h[5] << 8)) != row) continue;
        look(i, static_cast<std::uint16_t>(h[0] | (h[1] << 8)), size);
      } else {
        look(i, s.sidOf(slot), s.sizeOf(slot));
      }
    }
    return found;
  }
  SheetNesting nesting;
  for (std::size_t i = 0, n = slots.size(); i < n; ++i) {
    const std::uint16_t id = s.sidOf(slots[i]);
    switch (id) {
      case sid::kBof: case sid::kBofBiff2: case sid::kBofBiff3: case sid::kBofBiff4: case sid::kEof:
        nesting.own(id);
        continue;
      case sid::kArray: case sid::kTable: break;
      default:
        if (nesting.atTop()) look(i, id, s.sizeOf(slots[i]));
        continue;
    }
    if (nesting.atTop()) {
      ByteView d = s.data(i);
      if (d.size() < 6) throw FormatError("ARRAY/TABLE record too short");
      std::uint16_t r0 = static_cast<std::uint16_t>(d[0] | (d[1] << 8)), r1 = static_cast<std::uint16_t>(d[2] | (d[3] << 8));
      if (row >= r0 && row <= r1 && col >= d[4] && col <= d[5])
        throw ArrayCellError(id == sid::kArray ? "Cannot change part of an array" : "Cannot change part of a data table");
    }
  }
  return found;
}

Bytes copyOf(ByteView v) { return Bytes(v.begin(), v.end()); }

std::uint16_t get16(ByteView b, std::size_t off) {
  if (off + 2 > b.size()) throw FormatError("record too short for a field at offset " + std::to_string(off));
  return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
std::uint32_t get32(ByteView b, std::size_t off) { return get16(b, off) | (static_cast<std::uint32_t>(get16(b, off + 2)) << 16); }

struct RowRecord {
  std::uint16_t row;
  std::size_t index;
};

// A row block: the records up to and including a DBCELL (or the table's end).
struct Block {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t dbcell = kNone;
  std::vector<RowRecord> rows;
  int minRow = std::numeric_limits<int>::max();
  int maxRow = -1;
};

struct Table {
  std::size_t begin = kNone;
  std::size_t end = kNone;
  std::vector<Block> blocks;
  bool hasDbCell = false;
};

Table analyse(const RecordList& s, const TopLevel& top) {
  // One pass: the table runs from its first member record to its last; the records between
  // members belong to the block they lie in.
  Table t;
  Block b;
  auto close = [&](std::size_t end) {
    b.end = end;
    if (b.end > b.begin) t.blocks.push_back(b);
    b = Block{};
    b.begin = end;
  };
  for (std::size_t i = 0, n = s.size(); i < n; ++i) {
    if (!top[i]) continue;
    const std::uint16_t id = s.sid(i);
    int row = -1;
    if (isCellRecord(id)) {
      row = cellRow(s, i);
    } else if (id == sid::kRow) {
      if (s.recordSize(i) < kRecordHeaderSize + 2) throw FormatError("record too short for a field at offset 0");
      row = s.row(i);
    } else if (!(id == sid::kDbCell || isFormulaAttachment(id) || (id == sid::kContinue && t.end == i))) {
      continue;  // no member of the cell table
    }
    if (t.begin == kNone) t.begin = b.begin = i;
    t.end = i + 1;
    if (id == sid::kRow) b.rows.push_back({static_cast<std::uint16_t>(row), i});
    if (row >= 0) {
      b.minRow = std::min(b.minRow, row);
      b.maxRow = std::max(b.maxRow, row);
    }
    if (id == sid::kDbCell) {
      b.dbcell = i;
      t.hasDbCell = true;
      close(i + 1);
    }
  }
  if (t.begin != kNone) close(t.end);
  return t;
}

std::size_t formulaEnd(const RecordList& s, std::size_t i) {
  std::size_t j = i + 1;
  while (j < s.size() && (isFormulaAttachment(s.sid(j)) || s.sid(j) == sid::kContinue)) ++j;
  return j;
}

// The anchor of a shared formula is being replaced: the group's other cells (FORMULA records whose
// formula is PtgExp pointing at the anchor) get their own anchor(s). The remaining cells form one
// group when the first of them is the top-left of their bounding box; otherwise the first row goes
// into a group of its own and the rest is looked at again. Each group's first cell receives a copy
// of the SHRFMLA (its formula is relative to the cell using it, so it moves unchanged) with the
// group's range; the cells' PtgExp point at it. The old SHRFMLA stays for the caller to remove.
void handOnSharedFormula(RecordList& s, const TopLevel& top, std::size_t anchor, std::size_t shrfmla) {
  CellSpan a = cellSpan(s.at(anchor));
  struct Member {
    std::size_t index;
    std::uint16_t row, col;
  };
  std::vector<Member> members;
  for (std::size_t i = anchor + 1; i < s.size(); ++i) {
    if (!top[i] || s.sid(i) != sid::kFormula) continue;
    ByteView d = s.data(i);
    if (d.size() >= 27 && get16(d, 20) >= 5 && d[22] == kPtgExp && get16(d, 23) == a.row && get16(d, 25) == a.colFirst)
      members.push_back({i, get16(d, 0), get16(d, 2)});
  }
  std::vector<std::vector<Member>> groups;
  std::size_t from = 0;
  while (from < members.size()) {
    std::uint16_t rowLast = 0, colFirst = 0xFFFF;
    for (std::size_t k = from; k < members.size(); ++k) {
      rowLast = std::max(rowLast, members[k].row);
      colFirst = std::min(colFirst, members[k].col);
    }
    std::size_t to = members.size();
    if (members[from].col != colFirst) {
      to = from;
      while (to < members.size() && members[to].row == members[from].row) ++to;
    }
    groups.emplace_back(members.begin() + static_cast<std::ptrdiff_t>(from), members.begin() + static_cast<std::ptrdiff_t>(to));
    from = to;
  }
  Bytes shared = copyOf(s.data(shrfmla));
  if (shared.size() < 8) throw FormatError("SHRFMLA record too short");
  struct Insert {
    std::size_t after;
    Bytes body;
  };
  std::vector<Insert> inserts;
  for (const auto& g : groups) {
    std::uint16_t r0 = g.front().row, r1 = 0, c0 = 0xFFFF, c1 = 0;
    for (const Member& m : g) {
      r1 = std::max(r1, m.row);
      c0 = std::min(c0, m.col);
      c1 = std::max(c1, m.col);
      Bytes body = copyOf(s.data(m.index));
      ByteWriter::put16(body, 23, g.front().row);
      ByteWriter::put16(body, 25, g.front().col);
      s.replace(m.index, sid::kFormula, std::move(body));
    }
    Bytes body = shared;
    ByteWriter::put16(body, 0, r0);
    ByteWriter::put16(body, 2, r1);
    body[4] = static_cast<std::uint8_t>(c0);
    body[5] = static_cast<std::uint8_t>(c1);
    body[7] = static_cast<std::uint8_t>(std::min<std::size_t>(g.size(), 0xFF));
    inserts.push_back({g.front().index, std::move(body)});
  }
  for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) s.insert(it->after + 1, sid::kShrFmla, std::move(it->body));
}

// Record(s) for the part [lo, hi] of a MULRK/MULBLANK that stays: none, a single RK/BLANK, or a
// shorter MULRK/MULBLANK.
void keepRunPart(const Record& run, std::uint16_t lo, std::uint16_t hi, std::vector<std::pair<std::uint16_t, Bytes>>& out) {
  if (lo > hi) return;
  ByteReader r(run.data, "MULRK/MULBLANK");
  std::uint16_t row = r.u16(0), first = r.u16(2);
  bool rk = run.sid == sid::kMulRk;
  std::size_t each = rk ? 6 : 2;
  Bytes body;
  ByteWriter w(body);
  w.u16(row);
  w.u16(lo);
  w.bytes(r.slice(4 + each * (lo - first), each * (hi - lo + 1u)));
  if (lo == hi) {
    out.emplace_back(rk ? sid::kRk : sid::kBlank, std::move(body));
    return;
  }
  w.u16(hi);
  out.emplace_back(run.sid, std::move(body));
}

std::uint16_t chooseXf(const RecordList& s, const TopLevel& top, const Table& t, std::uint16_t row,
                       std::uint16_t col, const std::vector<bool>& isCellXf) {
  auto valid = [&](std::uint16_t xf) { return isCellXf.empty() || (xf < isCellXf.size() && isCellXf[xf]); };
  std::optional<std::uint16_t> chosen;
  for (const Block& b : t.blocks)
    for (const RowRecord& r : b.rows)
      if (r.row == row && !chosen) {
        ByteView d = s.data(r.index);
        if (d.size() >= 16 && (get16(d, 12) & kGhostDirty)) chosen = get16(d, 14) & 0x0FFF;
      }
  for (std::size_t i = 0; i < s.size() && !chosen; ++i) {
    if (!top[i] || s.sid(i) != sid::kColInfo || s.data(i).size() < 8) continue;
    ByteView d = s.data(i);
    if (col >= get16(d, 0) && col <= get16(d, 2)) chosen = get16(d, 6);
  }
  if (chosen && valid(*chosen)) return *chosen;
  if (valid(kDefaultCellXf)) return kDefaultCellXf;
  for (std::size_t i = 0; i < isCellXf.size(); ++i)
    if (isCellXf[i]) return static_cast<std::uint16_t>(i);
  return 0;
}

// Position for a new cell (row, col) in block b: before the first cell that comes after it, else
// at the block's end (before its DBCELL); never before the block's ROW records.
std::size_t cellInsertPosition(const RecordList& s, const TopLevel& top, const Block& b, std::uint16_t row,
                               std::uint16_t col) {
  std::size_t pos = b.dbcell != kNone ? b.dbcell : b.end;
  std::size_t afterRows = b.begin;
  for (const RowRecord& r : b.rows) afterRows = std::max(afterRows, r.index + 1);
  for (std::size_t i = b.begin; i < b.end; ++i) {
    if (!top[i] || !isCellRecord(s.sid(i))) continue;
    CellSpan sp = cellSpan(s.at(i));
    if (sp.row > row || (sp.row == row && sp.colFirst > col)) {
      pos = i;
      break;
    }
  }
  return std::max(pos, afterRows);
}

Bytes newRowRecord(const RecordList& s, std::uint16_t row, std::uint16_t col) {
  std::uint16_t height = kDefaultRowHeight;
  std::size_t d = findTop(s, sid::kDefaultRowHeight);
  if (d != kNone && s.data(d).size() >= 4) height = get16(s.data(d), 2);
  Bytes body;
  ByteWriter w(body);
  w.u16(row);
  w.u16(col);
  w.u16(static_cast<std::uint16_t>(col + 1));
  w.u16(height);
  w.u32(0);
  w.u16(0x0100);
  w.u16(kDefaultCellXf);
  return body;
}

// Widens a ROW, DIMENSIONS or INDEX range to take in the cell; replaces the record only on change.
void widenRow(RecordList& s, std::size_t i, std::uint16_t col) {
  Bytes body = copyOf(s.data(i));
  if (body.size() < 16) throw FormatError("ROW record too short");
  std::uint16_t mic = get16(body, 2), mac = get16(body, 4);
  std::uint16_t nmic = mac <= mic ? col : std::min(mic, col);
  std::uint16_t nmac = mac <= mic ? static_cast<std::uint16_t>(col + 1) : std::max<std::uint16_t>(mac, static_cast<std::uint16_t>(col + 1));
  if (nmic == mic && nmac == mac) return;
  ByteWriter::put16(body, 2, nmic);
  ByteWriter::put16(body, 4, nmac);
  s.replace(i, sid::kRow, std::move(body));
}

void widenDimensions(RecordList& s, std::uint16_t row, std::uint16_t col) {
  std::size_t i = findTop(s, sid::kDimensions);
  if (i == kNone) return;
  Bytes body = copyOf(s.data(i));
  if (body.size() < 12) throw FormatError("DIMENSIONS record too short");
  std::uint32_t r0 = get32(body, 0), r1 = get32(body, 4);
  std::uint16_t c0 = get16(body, 8), c1 = get16(body, 10);
  bool empty = r1 <= r0 || c1 <= c0;
  std::uint32_t n0 = empty ? row : std::min<std::uint32_t>(r0, row);
  std::uint32_t n1 = empty ? row + 1u : std::max<std::uint32_t>(r1, row + 1u);
  std::uint16_t m0 = empty ? col : std::min(c0, col);
  std::uint16_t m1 = empty ? static_cast<std::uint16_t>(col + 1) : std::max<std::uint16_t>(c1, static_cast<std::uint16_t>(col + 1));
  if (n0 == r0 && n1 == r1 && m0 == c0 && m1 == c1) return;
  ByteWriter::put32(body, 0, n0);
  ByteWriter::put32(body, 4, n1);
  ByteWriter::put16(body, 8, m0);
  ByteWriter::put16(body, 10, m1);
  s.replace(i, sid::kDimensions, std::move(body));
}

void widenIndex(RecordList& s, std::uint16_t row) {
  std::size_t i = findTop(s, sid::kIndex);
  if (i == kNone) return;
  Bytes body = copyOf(s.data(i));
  if (body.size() < 16) throw FormatError("INDEX record too short");
  std::uint32_t r0 = get32(body, 4), r1 = get32(body, 8);
  std::uint32_t n0 = r1 <= r0 ? row : std::min<std::uint32_t>(r0, row);
  std::uint32_t n1 = r1 <= r0 ? row + 1u : std::max<std::uint32_t>(r1, row + 1u);
  if (n0 == r0 && n1 == r1) return;
  ByteWriter::put32(body, 4, n0);
  ByteWriter::put32(body, 8, n1);
  s.replace(i, sid::kIndex, std::move(body));
}

// A block with a DBCELL that now has more than 32 ROW records gives its last row (ROW and cells)
// to a new block right after it.
void splitFullBlock(RecordList& s, const Block& b) {
  if (b.dbcell == kNone || b.rows.size() <= kRowsPerBlock) return;
  RowRecord last = *std::max_element(b.rows.begin(), b.rows.end(), [](auto& x, auto& y) { return x.row < y.row; });
  std::size_t cellsFrom = b.dbcell;
  for (std::size_t i = b.begin; i < b.dbcell; ++i)
    if (isCellRecord(s.sid(i)) && cellRow(s, i) >= last.row) {
      cellsFrom = i;
      break;
    }
  std::vector<std::pair<std::uint16_t, Bytes>> moved;
  moved.emplace_back(sid::kRow, copyOf(s.data(last.index)));
  for (std::size_t i = cellsFrom; i < b.dbcell; ++i) moved.emplace_back(s.sid(i), copyOf(s.data(i)));
  moved.emplace_back(sid::kDbCell, Bytes(6, 0));
  std::size_t at = b.dbcell + 1;
  for (auto& [id, body] : moved) s.insert(at++, id, std::move(body));
  s.erase(cellsFrom, b.dbcell - cellsFrom);
  s.erase(last.index);
}

// Rewrites record i, which names cell `col` of its row, so that it names the cell no more: a MULRK
// or MULBLANK keeps its columns on either side (see keepRunPart), any other record goes, a FORMULA
// with the records that belong to it (a shared formula's anchor hands its group on first). With
// `made`, the new cell record takes the cell's place.
void giveUpCell(RecordList& s, std::size_t i, std::uint16_t col, const Record* made) {
  const std::uint16_t id = s.sid(i);
  std::vector<std::pair<std::uint16_t, Bytes>> seq;
  if (id == sid::kMulRk || id == sid::kMulBlank) {
    const Bytes copy = copyOf(s.data(i));  // the list may reallocate its owned bodies below
    const Record run{id, copy};
    const CellSpan sp = cellSpan(run);
    if (col > sp.colFirst) keepRunPart(run, sp.colFirst, static_cast<std::uint16_t>(col - 1), seq);
    if (made) seq.emplace_back(made->sid, copyOf(made->data));
    keepRunPart(run, static_cast<std::uint16_t>(col + 1), sp.colLast, seq);
  } else if (made) {
    seq.emplace_back(made->sid, copyOf(made->data));
  }
  std::size_t end = i + 1;
  if (id == sid::kFormula) {
    if (i + 1 < s.size() && s.sid(i + 1) == sid::kShrFmla) handOnSharedFormula(s, TopLevel(s), i, i + 1);
    end = formulaEnd(s, i);
  }
  s.erase(i + 1, end - i - 1);
  if (seq.empty()) {
    s.erase(i);
    return;
  }
  s.replace(i, seq[0].first, std::move(seq[0].second));
  for (std::size_t k = 1; k < seq.size(); ++k) s.insert(i + k, seq[k].first, std::move(seq[k].second));
}

}  // namespace

SetCellResult setSheetCell(RecordList& s, std::uint16_t row, std::uint16_t col, const CellContent& content,
                           const std::vector<bool>& isCellXf) {
  const std::vector<std::size_t> naming = findCell(s, row, col);
  SetCellResult result;

  Bytes body;
  if (!naming.empty()) {
    // The new record takes the place of the last record naming the cell, with its XF; the earlier
    // ones give the cell up. From the back, so that the indices before stay valid.
    const std::uint16_t xf = cellXf(s.at(naming.back()), col);
    for (std::size_t i : naming) result.removedSstReferences += s.sid(i) == sid::kLabelSst;
    const Record made = makeCellRecord(row, col, xf, content, body);
    for (auto it = naming.rbegin(); it != naming.rend(); ++it) giveUpCell(s, *it, col, it == naming.rbegin() ? &made : nullptr);
    widenDimensions(s, row, col);
    return result;
  }

  TopLevel top(s);
  Table t = analyse(s, top);
  std::uint16_t xf = chooseXf(s, top, t, row, col, isCellXf);
  Record made = makeCellRecord(row, col, xf, content, body);
  const Block* target = nullptr;
  std::size_t rowIndex = kNone;
  for (const Block& b : t.blocks)
    for (const RowRecord& r : b.rows)
      if (r.row == row && rowIndex == kNone) {
        target = &b;
        rowIndex = r.index;
      }

  if (rowIndex != kNone) {
    widenRow(s, rowIndex, col);
    s.insert(cellInsertPosition(s, top, *target, row, col), made.sid, copyOf(made.data));
  } else {
    bool blocks = t.hasDbCell || findTop(s, sid::kIndex) != kNone;
    const Block* prev = nullptr;
    const Block* next = nullptr;
    for (const Block& b : t.blocks) {
      if (b.maxRow < 0) continue;
      if (b.minRow <= row && row <= b.maxRow) target = &b;
      if (b.maxRow < row) prev = &b;
      if (b.minRow > row && !next) next = &b;
    }
    if (!t.hasDbCell && !t.blocks.empty()) target = &t.blocks.front();
    if (!target && prev && prev->rows.size() < kRowsPerBlock && (prev->minRow >> 5) == (row >> 5)) target = prev;
    if (!target && next && next->rows.size() < kRowsPerBlock && (next->maxRow >> 5) == (row >> 5)) target = next;
    if (target) {
      std::size_t at = kNone;
      for (const RowRecord& r : target->rows)
        if (r.row > row) {
          at = r.index;
          break;
        }
      if (at == kNone) at = target->rows.empty() ? target->begin : target->rows.back().index + 1;
      s.insert(at, sid::kRow, newRowRecord(s, row, col));
      top = TopLevel(s);
      t = analyse(s, top);
      for (const Block& b : t.blocks)
        for (const RowRecord& r : b.rows)
          if (r.row == row) target = &b;
      s.insert(cellInsertPosition(s, top, *target, row, col), made.sid, copyOf(made.data));
      top = TopLevel(s);
      t = analyse(s, top);
      for (const Block& b : t.blocks)
        for (const RowRecord& r : b.rows)
          if (r.row == row) splitFullBlock(s, b);
    } else {
      std::size_t at;
      if (prev)
        at = prev->end;
      else if (next)
        at = next->begin;
      else if (t.begin != kNone)
        at = t.begin;
      else if (std::size_t d = findTop(s, sid::kDimensions); d != kNone)
        at = d + 1;
      else if (std::size_t w = findTop(s, sid::kWindow2); w != kNone)
        at = w;
      else
        at = s.size() - 1;
      s.insert(at, sid::kRow, newRowRecord(s, row, col));
      s.insert(at + 1, made.sid, copyOf(made.data));
      if (blocks) s.insert(at + 2, sid::kDbCell, Bytes(6, 0));
    }
  }
  widenDimensions(s, row, col);
  widenIndex(s, row);
  return result;
}

}  // namespace workbook
