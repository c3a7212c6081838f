// BIFF8 record framing ([MS-XLS] 2.1.4 Record, 2.4.21 BOF, 2.4.58 Continue).
//
// Record
//   OFFSET SIZE MEANING
//   0      2    sid, the record type
//   2      2    cb, size of the body that follows; at most 8224 (kMaxRecordData)
//   4      cb   body
//
// BOF (0x0809) body, BIFF8
//   0      2    vers: 0x0600 for BIFF8 (BIFF5/7 write 0x0500)
//   2      2    dt: 0x0005 workbook globals, 0x0010 worksheet or dialog sheet, 0x0020 chart,
//               0x0040 macro sheet
//   4      12   build, year, history flags, lowest version: kept as read
//
// A stream is: globals substream (BOF ... EOF), then one substream per sheet. A worksheet may hold
// the substream of an embedded chart (BOF dt=0x20 ... EOF) inside it, so a substream ends at the
// EOF that brings the BOF/EOF depth back to zero. After the last EOF writers leave zero padding,
// sometimes junk; both are kept verbatim and never parsed as records.
//
// CONTINUE (0x003C) carries the rest of a logical record whose data exceed kMaxRecordData. How the
// data split is the owner's business (SST: see Sst.cpp); this layer only groups them.
#include "workbook/BiffRecord.h"

#include <algorithm>
#include <stdexcept>

namespace workbook {

namespace {

std::string located(const std::string& where, std::size_t off) {
  return where + " at offset " + std::to_string(off);
}

// The low six bits of the ids counted in RecordList::Counts: a record whose id has none of them
// (every cell and ROW record) is passed over with one test.
constexpr std::uint64_t lowBit(std::uint16_t id) { return std::uint64_t{1} << (id & 63); }
constexpr std::uint64_t kCountedLowBits =
    lowBit(sid::kBof) | lowBit(sid::kBofBiff2) | lowBit(sid::kBofBiff3) | lowBit(sid::kBofBiff4) | lowBit(sid::kEof) | lowBit(sid::kDbCell) | lowBit(sid::kArray) | lowBit(sid::kTable);

}  // namespace

std::string hexId(std::uint16_t sid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) s += kDigits[(sid >> shift) & 0xF];
  return s;
}

RecordList RecordList::scan(ByteView base, std::size_t begin, std::size_t end, const std::string& where) {
  if (end > base.size() || base.size() > kMaxStreamSize)
    throw FormatError(located(where, begin) + ": stream too large");
  RecordList list;
  list.base_ = base;
  // Cell records are 10 to 22 bytes long; reserving for 16 avoids regrowing a sheet's list
  // several times over (pages reserved and never filled cost no memory).
  list.slots_.reserve((end - begin) / 16 + 16);
  const std::uint8_t* p = base.data();
  std::size_t pos = begin;
  Counts counts;
  while (pos < end) {
    if (end - pos < kRecordHeaderSize) throw FormatError(located(where, pos) + ": truncated record header");
    const std::uint16_t sid = static_cast<std::uint16_t>(p[pos] | (p[pos + 1] << 8));
    const std::uint16_t size = static_cast<std::uint16_t>(p[pos + 2] | (p[pos + 3] << 8));
    if (size > end - pos - kRecordHeaderSize)
      throw FormatError(located(where, pos) + ": record " + hexId(sid) + " runs past the end");
    list.addScanned(sid, size, pos + kRecordHeaderSize);
    if ((kCountedLowBits >> (sid & 63)) & 1) {
      counts.bof += sid == sid::kBof;
      counts.eof += sid == sid::kEof;
      counts.dbcell += sid == sid::kDbCell;
      counts.arrayOrTable += sid == sid::kArray || sid == sid::kTable;
      counts.olderBof += isOlderBof(sid);
    }
    pos += kRecordHeaderSize + size;
  }
  list.addScannedCounts(counts);
  return list;
}

RecordList::Slot RecordList::own(std::uint16_t sid, Bytes body) {
  if (body.size() > kMaxRecordData)
    throw Error("record " + hexId(sid) + " body of " + std::to_string(body.size()) +
                " bytes exceeds the record limit");
  owned_.push_back({sid, std::move(body)});
  return static_cast<Slot>(kOwned | (owned_.size() - 1));
}

