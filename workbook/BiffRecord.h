#pragma once
// BIFF8 records: the identifiers and limits this engine relies on, a compact list of records that
// views the stream it came from and owns only what was changed, and the scan of a Workbook stream
// into its substreams (globals first, then one per sheet, in stream order).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "workbook/Bytes.h"
#include "workbook/PieceList.h"

namespace workbook {

inline constexpr std::size_t kRecordHeaderSize = 4;      // sid u16, size u16
inline constexpr std::size_t kMaxRecordData = 8224;      // body bytes of one record, CONTINUE included
inline constexpr std::uint16_t kBiff8Version = 0x0600;   // BOF.vers
inline constexpr std::size_t kMaxStreamSize = 0x7FFFFFFF;  // stream offsets are 32-bit FilePointers
inline constexpr std::size_t kRowsPerBlock = 32;         // ROW records per row block (DBCELL)
inline constexpr std::uint32_t kMaxRows = 65536;
inline constexpr std::uint32_t kMaxColumns = 256;
inline constexpr std::uint16_t kDefaultCellXf = 15;

namespace sid {
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kDefColWidth = 0x0055;
inline constexpr std::uint16_t kColInfo = 0x007D;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kMulBlank = 0x00BE;
inline constexpr std::uint16_t kRString = 0x00D6;
inline constexpr std::uint16_t kDbCell = 0x00D7;
inline constexpr std::uint16_t kXf = 0x00E0;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kExtSst = 0x00FF;
inline constexpr std::uint16_t kDimensions = 0x0200;
inline constexpr std::uint16_t kBlank = 0x0201;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kString = 0x0207;
inline constexpr std::uint16_t kRow = 0x0208;
inline constexpr std::uint16_t kIndex = 0x020B;
inline constexpr std::uint16_t kArray = 0x0221;
inline constexpr std::uint16_t kDefaultRowHeight = 0x0225;
inline constexpr std::uint16_t kTable = 0x0236;
inline constexpr std::uint16_t kWindow2 = 0x023E;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kShrFmla = 0x04BC;
inline constexpr std::uint16_t kBof = 0x0809;
// BOF identifiers of BIFF2, BIFF3 and BIFF4: recognised only to report the wrong version.
inline constexpr std::uint16_t kBofBiff2 = 0x0009;
inline constexpr std::uint16_t kBofBiff3 = 0x0209;
inline constexpr std::uint16_t kBofBiff4 = 0x0409;
}  // namespace sid

// One record as seen by the code that reads it.
struct Record {
  std::uint16_t sid = 0;
  ByteView data;
};

// The records of a stretch of a stream. Unchanged records stay views into the stream they came
// from and cost the list 4 bytes each, the offset of their body: their id, size and row are read
// from their header and body in the stream (a sheet of a million cells costs 4 MB, not a copy of
// its bytes). A replaced or inserted record owns its body. The viewed stream must outlive the list.
class RecordList {
 public:
  static constexpr bool isOlderBof(std::uint16_t id) {
    return id == sid::kBofBiff2 || id == sid::kBofBiff3 || id == sid::kBofBiff4;
  }
  RecordList() = default;

  // Splits base[begin, end) into records. Throws FormatError (naming `where` and the offset)
  // when a header or body runs past `end`.
  static RecordList scan(ByteView base, std::size_t begin, std::size_t end, const std::string& where);

  // One record as the list keeps it: the offset of its body in the viewed stream, or kOwned |
  // index of a body owned. Loops over a whole sheet read these directly (slots(), and sidOf(),
  // sizeOf() and rowOf() for one of them).
  static constexpr std::uint32_t kOwned = 0x80000000u;
  using Slot = std::uint32_t;
  std::span<const Slot> slots() const { return slots_; }
  std::uint16_t sidOf(Slot s) const { return (s & kOwned) ? owned_[s & ~kOwned].sid : load16(s - kRecordHeaderSize); }
  std::uint16_t sizeOf(Slot s) const {
    return (s & kOwned) ? static_cast<std::uint16_t>(owned_[s & ~kOwned].body.size()) : load16(s - 2);
  }
  // The body's first two bytes as a row number (ROW and every cell record begin with their row),
  // 0 for shorter bodies.
  std::uint16_t rowOf(Slot s) const {
    if (s & kOwned) {
      const Bytes& b = owned_[s & ~kOwned].body;
      return b.size() >= 2 ? static_cast<std::uint16_t>(b[0] | (b[1] << 8)) : std::uint16_t{0};
    }
    return load16(s - 2) >= 2 ? load16(s) : std::uint16_t{0};
  }
  // For an unchanged record: its id, size and row straight from the stream.
  std::uint16_t load16(std::size_t at) const {
    const std::uint8_t* b = base_.data() + at;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }

