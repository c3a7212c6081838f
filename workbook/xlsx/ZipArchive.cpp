// Zip records as this layer reads them (PKWARE APPNOTE 6.3, sections 4.3 and 4.5); every value is
// little-endian.
//
// Local file header (30 bytes, then name and extra field):
//   0  4  signature 0x04034b50        14  4  CRC-32
//   4  2  version needed              18  4  compressed size   (0xFFFFFFFF: in the zip64 extra)
//   6  2  flags (bit 0 encrypted,     22  4  uncompressed size (0xFFFFFFFF: in the zip64 extra)
//         bit 3 data descriptor)      26  2  name length
//   8  2  method (0 stored, 8 deflate) 28 2  extra field length
//  10  4  time and date
// Data descriptor, after the data when flag bit 3 is set: [signature 0x08074b50] CRC-32, compressed
// and uncompressed size, each 4 bytes, or 8 when the entry has a zip64 extra.
// Central directory header (46 bytes, then name, extra field, comment):
//   0  4  signature 0x02014b50        28  2  name length
//   4  2  version made by             30  2  extra field length
//   6  2  version needed              32  2  comment length
//   8  2  flags                       34  2  disk number start
//  10  2  method                      36  2  internal attributes
//  12  4  time and date               38  4  external attributes
//  16  4  CRC-32                      42  4  local header offset (0xFFFFFFFF: in the zip64 extra)
//  20  4  compressed size             24  4  uncompressed size
// Zip64 extra field (id 0x0001): uncompressed size, compressed size, local header offset (8 bytes
// each) and disk (4), each present only when its header field is 0xFFFFFFFF.
// End of central directory (22 bytes, then the comment):
//   0  4  signature 0x06054b50         10  2  entries in total (0xFFFF: see zip64)
//   4  2  this disk                    12  4  central directory size (0xFFFFFFFF: see zip64)
//   6  2  disk of the directory        16  4  central directory offset (0xFFFFFFFF: see zip64)
//   8  2  entries on this disk         20  2  comment length
// Zip64 end locator (20 bytes, just before the end record): signature 0x07064b50, disk (4),
// offset of the zip64 end record (8), disks (4).
// Zip64 end record (56 bytes and more): signature 0x06064b50, remaining size (8), versions (2+2),
// disks (4+4), entries on this disk (8) at 24, entries in total (8) at 32, directory size (8) at 40,
// directory offset (8) at 48.
#include "workbook/xlsx/ZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace workbook::xlsx {

namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50, kCentralSig = 0x02014b50, kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50, kZip64LocatorSig = 0x07064b50, kDescriptorSig = 0x08074b50;
constexpr std::size_t kLocalFixed = 30, kCentralFixed = 46, kEndFixed = 22, kLocatorSize = 20, kZip64EndFixed = 56;
constexpr std::uint32_t kFfff32 = 0xFFFFFFFF;
constexpr std::uint16_t kFfff16 = 0xFFFF;
constexpr std::uint16_t kFlagEncrypted = 1, kFlagDescriptor = 8;
// Deflate gives at most 1032 bytes per compressed byte (a run of one byte value); a size declared
// beyond that cannot be true and marks a zip bomb before anything is unpacked.
constexpr std::uint64_t kMaxRatio = 1032;
constexpr std::size_t kMaxEntries = 65535 * 4;

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

void put16(Bytes& b, std::size_t at, std::uint16_t v) { ByteWriter::put16(b, at, v); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) { ByteWriter::put32(b, at, v); }
void put64(Bytes& b, std::size_t at, std::uint64_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
  put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A 32-bit header field that may be carried in the zip64 extra instead: the field's patch goes to
// the extra when it was 0xFFFFFFFF there, else into the field, if the value fits.
void patchSize(Bytes& header, std::size_t field, std::size_t extraAt, std::uint64_t value, const std::string& name) {
  const std::uint32_t old = static_cast<std::uint32_t>(header[field] | header[field + 1] << 8 | header[field + 2] << 16 |
                                                       static_cast<std::uint32_t>(header[field + 3]) << 24);
  if (old == kFfff32 && extraAt) {
    put64(header, extraAt, value);
  } else if (value >= kFfff32) {
    throw ZipError("the entry " + quoted(name) + " would need a zip64 size it does not have");
  } else {
    put32(header, field, static_cast<std::uint32_t>(value));
  }
}

}  // namespace

