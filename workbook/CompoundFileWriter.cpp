// Writing a compound file: every stream is laid out anew, the directory entries are written as
// read except for their start sectors and sizes. The layout is described in CompoundFormat.h.
//
// Sector order of the written file: FAT, DIFAT, directory, mini FAT, mini stream, then the
// regular streams in directory order. Streams below the 4096-byte cut-off go to the mini stream,
// so a stream that grows or shrinks across it moves between the two tables here.
#include <algorithm>
#include <string>

#include "workbook/CompoundFile.h"
#include "workbook/CompoundFormat.h"

namespace workbook {
namespace {

using namespace cfb;

std::size_t ceilDiv(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

// Appends a chain of `count` consecutive ids from `first` to `table`, ended by ENDOFCHAIN.
void chainConsecutive(std::vector<std::uint32_t>& table, std::size_t first, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    table[first + i] = i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : kEndOfChain;
}

void appendPadded(Bytes& out, ByteView data, std::size_t unit) {
  out.insert(out.end(), data.begin(), data.end());
  out.resize(out.size() + (unit - data.size() % unit) % unit, 0);
}

void appendIds(Bytes& out, const std::vector<std::uint32_t>& ids) {
  std::size_t at = out.size();
  out.resize(at + 4 * ids.size());
  for (std::uint32_t id : ids) {
    out[at++] = static_cast<std::uint8_t>(id);
    out[at++] = static_cast<std::uint8_t>(id >> 8);
    out[at++] = static_cast<std::uint8_t>(id >> 16);
    out[at++] = static_cast<std::uint8_t>(id >> 24);
  }
}

}  // namespace

Bytes CompoundFile::serialize() const {
  PieceList out;
  layOut(out, entries_.size(), nullptr);
  return out.flatten();
}

PieceList CompoundFile::serializeReplacing(std::size_t entry, const PieceList& stream) const {
  if (entry >= entries_.size() || !live_[entry] || entries_[entry].type != kTypeStream)
    throw Error("compound file: entry " + std::to_string(entry) + " is no stream");
  if (majorVersion_ == 3 && stream.size() > 0xFFFFFFFFull) throw Error("compound file: stream too large for version 3");
  PieceList out;
  layOut(out, entry, &stream);
  return out;
}

void CompoundFile::layOut(PieceList& out, std::size_t replaced, const PieceList* stream) const {
  const std::size_t sectorSize = sectorSizeFor(majorVersion_);
  const std::size_t idsPerSector = sectorSize / 4;
  const std::size_t entryCount = entries_.size();
  auto sizeOf = [&](std::size_t i) { return i == replaced ? stream->size() : streamView(i).size(); };

  // Mini stream and mini FAT.
  std::vector<std::uint32_t> start(entryCount, kEndOfChain);
  std::vector<std::size_t> bigStreams;
  Bytes miniStream;
  std::vector<std::uint32_t> miniFat;
  for (std::size_t i = 1; i < entryCount; ++i) {
    if (!live_[i] || entries_[i].type != kTypeStream || sizeOf(i) == 0) continue;
    if (sizeOf(i) >= kMiniStreamCutoff) {
      bigStreams.push_back(i);
      continue;
    }
    std::size_t first = miniFat.size();
    std::size_t count = ceilDiv(sizeOf(i), kMiniSectorSize);
    miniFat.resize(first + count);
    chainConsecutive(miniFat, first, count);
    start[i] = static_cast<std::uint32_t>(first);
    if (i == replaced)
      appendPadded(miniStream, stream->flatten(), kMiniSectorSize);
    else
      appendPadded(miniStream, streamView(i), kMiniSectorSize);
  }
  miniFat.resize(ceilDiv(miniFat.size(), idsPerSector) * idsPerSector, kFreeSect);

  // Sector counts; the FAT must also describe its own sectors and the DIFAT's.
  const std::size_t dirSectors = ceilDiv(entryCount * kEntrySize, sectorSize);
  const std::size_t miniFatSectors = miniFat.size() / idsPerSector;
  const std::size_t miniStreamSectors = ceilDiv(miniStream.size(), sectorSize);
  std::size_t contentSectors = dirSectors + miniFatSectors + miniStreamSectors;
  for (std::size_t i : bigStreams) contentSectors += ceilDiv(sizeOf(i), sectorSize);
  std::size_t fatSectors = std::max<std::size_t>(1, ceilDiv(contentSectors, idsPerSector));
  std::size_t difatSectors = 0;
  for (;;) {
    difatSectors = fatSectors > kHeaderDifatCount ? ceilDiv(fatSectors - kHeaderDifatCount, idsPerSector - 1) : 0;
    std::size_t needed = ceilDiv(contentSectors + fatSectors + difatSectors, idsPerSector);
    if (needed <= fatSectors) break;
    fatSectors = needed;
  }

  // Sector allocation in file order.
  std::vector<std::uint32_t> fat(fatSectors * idsPerSector, kFreeSect);
  std::size_t next = 0;
  for (std::size_t i = 0; i < fatSectors; ++i) fat[next++] = kFatSect;
  const std::size_t firstDifat = next;
  for (std::size_t i = 0; i < difatSectors; ++i) fat[next++] = kDifSect;
  auto allocate = [&](std::size_t count) {
    std::size_t first = next;
    chainConsecutive(fat, first, count);
    next += count;
    return count ? static_cast<std::uint32_t>(first) : kEndOfChain;
  };
  const std::uint32_t firstDir = allocate(dirSectors);
  const std::uint32_t firstMiniFat = allocate(miniFatSectors);
  const std::uint32_t firstMiniStream = allocate(miniStreamSectors);
  for (std::size_t i : bigStreams) start[i] = allocate(ceilDiv(sizeOf(i), sectorSize));
  start[0] = firstMiniStream;

  // Header, FAT, DIFAT, directory, mini FAT and mini stream are made here; the large streams are
  // appended by reference.
  Bytes head;
  head.reserve((1 + fatSectors + difatSectors + dirSectors + miniFatSectors + miniStreamSectors) * sectorSize);
  ByteWriter w(head);
  w.bytes(kSignature);
  w.bytes(headerClsid_);
  w.u16(minorVersion_);
  w.u16(majorVersion_);
  w.u16(0xFFFE);
  w.u16(majorVersion_ == 4 ? 12 : 9);
  w.u16(6);
  w.zeros(6);
  w.u32(majorVersion_ == 4 ? static_cast<std::uint32_t>(dirSectors) : 0);
  w.u32(static_cast<std::uint32_t>(fatSectors));
  w.u32(firstDir);
  w.u32(0);
  w.u32(kMiniStreamCutoff);
  w.u32(firstMiniFat);
  w.u32(static_cast<std::uint32_t>(miniFatSectors));
  w.u32(difatSectors ? static_cast<std::uint32_t>(firstDifat) : kEndOfChain);
  w.u32(static_cast<std::uint32_t>(difatSectors));
  for (std::size_t i = 0; i < kHeaderDifatCount; ++i)
    w.u32(i < fatSectors ? static_cast<std::uint32_t>(i) : kFreeSect);
  head.resize(sectorSize, 0);

  // FAT, then DIFAT: FAT sector ids from the 110th on, chained through each sector's last id.
  appendIds(head, fat);
  for (std::size_t d = 0; d < difatSectors; ++d) {
    std::vector<std::uint32_t> ids(idsPerSector, kFreeSect);
    for (std::size_t k = 0; k + 1 < idsPerSector; ++k) {
      std::size_t fatIndex = kHeaderDifatCount + d * (idsPerSector - 1) + k;
      if (fatIndex < fatSectors) ids[k] = static_cast<std::uint32_t>(fatIndex);
    }
    ids.back() = d + 1 < difatSectors ? static_cast<std::uint32_t>(firstDifat + d + 1) : kEndOfChain;
    appendIds(head, ids);
  }

  // Directory: entries as read; live entries get their new start and size, entries outside the
  // tree lose theirs (their old sectors are gone).
  Bytes dir;
  for (std::size_t i = 0; i < entryCount; ++i) {
    Bytes raw(rawEntries_[i].begin(), rawEntries_[i].end());
    const std::uint8_t type = entries_[i].type;
    if (type != kTypeUnused) {
      std::uint32_t s = 0;
      std::uint64_t size = 0;
      if (i == 0) {
        s = start[0], size = miniStream.size();
      } else if (type == kTypeStream) {
        s = live_[i] ? start[i] : kEndOfChain;
        size = live_[i] ? sizeOf(i) : 0;
      }
      ByteWriter::put32(raw, ent::kStart, s);
      ByteWriter::put32(raw, ent::kSize, static_cast<std::uint32_t>(size));
      ByteWriter::put32(raw, ent::kSize + 4, static_cast<std::uint32_t>(size >> 32));
    }
    dir.insert(dir.end(), raw.begin(), raw.end());
  }
  appendPadded(head, dir, sectorSize);
  appendIds(head, miniFat);
  appendPadded(head, miniStream, sectorSize);
  out.copy(head);
  for (std::size_t i : bigStreams) {
    if (i == replaced)
      out.append(*stream);
    else
      out.view(streamView(i));
    out.zeros((sectorSize - sizeOf(i) % sectorSize) % sectorSize);
  }
}

}  // namespace workbook