void RecordList::replace(std::size_t i, std::uint16_t sid, Bytes body) {
  Slot s = own(sid, std::move(body));
  Slot& at = slots_.at(i);
  if (recording_) undo_.push_back({i, 1, {at}});
  tally(at, -1);
  tally(s, 1);
  at = s;
}

void RecordList::insert(std::size_t i, std::uint16_t sid, Bytes body) {
  Slot s = own(sid, std::move(body));
  if (i > slots_.size()) throw std::out_of_range("RecordList::insert");
  slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(i), s);
  tally(s, 1);
  if (recording_) undo_.push_back({i, 1, {}});
}

void RecordList::erase(std::size_t i, std::size_t count) {
  if (count == 0) return;
  auto first = slots_.begin() + static_cast<std::ptrdiff_t>(i);
  auto last = first + static_cast<std::ptrdiff_t>(count);
  if (recording_) undo_.push_back({i, 0, std::vector<Slot>(first, last)});
  for (auto it = first; it != last; ++it) tally(*it, -1);
  slots_.erase(first, last);
}

void RecordList::checkpoint() {
  recording_ = true;
  ownedAtCheckpoint_ = owned_.size();
  undo_.clear();
}

void RecordList::commit() {
  recording_ = false;
  undo_.clear();
}

void RecordList::rollback() {
  if (!recording_) return;
  for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) {
    auto at = slots_.begin() + static_cast<std::ptrdiff_t>(step->index);
    for (auto it = at; it != at + static_cast<std::ptrdiff_t>(step->remove); ++it) tally(*it, -1);
    at = slots_.erase(at, at + static_cast<std::ptrdiff_t>(step->remove));
    for (const Slot& restored : step->slots) tally(restored, 1);
    slots_.insert(at, step->slots.begin(), step->slots.end());
  }
  owned_.resize(ownedAtCheckpoint_);  // bodies owned since the checkpoint are no longer referred to
  commit();
}

std::size_t RecordList::byteSize() const {
  std::size_t n = 0;
  for (const Slot s : slots_) n += kRecordHeaderSize + sizeOf(s);
  return n;
}

void RecordList::writeRecord(std::size_t i, Bytes& out) const { workbook::writeRecord(out, sid(i), data(i)); }

void RecordList::writeOwned(Slot s, PieceList& out) const {
  const Owned& o = owned_[s & ~kOwned];
  const std::size_t size = o.body.size();
  const std::uint8_t header[kRecordHeaderSize] = {static_cast<std::uint8_t>(o.sid), static_cast<std::uint8_t>(o.sid >> 8),
                                                  static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)};
  out.copy(header);
  out.copy(o.body);
}

void RecordList::writeTo(Bytes& out) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) writeRecord(i, out);
}

void writeRecord(Bytes& out, std::uint16_t sid, ByteView body) {
  if (body.size() > kMaxRecordData) throw Error("record body exceeds the record limit");
  const std::uint8_t header[kRecordHeaderSize] = {static_cast<std::uint8_t>(sid), static_cast<std::uint8_t>(sid >> 8),
                                                  static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size() >> 8)};
  out.insert(out.end(), header, header + kRecordHeaderSize);
  out.insert(out.end(), body.begin(), body.end());
}

std::size_t endOfContinued(const RecordList& list, std::size_t i) {
  std::size_t j = i + 1;
  while (j < list.size() && list.sid(j) == sid::kContinue) ++j;
  return j;
}