  // An empty list over `base`, to be filled by addScanned() while the stream is walked.
  static RecordList over(ByteView base) {
    RecordList list;
    list.base_ = base;
    return list;
  }
  void reserve(std::size_t records) { slots_.reserve(records); }
  // Drops the records from the end of the list back to the first that lies before `end`.
  void keepBefore(std::size_t end) {
    while (!slots_.empty() && !(slots_.back() & kOwned) && slots_.back() - kRecordHeaderSize >= end) {
      tally(slots_.back(), -1);
      slots_.pop_back();
    }
  }
  // Appends the record found at `bodyOffset - 4` of the viewed stream (header already checked).
  // Called once per record of a sheet, it leaves counts() to the caller, which ends with
  // addScannedCounts() for what it added.
  void addScanned(std::uint16_t, std::uint16_t, std::size_t bodyOffset) { slots_.push_back(static_cast<Slot>(bodyOffset)); }

  // How many BOF, EOF, DBCELL, and ARRAY or TABLE records the list holds, kept up to date through
  // every change, so that a sheet's writer and editor know them without a pass over the list.
  // BOF records of BIFF2 to BIFF4 (which open an embedded object as a BIFF8 one does) are counted
  // apart.
  struct Counts {
    std::size_t bof = 0;
    std::size_t eof = 0;
    std::size_t dbcell = 0;
    std::size_t arrayOrTable = 0;
    std::size_t olderBof = 0;
  };
  const Counts& counts() const { return counts_; }
  void addScannedCounts(const Counts& added) {
    counts_.bof += added.bof;
    counts_.eof += added.eof;
    counts_.dbcell += added.dbcell;
    counts_.arrayOrTable += added.arrayOrTable;
    counts_.olderBof += added.olderBof;
  }
  // True when the list is one substream without any nested in it (no embedded chart): its first
  // record is the only BOF, its last the only EOF, and every record lies at depth 1.
  bool flat() const {
    return counts_.bof == 1 && counts_.olderBof == 0 && counts_.eof == 1 && sid(0) == sid::kBof && sid(slots_.size() - 1) == sid::kEof;
  }

  std::size_t size() const { return slots_.size(); }
  std::uint16_t sid(std::size_t i) const { return sidOf(slots_[i]); }
  // The body's first two bytes as a row number, see rowOf(); finding a row needs no more look at
  // the bodies than this.
  std::uint16_t row(std::size_t i) const { return rowOf(slots_[i]); }
  ByteView data(std::size_t i) const {
    const Slot s = slots_[i];
    if (s & kOwned) return owned_[s & ~kOwned].body;
    return base_.subspan(s, load16(s - 2));
  }
  Record at(std::size_t i) const { return {sid(i), data(i)}; }
  // Header plus body.
  std::size_t recordSize(std::size_t i) const { return kRecordHeaderSize + sizeOf(slots_[i]); }
  // True when the record was replaced or inserted since the scan.
  bool changed(std::size_t i) const { return (slots_[i] & kOwned) != 0; }
  // For a record that did not change: the offset of its header in the stream the list views.
  std::size_t offset(std::size_t i) const { return slots_[i] - kRecordHeaderSize; }
  ByteView base() const { return base_; }

  void replace(std::size_t i, std::uint16_t sid, Bytes body);
  void insert(std::size_t i, std::uint16_t sid, Bytes body);
  void erase(std::size_t i, std::size_t count = 1);
  void append(std::uint16_t sid, Bytes body) { insert(size(), sid, std::move(body)); }