ZipArchive::ZipArchive(ByteView file) : file_(file) {
  readEnd();
  checkNames();
}

void ZipArchive::readEnd() {
  ByteReader r(file_, "zip");
  if (file_.size() < kEndFixed) throw ZipError("it is no zip archive");
  // The end record is the last one whose comment reaches exactly to the end of the file.
  std::size_t at = file_.size() - kEndFixed;
  const std::size_t lowest = file_.size() > kEndFixed + 0xFFFF ? file_.size() - kEndFixed - 0xFFFF : 0;
  for (;; --at) {
    if (r.u32(at) == kEndSig && at + kEndFixed + r.u16(at + 20) == file_.size()) break;
    if (at == lowest) {
      throw ZipError(r.u32(0) == kLocalSig ? "the archive is cut short (its directory is missing)"
                                           : "it is no zip archive");
    }
  }
  endOffset_ = at;
  if (r.u16(at + 4) != 0 || r.u16(at + 6) != 0) throw ZipError("the archive spans several disks");
  std::uint64_t count = r.u16(at + 10);
  std::uint64_t length = r.u32(at + 12);
  std::uint64_t offset = r.u32(at + 16);
  if (at >= kLocatorSize && r.u32(at - kLocatorSize) == kZip64LocatorSig) {
    zip64LocatorOffset_ = at - kLocatorSize;
    const std::uint64_t z = r.u64(zip64LocatorOffset_ + 8);
    if (z >= zip64LocatorOffset_ || zip64LocatorOffset_ - z < kZip64EndFixed || r.u32(static_cast<std::size_t>(z)) != kZip64EndSig)
      throw ZipError("the archive's zip64 end record is missing");
    zip64EndOffset_ = static_cast<std::size_t>(z);
    if (count == kFfff16) count = r.u64(zip64EndOffset_ + 32);
    if (length == kFfff32) length = r.u64(zip64EndOffset_ + 40);
    if (offset == kFfff32) offset = r.u64(zip64EndOffset_ + 48);
  }
  const std::size_t directoryEnd = zip64EndOffset_ ? zip64EndOffset_ : endOffset_;
  if (offset > directoryEnd || length > directoryEnd - offset) throw ZipError("the archive is cut short");
  if (count > kMaxEntries || count > length / kCentralFixed) throw ZipError("the archive's directory is damaged");
  readCentral(static_cast<std::size_t>(count), offset, length);
}

