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

namespace workbook {

namespace {

std::string located(const std::string& where, std::size_t off) {
  return where + " at offset " + std::to_string(off);
}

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
  ByteReader r(base.subspan(0, end), where);
  std::size_t pos = begin;
  while (pos < end) {
    if (end - pos < kRecordHeaderSize) throw FormatError(located(where, pos) + ": truncated record header");
    std::uint16_t sid = r.u16(pos);
    std::uint16_t size = r.u16(pos + 2);
    if (size > end - pos - kRecordHeaderSize)
      throw FormatError(located(where, pos) + ": record " + hexId(sid) + " runs past the end");
    list.slots_.push_back({sid, size, static_cast<std::uint32_t>(pos + kRecordHeaderSize)});
    pos += kRecordHeaderSize + size;
  }
  return list;
}

ByteView RecordList::data(std::size_t i) const {
  const Slot& s = slots_[i];
  if (s.ref & kOwned) return owned_[s.ref & ~kOwned];
  return base_.subspan(s.ref, s.size);
}

RecordList::Slot RecordList::own(std::uint16_t sid, Bytes body) {
  if (body.size() > kMaxRecordData)
    throw Error("record " + hexId(sid) + " body of " + std::to_string(body.size()) +
                " bytes exceeds the record limit");
  owned_.push_back(std::move(body));
  return {sid, static_cast<std::uint16_t>(owned_.back().size()),
          static_cast<std::uint32_t>(kOwned | (owned_.size() - 1))};
}

void RecordList::replace(std::size_t i, std::uint16_t sid, Bytes body) { slots_.at(i) = own(sid, std::move(body)); }

void RecordList::insert(std::size_t i, std::uint16_t sid, Bytes body) {
  Slot s = own(sid, std::move(body));
  slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(i), s);
}

void RecordList::erase(std::size_t i, std::size_t count) {
  slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i),
               slots_.begin() + static_cast<std::ptrdiff_t>(i + count));
}

std::size_t RecordList::byteSize() const {
  std::size_t n = 0;
  for (const Slot& s : slots_) n += kRecordHeaderSize + s.size;
  return n;
}

void RecordList::writeRecord(std::size_t i, Bytes& out) const { workbook::writeRecord(out, sid(i), data(i)); }

void RecordList::writeTo(Bytes& out) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) writeRecord(i, out);
}

void writeRecord(Bytes& out, std::uint16_t sid, ByteView body) {
  if (body.size() > kMaxRecordData) throw Error("record body exceeds the record limit");
  ByteWriter w(out);
  w.u16(sid);
  w.u16(static_cast<std::uint16_t>(body.size()));
  w.bytes(body);
}

std::size_t endOfContinued(const RecordList& list, std::size_t i) {
  std::size_t j = i + 1;
  while (j < list.size() && list.sid(j) == sid::kContinue) ++j;
  return j;
}

StreamLayout StreamLayout::scan(ByteView stream) {
  if (stream.size() > kMaxStreamSize) throw FormatError("Workbook stream too large");
  ByteReader r(stream, "Workbook stream");
  StreamLayout layout;
  std::size_t pos = 0;
  while (pos < stream.size()) {
    // A further substream must start with a BIFF8 BOF; anything else is trailing bytes.
    if (stream.size() - pos < kRecordHeaderSize + 4 || r.u16(pos) != sid::kBof || r.u16(pos + 2) < 4 ||
        r.u16(pos + 4) != kBiff8Version)
      break;
    Substream sub;
    sub.begin = pos;
    sub.bofType = r.u16(pos + 6);
    int depth = 0;
    bool closed = false;
    while (!closed) {
      if (stream.size() - pos < kRecordHeaderSize)
        throw FormatError("Workbook stream: substream at offset " + std::to_string(sub.begin) + " has no EOF");
      std::uint16_t id = r.u16(pos);
      std::size_t size = r.u16(pos + 2);
      if (size > stream.size() - pos - kRecordHeaderSize)
        throw FormatError("Workbook stream: record " + hexId(id) + " at offset " +
                          std::to_string(pos) + " runs past the end");
      if (id == sid::kBof) ++depth;
      if (id == sid::kIndex && depth == 1 && sub.indexRecord == 0) sub.indexRecord = pos;
      pos += kRecordHeaderSize + size;
      if (id == sid::kEof && --depth == 0) closed = true;
    }
    sub.end = pos;
    layout.substreams.push_back(sub);
  }
  if (layout.substreams.empty()) throw FormatError("Workbook stream: no substream");
  layout.tail = pos;
  return layout;
}

}  // namespace workbook