  // Total serialized size and the records written out with their headers.
  std::size_t byteSize() const;
  void writeTo(Bytes& out) const;
  void writeRecord(std::size_t i, Bytes& out) const;
  // An unchanged record goes as a view of the stream it came from (its header lies just before
  // its body there, as read), a changed one as a copy.
  void writeRecord(std::size_t i, PieceList& out) const {
    const Slot s = slots_[i];
    if (s & kOwned)
      writeOwned(s, out);
    else
      out.view(base_.subspan(s - kRecordHeaderSize, kRecordHeaderSize + load16(s - 2)));
  }

  // Changes made after checkpoint() are undone by rollback() or kept by commit(); the list then
  // records no more undo steps. Lets an edit that fails half way leave the list as it was without
  // copying it first.
  void checkpoint();
  void commit();
  void rollback();

 private:
  struct Owned {
    std::uint16_t sid;
    Bytes body;
  };
  Slot own(std::uint16_t sid, Bytes body);
  void writeOwned(Slot s, PieceList& out) const;
  void tally(Slot s, int sign) {
    const std::size_t add = static_cast<std::size_t>(sign);  // wraps for -1, as intended
    const std::uint16_t id = sidOf(s);
    if (id == sid::kBof) counts_.bof += add;
    else if (id == sid::kEof) counts_.eof += add;
    else if (id == sid::kDbCell) counts_.dbcell += add;
    else if (id == sid::kArray || id == sid::kTable) counts_.arrayOrTable += add;
    else if (isOlderBof(id)) counts_.olderBof += add;
  }

  // One undo step: put `slots` back at `index` after removing `remove` slots there.
  struct Undo {
    std::size_t index;
    std::size_t remove;
    std::vector<Slot> slots;
  };

  ByteView base_;
  std::vector<Slot> slots_;
  std::vector<Owned> owned_;
  Counts counts_;
  bool recording_ = false;
  std::size_t ownedAtCheckpoint_ = 0;
  std::vector<Undo> undo_;
};

// "0x00FC": a record id as diagnostics show it.
std::string hexId(std::uint16_t sid);

// Writes one record (header and body) to `out`. Throws Error when the body exceeds the limit.
void writeRecord(Bytes& out, std::uint16_t sid, ByteView body);

// The index just past record `i` and the CONTINUE records that follow it: together they form one
// logical record (SST, STRING, TXO, MSODRAWING ...). The one place that knows how CONTINUE attaches.
std::size_t endOfContinued(const RecordList& list, std::size_t i);

// A substream: BOF ... EOF with nested BOF/EOF pairs (charts embedded in a sheet) inside.
struct Substream {
  std::size_t begin = 0;   // offset of its BOF
  std::size_t end = 0;     // offset just past its EOF
  std::uint16_t bofType = 0;  // BOF.dt: 0x0005 globals, 0x0010 worksheet, 0x0020 chart, 0x0040 macro
  std::size_t indexRecord = 0;  // offset of its INDEX record, 0 when it has none
};

// The layout of a Workbook stream: the globals (up to their EOF), then one stretch per sheet from
// the sheet's BOF (as BOUNDSHEET gives it) to the next sheet's, the last one to its last EOF, then
// the bytes after it (zero padding or junk, kept verbatim). A gap before the first sheet is kept as
// a stretch of its own (bofType 0). Sheets are delimited by their offsets, not by BOF/EOF nesting,
// which some writers get wrong in chart sheets. Throws FormatError when a record runs past the
// stream, the globals have no EOF, or a sheet offset is not a BIFF8 BOF on a record boundary.
//
// With `records`, the walk also splits every sheet into its records: (*records)[k] is the list of
// substreams[k] (left empty for the globals and a gap), so that the stream is walked once.
struct StreamLayout {
  std::vector<Substream> substreams;  // [0] is the globals
  std::size_t tail = 0;               // offset where the kept trailing bytes begin
  static StreamLayout scan(ByteView stream, std::vector<std::size_t> sheetStarts,
                           std::vector<RecordList>* records = nullptr);
  // Index into substreams of the stretch starting at `begin`, if any.
  std::size_t find(std::size_t begin) const;
};

}  // namespace workbook