void ZipArchive::readCentral(std::size_t count, std::uint64_t offset, std::uint64_t length) {
  ByteReader r(file_, "zip directory");
  centralStart_ = static_cast<std::size_t>(offset);
  centralEnd_ = static_cast<std::size_t>(offset + length);
  std::size_t at = centralStart_;
  entries_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (at + kCentralFixed > centralEnd_ || r.u32(at) != kCentralSig) throw ZipError("the archive's directory is damaged");
    ZipEntry e;
    e.centralOffset = at;
    e.flags = r.u16(at + 8);
    e.method = r.u16(at + 10);
    e.crc = r.u32(at + 16);
    e.compressedSize = r.u32(at + 20);
    e.size = r.u32(at + 24);
    const std::size_t nameLen = r.u16(at + 28), extraLen = r.u16(at + 30), commentLen = r.u16(at + 32);
    e.localOffset = r.u32(at + 42);
    e.centralLength = kCentralFixed + nameLen + extraLen + commentLen;
    if (at + e.centralLength > centralEnd_) throw ZipError("the archive's directory is damaged");
    ByteView name = r.slice(at + kCentralFixed, nameLen);
    e.name.assign(name.begin(), name.end());
    // The zip64 extra holds the fields whose header value is 0xFFFFFFFF, in this order.
    const std::size_t extraStart = at + kCentralFixed + nameLen;
    for (std::size_t x = extraStart; x + 4 <= extraStart + extraLen;) {
      const std::uint16_t id = r.u16(x), size = r.u16(x + 2);
      if (x + 4 + size > extraStart + extraLen) break;
      if (id == 1) {
        std::size_t f = x + 4;
        const std::size_t end = f + size;
        auto take = [&](std::uint64_t& value, std::size_t& where) {
          if (value != kFfff32) return;
          if (f + 8 > end) throw ZipError("the archive's directory is damaged (zip64 field of " + quoted(e.name) + ")");
          value = r.u64(f);
          where = f - at;
          f += 8;
        };
        take(e.size, e.central64Size);
        take(e.compressedSize, e.central64Compressed);
        take(e.localOffset, e.central64Offset);
      }
      x += 4 + size;
    }
    if (e.flags & kFlagEncrypted) throw ZipError("the entry " + quoted(e.name) + " is encrypted");
    readLocal(e);
    entries_.push_back(std::move(e));
    at += entries_.back().centralLength;
  }
  byFile_.resize(entries_.size());
  for (std::size_t i = 0; i < byFile_.size(); ++i) byFile_[i] = i;
  std::sort(byFile_.begin(), byFile_.end(),
            [this](std::size_t a, std::size_t b) { return entries_[a].localOffset < entries_[b].localOffset; });
  for (std::size_t i = 1; i < byFile_.size(); ++i) {
    if (entries_[byFile_[i - 1]].recordEnd > entries_[byFile_[i]].localOffset)
      throw ZipError("the entries " + quoted(entries_[byFile_[i - 1]].name) + " and " + quoted(entries_[byFile_[i]].name) +
                     " overlap");
  }
  if (!byFile_.empty() && entries_[byFile_.back()].recordEnd > centralStart_)
    throw ZipError("the entry " + quoted(entries_[byFile_.back()].name) + " runs into the archive's directory");
}

void ZipArchive::readLocal(ZipEntry& e) {
  ByteReader r(file_, "zip entry");
  const std::size_t limit = centralStart_;
  if (e.localOffset >= limit || limit - e.localOffset < kLocalFixed) throw ZipError("the archive is cut short");
  const std::size_t at = static_cast<std::size_t>(e.localOffset);
  if (r.u32(at) != kLocalSig) throw ZipError("the entry " + quoted(e.name) + " is missing (the archive is damaged)");
  const std::size_t nameLen = r.u16(at + 26), extraLen = r.u16(at + 28);
  e.localHeaderLength = kLocalFixed + nameLen + extraLen;
  if (e.localHeaderLength > limit - at) throw ZipError("the archive is cut short");
  ByteView name = r.slice(at + kLocalFixed, nameLen);
  if (!std::equal(name.begin(), name.end(), e.name.begin(), e.name.end()) || r.u16(at + 8) != e.method)
    throw ZipError("the entry " + quoted(e.name) + " does not match the archive's directory");
  bool zip64 = e.central64Size || e.central64Compressed;
  const std::size_t extraStart = at + kLocalFixed + nameLen;
  for (std::size_t x = extraStart; x + 4 <= extraStart + extraLen;) {
    const std::uint16_t id = r.u16(x), size = r.u16(x + 2);
    if (x + 4 + size > extraStart + extraLen) break;
    if (id == 1) {
      zip64 = true;
      // The local zip64 extra carries both sizes, uncompressed first.
      if (size >= 8) e.local64Size = x + 4 - at;
      if (size >= 16) e.local64Compressed = x + 12 - at;
    }
    x += 4 + size;
  }
  e.dataOffset = at + e.localHeaderLength;
  if (e.compressedSize > limit - e.dataOffset) throw ZipError("the archive is cut short (in " + quoted(e.name) + ")");
  e.recordEnd = e.dataOffset + static_cast<std::size_t>(e.compressedSize);
  if (e.flags & kFlagDescriptor) {
    const std::size_t width = zip64 ? 8 : 4;
    // The signature is optional; a CRC that happens to equal it is told apart by what follows.
    const bool signature = e.recordEnd + 8 <= limit && r.u32(e.recordEnd) == kDescriptorSig &&
                           (e.crc != kDescriptorSig || r.u32(e.recordEnd + 4) == e.crc);
    e.descriptorLength = (signature ? 4 : 0) + 4 + 2 * width;
    if (e.descriptorLength > limit - e.recordEnd) throw ZipError("the archive is cut short (in " + quoted(e.name) + ")");
    if (r.u32(e.recordEnd + (signature ? 4 : 0)) != e.crc)
      throw ZipError("the entry " + quoted(e.name) + " does not match the archive's directory");
    e.recordEnd += e.descriptorLength;
  }
}

