#pragma once
// The zip container of an .xlsx workbook, read in place from the file's bytes and written back as
// pieces: every entry that is not replaced keeps its local record (header, compressed data, data
// descriptor) byte for byte and its place in the file; only the central directory and the end
// records are written anew with the offsets that moved. Deflate is zlib's; the container layer is
// ours, so that copied entries need neither decompressing nor recompressing and the result goes
// straight into the atomic save.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/Bytes.h"
#include "workbook/Errors.h"
#include "workbook/PieceList.h"

namespace workbook::xlsx {

// A broken or hostile archive; what() is the reason without the file's name.
class ZipError : public FormatError {
 public:
  using FormatError::FormatError;
};

struct ZipEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated; others are copied but not read
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t localOffset = 0;
  // Where its pieces lie in the file.
  std::size_t centralOffset = 0, centralLength = 0;  // the central directory header
  std::size_t localHeaderLength = 0;                 // 30 + name + extra
  std::size_t dataOffset = 0;                        // first byte of the compressed data
  std::size_t recordEnd = 0;                         // after the data and its descriptor
  std::size_t descriptorLength = 0;                  // 0: none
  // Offsets, inside the central header, of its zip64 extra's fields (0: not there).
  std::size_t central64Size = 0, central64Compressed = 0, central64Offset = 0;
  // The same inside the local header.
  std::size_t local64Size = 0, local64Compressed = 0;
};

// An entry's new content, deflated (or stored) by deflateEntry.
struct NewEntryData {
  Bytes compressed;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

class ZipArchive {
 public:
  // The archive in `file`, which must outlive it. Checks the whole structure: end records, every
  // central header against its local header, names (no duplicates, no "..", "\" or absolute
  // names), records inside the file and not overlapping, no encrypted entries. ZipError otherwise.
  explicit ZipArchive(ByteView file);

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The entry of that name (zip names compare ASCII case-insensitively, as part names do).
  std::optional<std::size_t> find(std::string_view name) const;

  // The entry's uncompressed bytes, checked against its size and CRC. An entry larger than
  // `limit`, or declaring more than deflate can unpack from its compressed size, fails before
  // anything is unpacked. ZipError.
  Bytes read(std::size_t index, std::uint64_t limit) const;
  // Unpacks the entry through a small buffer and checks its size and CRC (entries with a method
  // other than stored or deflated are not checked). ZipError.
  void verify(std::size_t index) const;

  // Deflates (method 8) or stores (method 0) `content` as the new data of an entry with that method.
  static NewEntryData deflateEntry(const std::vector<ByteView>& content, std::uint16_t method);

  // The archive with the given entries' data replaced and the removed ones left out; everything
  // else is a view of the file as read. `replaced` must outlive the list. ZipError when the result
  // would need zip64 fields the entry does not have.
  PieceList write(const std::map<std::size_t, const NewEntryData*>& replaced,
                  const std::set<std::size_t>& removed) const;

 private:
  void readEnd();
  void readCentral(std::size_t count, std::uint64_t offset, std::uint64_t length);
  void readLocal(ZipEntry& e);
  void checkNames() const;

  ByteView file_;
  std::vector<ZipEntry> entries_;    // central directory order
  std::vector<std::size_t> byFile_;  // indices in order of their local records
  std::size_t centralStart_ = 0, centralEnd_ = 0;
  std::size_t zip64EndOffset_ = 0;  // 0: none (it is never at 0)
  std::size_t zip64LocatorOffset_ = 0;
  std::size_t endOffset_ = 0;  // the end of central directory record
};

}  // namespace workbook::xlsx
