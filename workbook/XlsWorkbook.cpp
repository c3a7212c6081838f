// The Workbook stream as a whole ([MS-XLS] 2.1.7 Globals substream, 2.4.28 BoundSheet8, 2.4.117
// FilePass, 2.4.351 WsBool, 2.4.353 XF).
//
// BOUNDSHEET body
//   OFFSET SIZE MEANING
//   0      4    lbPlyPos: stream offset of the sheet's BOF
//   4      1    hsState: 0 visible, 1 hidden, 2 very hidden
//   5      1    dt: 0 worksheet or dialog sheet, 1 macro sheet, 2 chart, 6 VBA module
//   6      1    cch, then flags u8 (bit 0: 2 bytes a character), then the name
//
// WSBOOL body: flags u16 whose bit 4 (fDialog) marks a dialog sheet.
//
// XF body: ifnt u16, ifmt u16, then flags u16 whose bit 2 (fStyle) marks a style XF; cell XFs
// are the others.
//
// Stored stream offsets, recomputed on write: BOUNDSHEET.lbPlyPos, each sheet's INDEX (ibXF,
// rgibRw), EXTSST.ib. Sheets that were not edited move as a whole, so their INDEX values shift
// by the distance their substream moved; the edited sheet's INDEX is computed anew.
#include "workbook/XlsWorkbook.h"

#include <algorithm>
#include <unordered_map>

#include "workbook/SheetCells.h"
#include "workbook/SheetEdit.h"
#include "workbook/Sst.h"