void ZipArchive::checkNames() const {
  std::set<std::string> seen;
  for (const ZipEntry& e : entries_) {
    const std::string& n = e.name;
    if (n.empty() || n.find('\\') != std::string::npos || n.front() == '/' || n.find('\0') != std::string::npos ||
        (n.size() > 1 && n[1] == ':'))
      throw ZipError("the archive holds an entry named " + quoted(n) + ", which no workbook part can have");
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = n.find('/', start);
      const std::string_view seg = std::string_view(n).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (seg == "..") throw ZipError("the archive holds an entry named " + quoted(n) + ", which points outside it");
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (!seen.insert(lowerAscii(n)).second) throw ZipError("the archive holds the entry " + quoted(n) + " twice");
  }
}

std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (equalNoCase(entries_[i].name, name)) return i;
  return std::nullopt;
}

namespace {

// Feeds the entry's data through zlib's raw inflate (or copies it when stored), handing each
// unpacked chunk to `sink`; checks the declared size and CRC on the way and at the end.
template <typename Sink>
void unpack(const ZipEntry& e, ByteView data, Sink&& sink) {
  const auto fail = [&](const std::string& why) { throw ZipError("the part " + quoted(e.name) + " " + why); };
  std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
  std::uint64_t total = 0;
  auto take = [&](const std::uint8_t* p, std::size_t n) {
    if (n > e.size - total) fail("unpacks to more than its declared size");
    crc = static_cast<std::uint32_t>(crc32_z(crc, p, n));
    total += n;
    sink(p, n);
  };
  if (e.method == 0) {
    if (e.compressedSize != e.size) fail("is stored with two different sizes");
    take(data.data(), data.size());
  } else if (e.method == 8) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail("cannot be unpacked (zlib)");
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } end{&z};
    std::uint8_t buffer[1 << 16];
    std::size_t fed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (z.avail_in == 0 && fed < data.size()) {
        const std::size_t n = std::min<std::size_t>(data.size() - fed, 1u << 30);
        z.next_in = const_cast<std::uint8_t*>(data.data() + fed);
        z.avail_in = static_cast<uInt>(n);
        fed += n;
      }
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) {
        if (status == Z_BUF_ERROR && z.avail_in == 0 && fed == data.size()) fail("is cut short");
        if (status != Z_BUF_ERROR) fail("is damaged (its compressed data are invalid)");
      }
      take(buffer, sizeof buffer - z.avail_out);
    }
  } else {
    fail("uses a compression method (" + std::to_string(e.method) + ") that cannot be read");
  }
  if (total != e.size) fail("unpacks to less than its declared size");
  if (crc != e.crc) fail("fails its checksum");
}

}  // namespace

