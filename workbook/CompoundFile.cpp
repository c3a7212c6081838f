// Reading a compound file. The layout is described in CompoundFormat.h.
//
// Nothing read from the file is trusted before it is checked: every sector id is range-checked
// against the file, every chain is followed with a shared ownership map (so a cycle or two chains
// sharing a sector is found after at most one pass over the file), and every declared size is
// compared with what its chain can hold before anything is allocated. Hostile files therefore
// cost at most memory proportional to the file and time linear in it.
#include "workbook/CompoundFile.h"

#include <algorithm>
#include <memory>
#include <string>

#include "workbook/CompoundFormat.h"

namespace workbook {
namespace {

using namespace cfb;

[[noreturn]] void fail(const std::string& what) { throw FormatError("compound file: " + what); }

std::string hex(std::uint32_t v) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += kDigits[(v >> shift) & 0xF];
  return s;
}

// Upper-case mapping of one UTF-16 code unit for name comparison. Covers the scripts that occur
// in stream names (Latin, Greek, Cyrillic); other code units compare as they are.
char16_t upperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
    // Latin Extended-A pairs: upper at even positions below 0x138, at odd ones from 0x139 on.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
    return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b >> 5) == 6 && i + 1 < s.size()) {
      cp = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu), len = 2;
    } else if ((b >> 4) == 14 && i + 2 < s.size()) {
      cp = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu), len = 3;
    } else if ((b >> 3) == 30 && i + 3 < s.size()) {
      cp = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      len = 4;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

bool sameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperUnit(a[i]) != upperUnit(b[i])) return false;
  return true;
}

// The file seen as sectors. A last sector cut short still counts; reads from it are checked.
class SectorFile {
 public:
  SectorFile(ByteView file, std::size_t sectorSize)
      : file_(file), sectorSize_(sectorSize), count_((file.size() - sectorSize + sectorSize - 1) / sectorSize) {}

  std::size_t count() const { return count_; }

  // The whole of sector `id`, which must lie entirely within the file.
  ByteView sector(std::uint32_t id, const char* what) const { return partial(id, sectorSize_, what); }

  // The first `len` bytes of sector `id`; they must be in the file.
  ByteView partial(std::uint32_t id, std::size_t len, const char* what) const {
    if (id >= count_) fail(std::string(what) + ": sector id " + hex(id) + " out of range");
    std::size_t off = (static_cast<std::size_t>(id) + 1) * sectorSize_;
    if (off + len > file_.size()) fail(std::string(what) + ": sector " + hex(id) + " runs past the end of the file");
    return file_.subspan(off, len);
  }

 private:
  ByteView file_;
  std::size_t sectorSize_;
  std::size_t count_;
};

void claim(std::vector<bool>& owned, std::uint32_t id, const char* what) {
  if (id >= owned.size()) fail(std::string(what) + ": sector id " + hex(id) + " out of range");
  if (owned[id]) fail(std::string(what) + ": sector " + hex(id) + " is used twice (cycle or shared sector)");
  owned[id] = true;
}

// Follows a chain of `table` from `start` until ENDOFCHAIN, marking each link in `owned`.
std::vector<std::uint32_t> followChain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                       std::vector<bool>& owned, const char* what) {
  std::vector<std::uint32_t> chain;
  std::uint32_t id = start;
  while (id != kEndOfChain) {
    if (id >= table.size()) fail(std::string(what) + ": chain link " + hex(id) + " out of range");
    claim(owned, id, what);
    chain.push_back(id);
    id = table[id];
  }
  return chain;
}

std::vector<std::uint32_t> readIds(ByteView sector, std::size_t count) {
  ByteReader(sector, "compound file id table").slice(0, count * 4);  // the one bounds check
  std::vector<std::uint32_t> ids(count);
  const std::uint8_t* p = sector.data();
  for (std::size_t i = 0; i < count; ++i, p += 4)
    ids[i] = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
             (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return ids;
}

}  // namespace

CompoundFile CompoundFile::parse(ByteView file) { return parse(file, nullptr); }

CompoundFile CompoundFile::fromFile(Bytes file) {
  auto shared = std::make_shared<const Bytes>(std::move(file));
  return parse(*shared, shared);
}

CompoundFile CompoundFile::fromShared(ByteView file, std::shared_ptr<const void> owner) { return parse(file, std::move(owner)); }