namespace workbook {

namespace {

constexpr std::uint16_t kBofGlobals = 0x0005;
constexpr std::uint16_t kBofWorksheet = 0x0010;
constexpr std::uint16_t kXfStyle = 0x0004;
constexpr std::uint16_t kWsBool = 0x0081;
constexpr std::uint16_t kWsBoolDialog = 0x0010;

// Checks the first record and walks the globals to its EOF, stopping at FILEPASS: behind it the
// bodies are encrypted and nothing may be read.
void checkVersionAndEncryption(ByteView stream) {
  if (stream.size() < kRecordHeaderSize + 2) throw WrongVersionError();
  ByteReader r(stream, "Workbook stream");
  std::uint16_t first = r.u16(0);
  if (first != sid::kBof || r.u16(2) < 4 || r.u16(4) != kBiff8Version) throw WrongVersionError();
  if (r.u16(6) != kBofGlobals) throw FormatError("Workbook stream: first substream is not the globals");
  std::size_t pos = 0;
  int depth = 0;
  while (pos < stream.size()) {
    if (stream.size() - pos < kRecordHeaderSize) throw FormatError("globals: truncated record header");
    std::uint16_t id = r.u16(pos);
    std::size_t size = r.u16(pos + 2);
    if (size > stream.size() - pos - kRecordHeaderSize)
      throw FormatError("globals: record " + hexId(id) + " at offset " + std::to_string(pos) + " runs past the end");
    if (id == sid::kFilePass) throw PasswordProtectedError();
    if (id == sid::kBof) ++depth;
    if (id == sid::kEof && --depth == 0) return;
    pos += kRecordHeaderSize + size;
  }
  throw FormatError("globals: no EOF");
}

std::string readSheetName(ByteReader& b) {
  std::uint8_t cch = b.u8(6);
  bool high = b.u8(7) & 1;
  std::u16string name;
  for (std::size_t k = 0; k < cch; ++k)
    name.push_back(high ? static_cast<char16_t>(b.u16(8 + 2 * k)) : static_cast<char16_t>(b.u8(8 + k)));
  return utf16ToUtf8(name);
}

// What the records before a sheet's cells tell: the offset of its INDEX (0 when none) and whether
// its WSBOOL carries the dialog flag. Both come before any row, cell or embedded object, so the
// walk ends there and the sheet's cells are not passed over. The records are not checked yet: a
// record that runs past the sheet ends the walk.
struct SheetHead {
  std::size_t index = 0;
  bool dialog = false;
};

SheetHead readSheetHead(ByteView stream, const Substream& sheet) {
  SheetHead head;
  bool wsBool = false;
  const std::uint8_t* p = stream.data();
  for (std::size_t pos = sheet.begin; pos + kRecordHeaderSize <= sheet.end;) {
    const std::uint16_t id = static_cast<std::uint16_t>(p[pos] | (p[pos + 1] << 8));
    const std::size_t size = static_cast<std::size_t>(p[pos + 2] | (p[pos + 3] << 8));
    if (size > sheet.end - pos - kRecordHeaderSize) break;
    if ((id == sid::kBof && pos != sheet.begin) || id == sid::kEof || id == sid::kRow || isCellRecord(id)) break;
    if (id == sid::kIndex && head.index == 0) head.index = pos;
    if (id == kWsBool && !wsBool) {
      wsBool = true;
      head.dialog = size >= 2 && ((p[pos + 4] | (p[pos + 5] << 8)) & kWsBoolDialog) != 0;
    }
    pos += kRecordHeaderSize + size;
  }
  return head;
}

// Only a Worksheet takes cells; a dialog sheet is typed like one and told apart by its WSBOOL.
SheetKind kindOf(std::uint8_t dt, const Substream& sheet, bool dialog) {
  switch (dt) {
    case 0:
      if (sheet.bofType != kBofWorksheet) return SheetKind::Other;
      return dialog ? SheetKind::DialogSheet : SheetKind::Worksheet;
    case 1: return SheetKind::MacroSheet;
    case 2: return SheetKind::Chart;
    case 6: return SheetKind::VbaModule;
    default: return SheetKind::Other;
  }
}

// The stretches of the sheets as BOUNDSHEET places them, found without walking their records: a
// sheet runs to the next one's BOF, the last one to the end of the stream until it is split into
// records (sheetRecords() then finds its last EOF and the kept bytes after it). A sheet that is
// not edited is written back as it lies, so its records need no check; one that is split is
// checked then. A gap before the first sheet is a stretch of its own, kept as it is.
StreamLayout layOutSheets(ByteView stream, std::size_t globalsEnd, std::vector<std::size_t> starts) {
  ByteReader r(stream, "Workbook stream");
  StreamLayout layout;
  layout.substreams.push_back({0, globalsEnd, r.u16(6), 0});
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (std::size_t s : starts)
    if (s < globalsEnd || stream.size() - s < kRecordHeaderSize + 4 || r.u16(s) != sid::kBof || r.u16(s + 4) != kBiff8Version)
      throw FormatError("BOUNDSHEET: sheet offset " + std::to_string(s) + " does not point at a BIFF8 BOF");
  if (!starts.empty() && starts.front() > globalsEnd) layout.substreams.push_back({globalsEnd, starts.front(), 0, 0});
  for (std::size_t k = 0; k < starts.size(); ++k) {
    Substream sheet{starts[k], k + 1 < starts.size() ? starts[k + 1] : stream.size(), r.u16(starts[k] + 6), 0};
    sheet.indexRecord = readSheetHead(stream, sheet).index;
    layout.substreams.push_back(sheet);
  }
  layout.tail = layout.substreams.back().end;
  return layout;
}

}  // namespace

XlsWorkbook XlsWorkbook::fromStream(Bytes stream) {
  Bytes owned = std::move(stream);
  ByteView view(owned);
  XlsWorkbook wb = fromView(view);
  wb.owned_ = std::move(owned);  // the buffer moves, the view into it stays valid
  return wb;
}

XlsWorkbook XlsWorkbook::fromView(ByteView stream) {
  checkVersionAndEncryption(stream);
  XlsWorkbook wb;
  wb.stream_ = stream;
  // The globals first (their records up to EOF were checked above), then the sheets they name.
  std::size_t globalsEnd = StreamLayout::scan(wb.stream_, {}).substreams.front().end;
  wb.globals_ = RecordList::scan(wb.stream_, 0, globalsEnd, "globals");
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < wb.globals_.size(); ++i)
    if (wb.globals_.sid(i) == sid::kBoundSheet) starts.push_back(ByteReader(wb.globals_.data(i), "BOUNDSHEET").u32(0));
  // A sheet's records are walked only when an edit or a reader asks for them (sheetRecords()).
  wb.layout_ = layOutSheets(wb.stream_, globalsEnd, starts);
  wb.records_.resize(wb.layout_.substreams.size());
  wb.edited_.assign(wb.layout_.substreams.size(), false);
  for (std::size_t i = 0; i < wb.globals_.size(); ++i) {
    Record r = wb.globals_.at(i);
    if (r.sid == sid::kXf) {
      ByteReader b(r.data, "XF record");
      wb.isCellXf_.push_back((b.u16(4) & kXfStyle) == 0);
    } else if (r.sid == sid::kBoundSheet) {
      ByteReader b(r.data, "BOUNDSHEET record");
      std::size_t sub = wb.layout_.find(b.u32(0));
      SheetInfo info;
      info.name = readSheetName(b);
      info.visibility = b.u8(4);
      const Substream& stretch = wb.layout_.substreams[sub];
      info.kind = kindOf(b.u8(5), stretch, readSheetHead(wb.stream_, stretch).dialog);
      wb.sheetInfos_.push_back(std::move(info));
      wb.sheetSubstream_.push_back(sub);
    }
  }
  if (wb.sheetInfos_.empty()) throw FormatError("globals: no sheet");
  std::size_t sst = 0;
  std::vector<ByteView> pieces = wb.sstPieces(sst);
  if (!pieces.empty()) wb.sstPositions_ = sharedStringPositions(pieces);
  return wb;
}