Bytes ZipArchive::read(std::size_t index, std::uint64_t limit) const {
  const ZipEntry& e = entries_.at(index);
  if (e.size > limit) throw ZipError("the part " + quoted(e.name) + " is too large (" + std::to_string(e.size) + " bytes)");
  if (e.method == 8 && e.size > e.compressedSize * kMaxRatio + 1024)
    throw ZipError("the part " + quoted(e.name) + " declares more bytes than it can unpack to (a zip bomb)");
  Bytes out;
  out.reserve(static_cast<std::size_t>(e.size));
  unpack(e, file_.subspan(e.dataOffset, static_cast<std::size_t>(e.compressedSize)),
         [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
  return out;
}

void ZipArchive::verify(std::size_t index) const {
  const ZipEntry& e = entries_.at(index);
  if (e.method != 0 && e.method != 8) return;
  if (e.method == 8 && e.size > e.compressedSize * kMaxRatio + 1024)
    throw ZipError("the part " + quoted(e.name) + " declares more bytes than it can unpack to (a zip bomb)");
  unpack(e, file_.subspan(e.dataOffset, static_cast<std::size_t>(e.compressedSize)), [](const std::uint8_t*, std::size_t) {});
}

NewEntryData ZipArchive::deflateEntry(const std::vector<ByteView>& content, std::uint16_t method) {
  NewEntryData out;
  out.crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
  for (ByteView v : content) {
    out.crc = static_cast<std::uint32_t>(crc32_z(out.crc, v.data(), v.size()));
    out.size += v.size();
  }
  if (method == 0) {
    out.compressed.reserve(static_cast<std::size_t>(out.size));
    for (ByteView v : content) out.compressed.insert(out.compressed.end(), v.begin(), v.end());
    return out;
  }
  if (method != 8) throw ZipError("a part with compression method " + std::to_string(method) + " cannot be written");
  // A large part (a sheet of many rows) is deflated at zlib's fastest level: several times faster
  // for an output a third larger, where the default level would take most of the entry's time.
  const int level = out.size > (4u << 20) ? 1 : Z_DEFAULT_COMPRESSION;
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw ZipError("zlib cannot deflate");
  struct End {
    z_stream* z;
    ~End() { deflateEnd(z); }
  } end{&z};
  out.compressed.resize(static_cast<std::size_t>(std::min<std::uint64_t>(out.size / 3 + 4096, 1u << 30)));
  std::size_t written = 0;
  auto pump = [&](int flush) {
    int status;
    do {
      if (written == out.compressed.size()) out.compressed.resize(out.compressed.size() * 2);
      z.next_out = out.compressed.data() + written;
      z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.compressed.size() - written, 1u << 30));
      const uInt before = z.avail_out;
      status = deflate(&z, flush);
      written += before - z.avail_out;
      if (status == Z_STREAM_ERROR) throw ZipError("zlib cannot deflate");
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END) || z.avail_in != 0);
  };
  for (ByteView v : content) {
    for (std::size_t at = 0; at < v.size();) {
      const std::size_t n = std::min<std::size_t>(v.size() - at, 1u << 30);
      z.next_in = const_cast<std::uint8_t*>(v.data() + at);
      z.avail_in = static_cast<uInt>(n);
      pump(Z_NO_FLUSH);
      at += n;
    }
  }
  z.next_in = nullptr;
  z.avail_in = 0;
  pump(Z_FINISH);
  out.compressed.resize(written);
  return out;
}