CompoundFile CompoundFile::parse(ByteView file, std::shared_ptr<const void> owner) {
  const bool shared = owner != nullptr;
  if (file.size() < kHeaderSize || !std::equal(std::begin(kSignature), std::end(kSignature), file.begin()))
    throw NotCompoundFileError("compound file: no compound file signature");
  ByteReader h(file.first(kHeaderSize), "compound file header");

  CompoundFile cf;
  cf.majorVersion_ = h.u16(hdr::kMajorVersion);
  cf.minorVersion_ = h.u16(hdr::kMinorVersion);
  std::copy_n(file.begin() + hdr::kClsid, 16, cf.headerClsid_.begin());
  if (cf.majorVersion_ != 3 && cf.majorVersion_ != 4) fail("unsupported major version " + std::to_string(cf.majorVersion_));
  const std::uint16_t shift = h.u16(hdr::kSectorShift);
  if (shift != (cf.majorVersion_ == 3 ? 9 : 12)) fail("sector shift " + std::to_string(shift) + " does not fit version " + std::to_string(cf.majorVersion_));
  if (h.u16(hdr::kByteOrder) != 0xFFFE) fail("byte order mark is not FFFE");
  if (h.u16(hdr::kMiniSectorShift) != 6) fail("mini sector shift is not 6");
  if (h.u32(hdr::kMiniCutoff) != kMiniStreamCutoff) fail("mini stream cut-off is not 4096");

  const std::size_t sectorSize = sectorSizeFor(cf.majorVersion_);
  if (file.size() < sectorSize) fail("file shorter than its header sector");
  SectorFile sectors(file, sectorSize);
  std::vector<bool> owned(sectors.count(), false);  // one mark per sector, shared by every chain
  const std::size_t idsPerSector = sectorSize / 4;

  // FAT sector ids: 109 in the header, the rest in the DIFAT chain.
  const std::uint32_t fatCount = h.u32(hdr::kFatSectorCount);
  if (fatCount > sectors.count()) fail("header claims " + std::to_string(fatCount) + " FAT sectors, file has " + std::to_string(sectors.count()) + " sectors");
  std::vector<std::uint32_t> fatIds;
  for (std::size_t i = 0; i < std::min<std::size_t>(fatCount, kHeaderDifatCount); ++i) fatIds.push_back(h.u32(hdr::kDifat + 4 * i));
  std::uint32_t difat = h.u32(hdr::kFirstDifatSector);
  const std::uint32_t difatCount = h.u32(hdr::kDifatSectorCount);
  for (std::uint32_t n = 0; fatIds.size() < fatCount; ++n) {
    if (difat == kEndOfChain || difat == kFreeSect || n >= difatCount) fail("DIFAT chain ends before all " + std::to_string(fatCount) + " FAT sectors are listed");
    claim(owned, difat, "DIFAT");
    std::vector<std::uint32_t> ids = readIds(sectors.sector(difat, "DIFAT"), idsPerSector);
    for (std::size_t i = 0; i + 1 < idsPerSector && fatIds.size() < fatCount; ++i) fatIds.push_back(ids[i]);
    difat = ids[idsPerSector - 1];
  }

  std::vector<std::uint32_t> fat;
  fat.reserve(fatIds.size() * idsPerSector);
  for (std::uint32_t id : fatIds) {
    claim(owned, id, "FAT");
    std::vector<std::uint32_t> ids = readIds(sectors.sector(id, "FAT"), idsPerSector);
    fat.insert(fat.end(), ids.begin(), ids.end());
  }
  // Directory.
  std::vector<std::uint32_t> dirChain = followChain(h.u32(hdr::kFirstDirSector), fat, owned, "directory");
  if (dirChain.empty()) fail("empty directory");
  const std::size_t perSector = sectorSize / kEntrySize;
  const std::size_t entryCount = dirChain.size() * perSector;
  cf.entries_.resize(entryCount);
  cf.rawEntries_.resize(entryCount);
  cf.streams_.resize(entryCount);
  cf.inFile_.resize(entryCount);
  cf.owner_ = std::move(owner);
  if (shared) cf.file_ = file;
  cf.live_.assign(entryCount, false);
  for (std::size_t s = 0; s < dirChain.size(); ++s) {
    ByteView sec = sectors.sector(dirChain[s], "directory");
    for (std::size_t k = 0; k < perSector; ++k) {
      std::size_t idx = s * perSector + k;
      ByteView raw = sec.subspan(k * kEntrySize, kEntrySize);
      std::copy(raw.begin(), raw.end(), cf.rawEntries_[idx].begin());
      ByteReader e(raw, "directory entry " + std::to_string(idx));
      CompoundEntry& ce = cf.entries_[idx];
      ce.type = e.u8(ent::kType);
      ce.color = e.u8(ent::kColor);
      ce.left = e.u32(ent::kLeft);
      ce.right = e.u32(ent::kRight);
      ce.child = e.u32(ent::kChild);
      std::copy_n(raw.begin() + ent::kClsid, 16, ce.clsid.begin());
      ce.stateBits = e.u32(ent::kStateBits);
      ce.creationTime = e.u64(ent::kCreated);
      ce.modifiedTime = e.u64(ent::kModified);
      ce.startSector = e.u32(ent::kStart);
      ce.size = cf.majorVersion_ == 3 ? e.u32(ent::kSize) : e.u64(ent::kSize);
      std::size_t units = std::min<std::size_t>(e.u16(ent::kNameLength) / 2, kMaxNameUnits + 1);
      for (std::size_t u = 0; u < units; ++u) {
        char16_t c = e.u16(2 * u);
        if (c == 0) break;
        ce.name += c;
      }
    }
  }
  if (cf.entries_[0].type != kTypeRoot) fail("directory entry 0 is not the root storage");

  // Walk the tree without recursion; an entry reached twice means a cycle or a shared subtree.
  std::vector<bool> seen(entryCount, false);
  std::vector<std::uint32_t> pending{0};
  seen[0] = true;
  while (!pending.empty()) {
    std::uint32_t id = pending.back();
    pending.pop_back();
    const CompoundEntry& ce = cf.entries_[id];
    if (ce.type != kTypeRoot && ce.type != kTypeStorage && ce.type != kTypeStream)
      fail("directory entry " + std::to_string(id) + " in the tree has type " + std::to_string(ce.type));
    if (id != 0 && ce.type == kTypeRoot) fail("second root entry " + std::to_string(id));
    cf.live_[id] = true;
    std::uint32_t links[3] = {ce.left, ce.right, ce.child};
    if (id == 0) links[0] = links[1] = kNoStream;  // the root has no siblings
    if (ce.type == kTypeStream) links[2] = kNoStream;
    for (std::uint32_t link : links) {
      if (link == kNoStream) continue;
      if (link >= entryCount) fail("directory entry " + std::to_string(id) + " links to entry " + hex(link) + " beyond the directory");
      if (seen[link]) fail("directory entry " + std::to_string(link) + " is reached twice (cycle in the directory tree)");
      seen[link] = true;
      pending.push_back(link);
    }
  }

  // Mini stream (the root entry's stream) and mini FAT.
  CompoundEntry& root = cf.entries_[0];
  auto sizedChain = [&](std::uint32_t start, std::uint64_t size, const char* what) {
    std::vector<std::uint32_t> chain = followChain(start, fat, owned, what);
    if (size > static_cast<std::uint64_t>(chain.size()) * sectorSize)
      fail(std::string(what) + ": size " + std::to_string(size) + " exceeds its chain of " + std::to_string(chain.size()) + " sectors");
    return chain;
  };
  auto gather = [&](const std::vector<std::uint32_t>& chain, std::uint64_t size, const char* what) {
    Bytes data;
    data.reserve(size);
    for (std::uint32_t id : chain) {
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(sectorSize, size - data.size()));
      if (take == 0) break;
      ByteView part = sectors.partial(id, take, what);
      data.insert(data.end(), part.begin(), part.end());
    }
    return data;
  };
  Bytes miniStream;
  if (root.size > 0) miniStream = gather(sizedChain(root.startSector, root.size, "mini stream"), root.size, "mini stream");
  std::vector<std::uint32_t> miniFat;
  {
    // Some writers mark "no mini FAT" with FREESECT instead of ENDOFCHAIN.
    std::uint32_t first = h.u32(hdr::kFirstMiniFatSector);
    std::vector<std::uint32_t> chain =
        first == kFreeSect ? std::vector<std::uint32_t>{} : followChain(first, fat, owned, "mini FAT");
    for (std::uint32_t id : chain) {
      std::vector<std::uint32_t> ids = readIds(sectors.sector(id, "mini FAT"), idsPerSector);
      miniFat.insert(miniFat.end(), ids.begin(), ids.end());
    }
  }
  const std::size_t miniSectorCount = (miniStream.size() + kMiniSectorSize - 1) / kMiniSectorSize;
  std::vector<bool> miniOwned(std::min(miniFat.size(), miniSectorCount), false);

  for (std::size_t i = 1; i < entryCount; ++i) {
    const CompoundEntry& ce = cf.entries_[i];
    if (!cf.live_[i] || ce.type != kTypeStream || ce.size == 0) continue;
    std::string what = "stream " + std::to_string(i);
    if (ce.size >= kMiniStreamCutoff) {
      std::vector<std::uint32_t> chain = sizedChain(ce.startSector, ce.size, what.c_str());
      // Writers lay large streams out in consecutive sectors; such a stream is used where it lies.
      const std::size_t used = static_cast<std::size_t>((ce.size + sectorSize - 1) / sectorSize);
      const std::size_t offset = (static_cast<std::size_t>(chain[0]) + 1) * sectorSize;
      bool consecutive = shared && offset + ce.size <= file.size();
      for (std::size_t k = 1; consecutive && k < used; ++k) consecutive = chain[k] == chain[0] + k;
      if (consecutive)
        cf.inFile_[i] = InFile{offset, static_cast<std::size_t>(ce.size)};
      else
        cf.streams_[i] = gather(chain, ce.size, what.c_str());
      continue;
    }
    std::vector<std::uint32_t> chain = followChain(ce.startSector, miniFat, miniOwned, what.c_str());
    if (ce.size > chain.size() * kMiniSectorSize) fail(what + ": size " + std::to_string(ce.size) + " exceeds its mini chain");
    Bytes& data = cf.streams_[i];
    data.reserve(ce.size);
    for (std::uint32_t id : chain) {
      std::size_t take = std::min<std::size_t>(kMiniSectorSize, ce.size - data.size());
      if (take == 0) break;
      std::size_t off = static_cast<std::size_t>(id) * kMiniSectorSize;
      if (off + take > miniStream.size()) fail(what + ": mini sector " + hex(id) + " beyond the mini stream");
      data.insert(data.end(), miniStream.begin() + off, miniStream.begin() + off + take);
    }
  }
  return cf;
}