RecordList& XlsWorkbook::sheetRecords(std::size_t sub) const {
  std::optional<RecordList>& records = records_.at(sub);
  if (!records) {
    Substream& s = layout_.substreams[sub];
    if (sub + 1 == layout_.substreams.size()) {
      // The last sheet ends at its last EOF; the bytes after it are kept as they are.
      const StreamLayout own = StreamLayout::scan(stream_, {s.begin});
      s = own.substreams.back();
      layout_.tail = own.tail;
    }
    records = RecordList::scan(stream_, s.begin, s.end, "sheet");
  }
  return *records;
}

std::vector<ByteView> XlsWorkbook::sstPieces(std::size_t& sstIndex) const {
  std::vector<ByteView> pieces;
  for (std::size_t i = 0; i < globals_.size(); ++i) {
    if (globals_.sid(i) != sid::kSst) continue;
    sstIndex = i;
    for (std::size_t j = i; j < endOfContinued(globals_, i); ++j) pieces.push_back(globals_.data(j));
    break;
  }
  return pieces;
}

std::uint32_t XlsWorkbook::sharedStringIndex(const std::u16string& text, bool& append) const {
  std::size_t sst = 0;
  std::vector<ByteView> pieces = sstPieces(sst);
  std::optional<std::uint32_t> found;
  if (!pieces.empty()) found = findSharedString(pieces, text);
  append = !found;
  // A new string goes after the last one.
  return found ? *found : static_cast<std::uint32_t>(sstPositions_.size());
}

void XlsWorkbook::updateSharedStrings(const std::u16string* appended, std::uint32_t addedRefs, std::uint32_t removedRefs) {
  std::size_t sst = 0;
  std::vector<ByteView> pieces = sstPieces(sst);
  if (pieces.empty()) {
    if (!appended) return;  // no table and nothing to put in: a removed reference cannot exist
    std::size_t eof = globals_.size() - 1;
    globals_.insert(eof, sid::kSst, Bytes(8, 0));
    globals_.insert(eof + 1, sid::kExtSst, Bytes(2, 0));  // rebuilt below
    sst = eof;
    pieces = {globals_.data(sst)};
  }
  std::uint32_t total = ByteReader(pieces[0], "SST").u32(0);
  total = std::max<std::uint32_t>(total, removedRefs) - removedRefs;
  total = total + addedRefs < total ? 0xFFFFFFFFu : total + addedRefs;
  std::size_t last = sst + pieces.size() - 1;
  std::vector<Bytes> tail{Bytes(pieces.back().begin(), pieces.back().end())};
  const std::size_t lastSize = tail[0].size();
  if (appended) appendSharedString(tail, *appended);
  // The new string starts at the old end of the last record, or at the start of a new CONTINUE
  // when its header did not fit there.
  const SstPosition appendedAt = tail[0].size() > lastSize
                                     ? SstPosition{static_cast<std::uint32_t>(pieces.size() - 1), static_cast<std::uint32_t>(lastSize)}
                                     : SstPosition{static_cast<std::uint32_t>(pieces.size()), 0};
  Bytes head = last == sst ? tail[0] : Bytes(pieces[0].begin(), pieces[0].end());
  if (last != sst) globals_.replace(last, sid::kContinue, std::move(tail[0]));
  for (std::size_t k = 1; k < tail.size(); ++k) globals_.insert(last + k, sid::kContinue, std::move(tail[k]));
  ByteWriter::put32(head, 0, total);
  globals_.replace(sst, sid::kSst, std::move(head));
  std::size_t unique = sstPositions_.size() + (appended ? 1 : 0);
  Bytes fixed(globals_.data(sst).begin(), globals_.data(sst).end());
  ByteWriter::put32(fixed, 4, static_cast<std::uint32_t>(unique));
  globals_.replace(sst, sid::kSst, std::move(fixed));
  if (!appended) return;
  // The index's size follows from the string count; its offsets are filled in when written.
  std::size_t ext = endOfContinued(globals_, sst);
  std::optional<std::uint16_t> current;
  if (ext < globals_.size() && globals_.sid(ext) == sid::kExtSst && globals_.data(ext).size() >= 2)
    current = ByteReader(globals_.data(ext), "EXTSST").u16(0);
  std::uint16_t dsst = chooseExtSstBucketSize(unique, current);
  // A placeholder of the right size (one entry per bucket); toPieces() writes the offsets.
  Bytes body(2 + 8 * ((unique + dsst - 1) / dsst), 0);
  ByteWriter::put16(body, 0, dsst);
  if (ext < globals_.size() && globals_.sid(ext) == sid::kExtSst) {
    std::size_t extEnd = endOfContinued(globals_, ext);
    globals_.erase(ext + 1, extEnd - ext - 1);
    globals_.replace(ext, sid::kExtSst, std::move(body));
  } else {
    globals_.insert(ext, sid::kExtSst, std::move(body));
  }
  extSstBucketSize_ = dsst;
  sstPositions_.push_back(appendedAt);
}