namespace {

// Walks records from `pos`; returns the offset after the record that ends at or past `stop`
// (exactly `stop` when records line up with it). Notes the first INDEX at nesting depth 1.
struct Walk {
  std::size_t end = 0;
  std::size_t lastEof = 0;  // offset after the last EOF seen, 0 when none
  std::size_t index = 0;
};

Walk walk(ByteReader& r, std::size_t pos, std::size_t stop, bool lenientEnd, RecordList* into) {
  Walk w;
  RecordList::Counts counts;
  int depth = 0;
  const std::size_t size = r.size();
  if (into) into->reserve((std::min(stop, size) - pos) / 16 + 16);  // cell records: 10 to 22 bytes
  // Runs over every record of every sheet: plain reads after the one header check.
  const std::uint8_t* p = r.data().data();
  while (pos < stop) {
    if (size - pos < kRecordHeaderSize) {
      if (lenientEnd) break;
      throw FormatError("Workbook stream: truncated record header at offset " + std::to_string(pos));
    }
    const std::uint16_t id = static_cast<std::uint16_t>(p[pos] | (p[pos + 1] << 8));
    const std::size_t len = static_cast<std::size_t>(p[pos + 2] | (p[pos + 3] << 8));
    if (len > size - pos - kRecordHeaderSize || (lenientEnd && id == 0 && len == 0)) {
      if (lenientEnd) break;
      throw FormatError("Workbook stream: record " + hexId(id) + " at offset " + std::to_string(pos) + " runs past the end");
    }
    if (into) into->addScanned(id, static_cast<std::uint16_t>(len), pos + kRecordHeaderSize);
    if (id == sid::kBof) {
      ++depth;
      ++counts.bof;
    }
    if (id == sid::kIndex && depth == 1 && w.index == 0) w.index = pos;
    pos += kRecordHeaderSize + len;
    if (id == sid::kEof) {
      --depth;
      ++counts.eof;
      w.lastEof = pos;
    }
    if (id == sid::kDbCell) ++counts.dbcell;
    if (id == sid::kArray || id == sid::kTable) ++counts.arrayOrTable;
    if (RecordList::isOlderBof(id)) ++counts.olderBof;
  }
  w.end = pos;
  if (into) into->addScannedCounts(counts);
  return w;
}

}  // namespace

StreamLayout StreamLayout::scan(ByteView stream, std::vector<std::size_t> starts, std::vector<RecordList>* records) {
  if (stream.size() > kMaxStreamSize) throw FormatError("Workbook stream too large");
  ByteReader r(stream, "Workbook stream");
  StreamLayout layout;
  // The globals end at the EOF that closes their BOF.
  std::size_t pos = 0;
  int depth = 0;
  for (;;) {
    if (stream.size() - pos < kRecordHeaderSize) throw FormatError("globals: no EOF");
    std::uint16_t id = r.u16(pos);
    std::size_t len = r.u16(pos + 2);
    if (len > stream.size() - pos - kRecordHeaderSize)
      throw FormatError("globals: record " + hexId(id) + " at offset " + std::to_string(pos) + " runs past the end");
    pos += kRecordHeaderSize + len;
    if (id == sid::kBof) ++depth;
    if (id == sid::kEof && --depth <= 0) break;
  }
  layout.substreams.push_back({0, pos, r.u16(6), 0});
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (std::size_t s : starts)
    if (s < pos || stream.size() - s < kRecordHeaderSize + 4 || r.u16(s) != sid::kBof || r.u16(s + 4) != kBiff8Version)
      throw FormatError("BOUNDSHEET: sheet offset " + std::to_string(s) + " does not point at a BIFF8 BOF");
  if (records) {
    records->clear();
    records->push_back(RecordList::over(stream));
  }
  if (!starts.empty() && starts.front() > pos) {
    walk(r, pos, starts.front(), false, nullptr);
    layout.substreams.push_back({pos, starts.front(), 0, 0});
    if (records) records->push_back(RecordList::over(stream));
  }
  for (std::size_t k = 0; k < starts.size(); ++k) {
    bool last = k + 1 == starts.size();
    RecordList* into = nullptr;
    if (records) {
      records->push_back(RecordList::over(stream));
      into = &records->back();
    }
    Walk w = walk(r, starts[k], last ? stream.size() : starts[k + 1], last, into);
    if (!last && w.end != starts[k + 1])
      throw FormatError("BOUNDSHEET: sheet offset " + std::to_string(starts[k + 1]) + " is not on a record boundary");
    if (last && w.lastEof == 0) throw FormatError("sheet at offset " + std::to_string(starts[k]) + " has no EOF");
    if (into && last) into->keepBefore(w.lastEof);  // what follows the last EOF is kept as bytes
    layout.substreams.push_back({starts[k], last ? w.lastEof : w.end, r.u16(starts[k] + 6), w.index});
  }
  layout.tail = layout.substreams.back().end;
  return layout;
}

std::size_t StreamLayout::find(std::size_t begin) const {
  for (std::size_t k = 0; k < substreams.size(); ++k)
    if (substreams[k].begin == begin) return k;
  return substreams.size();
}

}  // namespace workbook
