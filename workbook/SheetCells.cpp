// Cell records ([MS-XLS] 2.4.x; every cell starts with the same Cell structure).
//
// Cell (first 6 bytes of every single-cell record)
//   OFFSET SIZE MEANING
//   0      2    rw: zero-based row, 0..65535
//   2      2    col: zero-based column, 0..255
//   4      2    ixfe: XF index
//
// NUMBER 0x0203    6: Xnum, 8-byte IEEE double
// RK 0x027E        6: RkNumber u32
// LABELSST 0x00FD  6: isst u32, index into the SST
// LABEL 0x0204     6: XLUnicodeString (cch u16, flags u8, characters) — legacy, still written
// RSTRING 0x00D6   like LABEL, followed by formatting runs
// BOOLERR 0x0205   6: bBoolErr u8 (0/1, or an error code), fError u8 (0 boolean, 1 error)
// BLANK 0x0201     no value
// FORMULA 0x0006   6: FormulaValue 8 bytes (a double, or byte 0 = type with bytes 6-7 0xFFFF:
//                     0 string, 1 boolean, 2 error, 3 empty string); 14: grbit u16 (0x0008
//                     fShrFmla); 16: chn u32; 20: cce u16; 22: rgce (22 = PtgExp 0x01, rw u16,
//                     col u16 for a cell of a shared or array formula)
//
// MULRK 0x00BD     0: rw; 2: colFirst; 4: colLast-colFirst+1 entries of (ixfe u16, RK u32);
//                  last 2: colLast
// MULBLANK 0x00BE  0: rw; 2: colFirst; 4: one ixfe u16 per column; last 2: colLast
//
// RkNumber bit 0 fX100 (value / 100), bit 1 fInt (bits 2-31 a signed 30-bit integer, else the
// top 30 bits of a double whose low 34 bits are zero).
#include "workbook/SheetCells.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "workbook/Sst.h"

namespace workbook {

namespace {

double readDouble(ByteView b) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[static_cast<std::size_t>(i)];
  return std::bit_cast<double>(bits);
}

}  // namespace

bool isFormulaAttachment(std::uint16_t s) {
  return s == sid::kString || s == sid::kShrFmla || s == sid::kArray || s == sid::kTable;
}

CellSpan cellSpan(const Record& r) {
  // Called for every cell of a sheet on each edit: plain reads after one size check.
  const std::size_t size = r.data.size();
  if (size < minimumCellSize(r.sid)) throwCellTooShort(r.sid, size);
  auto le16 = [&](std::size_t off) { return static_cast<std::uint16_t>(r.data[off] | (r.data[off + 1] << 8)); };
  CellSpan span{le16(0), le16(2), le16(2)};
  if (r.sid == sid::kMulRk || r.sid == sid::kMulBlank) {
    span.colLast = le16(size - 2);
    std::size_t each = r.sid == sid::kMulRk ? 6 : 2;
    if (span.colLast < span.colFirst || size != 6 + each * (span.colLast - span.colFirst + 1u))
      throw FormatError(hexId(r.sid) + " record with inconsistent column range");
  }
  return span;
}

void throwCellTooShort(std::uint16_t sid, std::size_t size) {
  throw FormatError("cell record " + hexId(sid) + " too short (" + std::to_string(size) + " bytes)");
}

std::uint16_t cellXf(const Record& r, std::uint16_t col) {
  ByteReader b(r.data, "cell record");
  if (r.sid == sid::kMulRk) return b.u16(4 + 6 * (col - b.u16(2)));
  if (r.sid == sid::kMulBlank) return b.u16(4 + 2 * (col - b.u16(2)));
  return b.u16(4);
}

double decodeRk(std::uint32_t rk) {
  double v;
  if (rk & 0x2) {
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    v = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
  }
  return (rk & 0x1) ? v / 100 : v;
}

std::optional<std::uint32_t> encodeRk(double value) {
  // Signed 30-bit integers, and doubles whose low 34 bits are zero.
  if (value == std::floor(value) && value >= -536870912.0 && value <= 536870911.0 && !(value == 0 && std::signbit(value)))
    return (static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) << 2) | 0x2u;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if ((bits & 0x3FFFFFFFFull) == 0) return static_cast<std::uint32_t>(bits >> 32);
  return std::nullopt;
}