void XlsWorkbook::setCell(std::size_t sheet, std::uint16_t row, std::uint16_t col, const CellValue& value) {
  if (sheet >= sheetInfos_.size()) throw Error("Invalid sheet index (" + std::to_string(sheet) + ")");
  // Every 16-bit row exists in BIFF8; columns end at IV.
  static_assert(kMaxRows == 65536);
  if (col >= kMaxColumns) throw Error("Cell outside the sheet");
  if (sheetInfos_[sheet].kind != SheetKind::Worksheet)
    throw NotWorksheetError("Sheet " + std::to_string(sheet + 1) + " is no worksheet");
  std::size_t sub = sheetSubstream_[sheet];
  CellContent content;
  std::u16string text;
  bool append = false;
  switch (value.kind) {
    case CellValue::Kind::Number: content.number = value.number; break;
    case CellValue::Kind::Boolean:
      content.kind = CellContent::Kind::Boolean;
      content.boolean = value.boolean;
      break;
    case CellValue::Kind::Text:
      content.kind = CellContent::Kind::SharedString;
      text = utf8ToUtf16(value.text);
      content.sst = sharedStringIndex(text, append);
      break;
  }
  // The edit works on the sheet's records in place; a refusal or a malformed record undoes what
  // it had changed, so the workbook stays as it was.
  RecordList& work = sheetRecords(sub);
  auto extBefore = extSstBucketSize_;
  std::size_t countBefore = sstPositions_.size();
  work.checkpoint();
  globals_.checkpoint();
  try {
    SetCellResult done = setSheetCell(work, row, col, content, isCellXf_);
    std::uint32_t added = content.kind == CellContent::Kind::SharedString ? 1 : 0;
    if (added || done.removedSstReferences) updateSharedStrings(append ? &text : nullptr, added, done.removedSstReferences);
  } catch (...) {
    globals_.rollback();
    work.rollback();
    extSstBucketSize_ = extBefore;
    sstPositions_.resize(countBefore);
    throw;
  }
  globals_.commit();
  work.commit();
  edited_[sub] = true;
}

Bytes XlsWorkbook::toStream() const { return toPieces().flatten(); }