PieceList ZipArchive::write(const std::map<std::size_t, const NewEntryData*>& replaced,
                            const std::set<std::size_t>& removed) const {
  PieceList out;
  std::vector<std::uint64_t> newOffset(entries_.size(), 0);
  std::size_t pos = 0;  // the file is copied up to here
  for (std::size_t idx : byFile_) {
    const ZipEntry& e = entries_[idx];
    out.view(file_.subspan(pos, static_cast<std::size_t>(e.localOffset) - pos));
    pos = e.recordEnd;
    if (removed.count(idx)) continue;
    newOffset[idx] = out.size();
    auto it = replaced.find(idx);
    if (it == replaced.end()) {
      out.view(file_.subspan(static_cast<std::size_t>(e.localOffset), e.recordEnd - static_cast<std::size_t>(e.localOffset)));
      continue;
    }
    const NewEntryData& d = *it->second;
    Bytes header(file_.begin() + static_cast<std::ptrdiff_t>(e.localOffset),
                 file_.begin() + static_cast<std::ptrdiff_t>(e.localOffset + e.localHeaderLength));
    // A header whose CRC and sizes were left zero for the data descriptor stays so.
    const bool headerHasValues = !(e.flags & kFlagDescriptor) ||
                                 std::any_of(header.begin() + 14, header.begin() + 26, [](std::uint8_t b) { return b != 0; });
    if (headerHasValues) {
      put32(header, 14, d.crc);
      patchSize(header, 18, e.local64Compressed, d.compressed.size(), e.name);
      patchSize(header, 22, e.local64Size, d.size, e.name);
    }
    out.copy(header);
    out.view(d.compressed);
    if (e.descriptorLength) {
      Bytes descriptor;
      ByteWriter w(descriptor);
      const bool signature = e.descriptorLength == 16 || e.descriptorLength == 24;
      const bool wide = e.descriptorLength == 20 || e.descriptorLength == 24;
      if (signature) w.u32(kDescriptorSig);
      w.u32(d.crc);
      if (wide) {
        w.u64(d.compressed.size());
        w.u64(d.size);
      } else {
        if (d.compressed.size() >= kFfff32 || d.size >= kFfff32)
          throw ZipError("the entry " + quoted(e.name) + " would need a zip64 size it does not have");
        w.u32(static_cast<std::uint32_t>(d.compressed.size()));
        w.u32(static_cast<std::uint32_t>(d.size));
      }
      out.copy(descriptor);
    }
  }
  out.view(file_.subspan(pos, centralStart_ - pos));

  const std::uint64_t centralStart = out.size();
  std::uint64_t count = 0;
  for (std::size_t idx = 0; idx < entries_.size(); ++idx) {
    if (removed.count(idx)) continue;
    ++count;
    const ZipEntry& e = entries_[idx];
    Bytes header(file_.begin() + static_cast<std::ptrdiff_t>(e.centralOffset),
                 file_.begin() + static_cast<std::ptrdiff_t>(e.centralOffset + e.centralLength));
    auto it = replaced.find(idx);
    if (it != replaced.end()) {
      put32(header, 16, it->second->crc);
      patchSize(header, 20, e.central64Compressed, it->second->compressed.size(), e.name);
      patchSize(header, 24, e.central64Size, it->second->size, e.name);
    }
    patchSize(header, 42, e.central64Offset, newOffset[idx], e.name);
    out.copy(header);
  }
  const std::uint64_t centralLength = out.size() - centralStart;

  ByteReader r(file_, "zip end");
  const std::size_t tailStart = zip64EndOffset_ ? zip64EndOffset_ : endOffset_;
  out.view(file_.subspan(centralEnd_, tailStart - centralEnd_));
  std::uint64_t zip64End = 0;
  if (zip64EndOffset_) {
    zip64End = out.size();
    Bytes rec(file_.begin() + static_cast<std::ptrdiff_t>(zip64EndOffset_),
              file_.begin() + static_cast<std::ptrdiff_t>(zip64LocatorOffset_));
    put64(rec, 24, count);
    put64(rec, 32, count);
    put64(rec, 40, centralLength);
    put64(rec, 48, centralStart);
    out.copy(rec);
    Bytes locator(file_.begin() + static_cast<std::ptrdiff_t>(zip64LocatorOffset_),
                  file_.begin() + static_cast<std::ptrdiff_t>(endOffset_));
    put64(locator, 8, zip64End);
    out.copy(locator);
  }
  Bytes end(file_.begin() + static_cast<std::ptrdiff_t>(endOffset_), file_.begin() + static_cast<std::ptrdiff_t>(endOffset_ + kEndFixed));
  auto field16 = [&](std::size_t at, std::uint64_t value) {
    if (r.u16(endOffset_ + at) == kFfff16 && zip64EndOffset_) return;
    if (value >= kFfff16) throw ZipError("the archive would need zip64 records it does not have");
    put16(end, at, static_cast<std::uint16_t>(value));
  };
  auto field32 = [&](std::size_t at, std::uint64_t value) {
    if (r.u32(endOffset_ + at) == kFfff32 && zip64EndOffset_) return;
    if (value >= kFfff32) throw ZipError("the archive would need zip64 records it does not have");
    put32(end, at, static_cast<std::uint32_t>(value));
  };
  field16(8, count);
  field16(10, count);
  field32(12, centralLength);
  field32(16, centralStart);
  out.copy(end);
  out.view(file_.subspan(endOffset_ + kEndFixed));
  return out;
}

}  // namespace workbook::xlsx