Record makeCellRecord(std::uint16_t row, std::uint16_t col, std::uint16_t xf, const CellContent& c, Bytes& body) {
  body.clear();
  ByteWriter w(body);
  w.u16(row);
  w.u16(col);
  w.u16(xf);
  switch (c.kind) {
    case CellContent::Kind::Number:
      if (auto rk = encodeRk(c.number)) {
        w.u32(*rk);
        return {sid::kRk, body};
      }
      w.u64(std::bit_cast<std::uint64_t>(c.number));
      return {sid::kNumber, body};
    case CellContent::Kind::SharedString:
      w.u32(c.sst);
      return {sid::kLabelSst, body};
    case CellContent::Kind::Boolean:
      w.u8(c.boolean ? 1 : 0);
      w.u8(0);
      return {sid::kBoolErr, body};
  }
  return {sid::kBlank, body};
}

std::vector<CellInfo> readCells(const RecordList& sheet, std::optional<std::uint16_t> column) {
  std::vector<CellInfo> cells;
  SheetNesting nesting;
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    Record r = sheet.at(i);
    if (!nesting.own(r.sid) || !isCellRecord(r.sid)) continue;
    CellSpan span = cellSpan(r);
    if (column && (*column < span.colFirst || *column > span.colLast)) continue;
    ByteReader b(r.data, "cell record");
    const std::uint32_t from = column ? *column : span.colFirst, to = column ? *column : span.colLast;
    for (std::uint32_t col = from; col <= to; ++col) {
      CellInfo c;
      c.row = span.row;
      c.col = static_cast<std::uint16_t>(col);
      c.xf = cellXf(r, c.col);
      c.sid = r.sid;
      switch (r.sid) {
        case sid::kNumber: c.kind = CellInfo::Kind::Number; c.number = readDouble(b.slice(6, 8)); break;
        case sid::kRk: c.kind = CellInfo::Kind::Number; c.number = decodeRk(b.u32(6)); break;
        case sid::kMulRk: c.kind = CellInfo::Kind::Number; c.number = decodeRk(b.u32(6 + 6 * (col - span.colFirst))); break;
        case sid::kLabelSst: c.kind = CellInfo::Kind::Text; c.sst = b.u32(6); break;
        case sid::kLabel:
        case sid::kRString: {
          c.kind = CellInfo::Kind::Text;
          std::uint16_t cch = b.u16(6);
          bool high = b.u8(8) & 1;
          std::u16string t;
          for (std::size_t k = 0; k < cch; ++k)
            t.push_back(high ? static_cast<char16_t>(b.u16(9 + 2 * k)) : static_cast<char16_t>(b.u8(9 + k)));
          c.text = utf16ToUtf8(t);
          break;
        }
        case sid::kBoolErr:
          if (b.u8(7)) {
            c.kind = CellInfo::Kind::Error;
            c.error = b.u8(6);
          } else {
            c.kind = CellInfo::Kind::Boolean;
            c.boolean = b.u8(6) != 0;
          }
          break;
        case sid::kFormula:
          c.kind = CellInfo::Kind::Formula;
          if (b.u16(12) != 0xFFFF) c.number = readDouble(b.slice(6, 8));
          break;
        default: c.kind = CellInfo::Kind::Blank; break;
      }
      cells.push_back(std::move(c));
    }
  }
  // A cell named by more than one record is what its last record says, as readers take it: the
  // earlier ones are dropped.
  std::unordered_set<std::uint32_t> seen;
  std::vector<bool> keep(cells.size());
  for (std::size_t k = cells.size(); k-- > 0;)
    keep[k] = seen.insert(static_cast<std::uint32_t>(cells[k].row) << 16 | cells[k].col).second;
  std::size_t kept = 0;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (!keep[k]) continue;
    // Never a move onto itself: a string moved onto itself comes out empty.
    if (kept != k) cells[kept] = std::move(cells[k]);
    ++kept;
  }
  cells.resize(kept);
  return cells;
}

}  // namespace workbook