std::optional<std::size_t> CompoundFile::findRootStream(std::string_view name) const {
  const std::u16string wanted = utf8ToUtf16(name);
  // The root's children form one sibling tree under its child link; parse() proved it acyclic.
  std::vector<std::uint32_t> pending;
  if (!entries_.empty() && entries_[0].child != cfb::kNoStream) pending.push_back(entries_[0].child);
  while (!pending.empty()) {
    std::uint32_t id = pending.back();
    pending.pop_back();
    const CompoundEntry& ce = entries_[id];
    if (ce.type == cfb::kTypeStream && sameNameIgnoringCase(ce.name, wanted)) return id;
    if (ce.left != cfb::kNoStream) pending.push_back(ce.left);
    if (ce.right != cfb::kNoStream) pending.push_back(ce.right);
  }
  return std::nullopt;
}

const Bytes& CompoundFile::streamData(std::size_t entry) const {
  static const Bytes kEmpty;
  if (entry >= streams_.size()) return kEmpty;
  if (inFile_[entry] && streams_[entry].size() != inFile_[entry]->size) {
    ByteView v = streamView(entry);
    streams_[entry].assign(v.begin(), v.end());
  }
  return streams_[entry];
}

ByteView CompoundFile::streamView(std::size_t entry) const {
  if (entry >= streams_.size()) return {};
  if (const auto& in = inFile_[entry]) return file_.subspan(in->offset, in->size);
  return streams_[entry];
}

void CompoundFile::setStreamData(std::size_t entry, Bytes data) {
  if (entry >= entries_.size() || !live_[entry] || entries_[entry].type != cfb::kTypeStream)
    throw Error("compound file: entry " + std::to_string(entry) + " is no stream");
  if (majorVersion_ == 3 && data.size() > 0xFFFFFFFFull) throw Error("compound file: stream too large for version 3");
  entries_[entry].size = data.size();
  streams_[entry] = std::move(data);
  inFile_[entry].reset();
}

}  // namespace workbook