PieceList XlsWorkbook::toPieces() const {
  PieceList out;
  auto keep = [&](std::size_t from, std::size_t to) { out.view(stream_.subspan(from, to - from)); };
  auto copyRecord = [&](std::uint16_t id, ByteView body) {
    Bytes record;
    writeRecord(record, id, body);
    return out.copy(record);
  };
  std::size_t sstPos = 0;
  std::vector<std::pair<std::size_t, std::uint32_t>> boundSheets;  // handle of lbPlyPos, old lbPlyPos
  std::vector<ByteView> pieces;
  for (std::size_t i = 0; i < globals_.size(); ++i) {
    std::uint16_t id = globals_.sid(i);
    if (id == sid::kSst) {
      sstPos = out.position();
      for (std::size_t j = i; j < endOfContinued(globals_, i); ++j) pieces.push_back(globals_.data(j));
    }
    if (id == sid::kBoundSheet) {
      std::uint32_t old = ByteReader(globals_.data(i), "BOUNDSHEET").u32(0);
      boundSheets.emplace_back(copyRecord(id, globals_.data(i)) + kRecordHeaderSize, old);
    } else if (id == sid::kExtSst && extSstBucketSize_ && !pieces.empty()) {
      copyRecord(id, buildExtSst(pieces, sstPositions_, *extSstBucketSize_, sstPos));
    } else {
      globals_.writeRecord(i, out);
    }
  }
  std::unordered_map<std::size_t, std::size_t> moved;  // old substream start -> new
  for (std::size_t k = 1; k < layout_.substreams.size(); ++k) {
    const Substream& s = layout_.substreams[k];
    std::size_t start = out.position();
    moved.emplace(s.begin, start);
    if (edited_[k]) {
      writeEditedSheet(*records_[k], out);
      continue;
    }
    if (s.indexRecord == 0 || start == s.begin) {
      keep(s.begin, s.end);
      continue;
    }
    // The sheet moved as a whole: its INDEX offsets into itself move with it.
    std::size_t size = ByteReader(stream_, "INDEX").u16(s.indexRecord + 2);
    std::size_t indexEnd = s.indexRecord + kRecordHeaderSize + size;
    keep(s.begin, s.indexRecord);
    Bytes index(stream_.begin() + static_cast<std::ptrdiff_t>(s.indexRecord), stream_.begin() + static_cast<std::ptrdiff_t>(indexEnd));
    for (std::size_t off = 12; off + 4 <= size; off += 4) {
      std::uint32_t v = ByteReader(index, "INDEX").u32(kRecordHeaderSize + off);
      if (v >= s.begin && v < s.end) ByteWriter::put32(index, kRecordHeaderSize + off, static_cast<std::uint32_t>(v - s.begin + start));
    }
    out.copy(index);
    keep(indexEnd, s.end);
  }
  keep(layout_.tail, stream_.size());
  for (auto [handle, old] : boundSheets) {
    auto it = moved.find(old);
    if (it != moved.end()) out.put32(handle, static_cast<std::uint32_t>(it->second));
  }
  return out;
}

std::vector<std::string> XlsWorkbook::sharedStrings() const {
  std::vector<std::string> all;
  std::size_t sst = 0;
  std::vector<ByteView> pieces = sstPieces(sst);
  if (!pieces.empty())
    forEachSharedString(pieces, [&](std::uint32_t, SstPosition, const std::u16string& s) {
      all.push_back(utf16ToUtf8(s));
      return true;
    });
  return all;
}

std::vector<CellInfo> XlsWorkbook::cells(std::size_t sheet) const {
  if (sheet >= sheetInfos_.size()) throw Error("Invalid sheet index (" + std::to_string(sheet) + ")");
  std::vector<CellInfo> cells = readCells(sheetRecords(sheetSubstream_[sheet]));
  std::vector<std::string> strings = sharedStrings();
  for (CellInfo& c : cells)
    if (c.sid == sid::kLabelSst) {
      if (c.sst >= strings.size()) throw FormatError("LABELSST index " + std::to_string(c.sst) + " outside the SST");
      c.text = strings[c.sst];
    }
  return cells;
}

std::vector<CellInfo> XlsWorkbook::columnCells(std::size_t sheet, std::uint16_t col) const {
  if (sheet >= sheetInfos_.size()) throw Error("Invalid sheet index (" + std::to_string(sheet) + ")");
  std::vector<CellInfo> cells = readCells(sheetRecords(sheetSubstream_[sheet]), col);
  // Only the strings the column names are converted; the walk stops after the last of them.
  std::unordered_map<std::uint32_t, std::string> wanted;
  std::uint32_t last = 0;
  for (const CellInfo& c : cells)
    if (c.sid == sid::kLabelSst) {
      wanted.emplace(c.sst, std::string());
      last = std::max(last, c.sst);
    }
  if (!wanted.empty()) {
    std::size_t sst = 0;
    std::vector<ByteView> pieces = sstPieces(sst);
    std::size_t count = 0;
    if (!pieces.empty())
      count = forEachSharedString(pieces, [&](std::uint32_t index, SstPosition, const std::u16string& s) {
        if (auto it = wanted.find(index); it != wanted.end()) it->second = utf16ToUtf8(s);
        return index < last;
      });
    for (CellInfo& c : cells)
      if (c.sid == sid::kLabelSst) {
        if (c.sst > last || pieces.empty() || count <= last)
          throw FormatError("LABELSST index " + std::to_string(c.sst) + " outside the SST");
        c.text = wanted[c.sst];
      }
  }
  return cells;
}

}  // namespace workbook
