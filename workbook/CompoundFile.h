#pragma once
// The OLE2 compound file (structured storage) container of an .xls workbook: read every stream
// into memory, replace one, write the whole container anew with the same directory tree.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/Bytes.h"
#include "workbook/Errors.h"
#include "workbook/PieceList.h"

namespace workbook {

// The bytes are no compound file at all: no signature, or shorter than a header.
class NotCompoundFileError : public FormatError {
 public:
  using FormatError::FormatError;
};

// One 128-byte directory entry as read; only what the writer recomputes (start sector, size)
// is not kept verbatim.
struct CompoundEntry {
  std::u16string name;           // up to 31 UTF-16 code units
  std::uint8_t type = 0;         // 0 unused, 1 storage, 2 stream, 5 root storage
  std::uint8_t color = 0;        // 0 red, 1 black
  std::uint32_t left = 0;        // sibling ids, 0xFFFFFFFF when none
  std::uint32_t right = 0;
  std::uint32_t child = 0;
  std::array<std::uint8_t, 16> clsid{};
  std::uint32_t stateBits = 0;
  std::uint64_t creationTime = 0;  // FILETIME
  std::uint64_t modifiedTime = 0;
  std::uint32_t startSector = 0;  // as read (diagnostics); recomputed on write
  std::uint64_t size = 0;         // as read; recomputed on write
};

// A parsed compound file. Streams are held by directory entry index.
class CompoundFile {
 public:
  // Reads a whole compound file. Throws NotCompoundFileError when the bytes carry no compound
  // file signature (or are shorter than its header), FormatError naming the place otherwise.
  // Every chain is checked (range, cycles, sharing, size) before it is followed.
  static CompoundFile parse(ByteView file);
  // The same, taking the file's bytes: large streams whose sectors follow each other (as writers
  // lay them out) are not copied but used where they lie in the file, which the object keeps.
  static CompoundFile fromFile(Bytes file);
  // The same over bytes that `owner` keeps alive and unchanged (a mapped file, say); the object
  // shares `owner`.
  static CompoundFile fromShared(ByteView file, std::shared_ptr<const void> owner);

  // Entry index of a stream that is a direct child of the root storage, its name compared
  // without regard to case (upper-case mapping of UTF-16 code units, as Windows compares).
  std::optional<std::size_t> findRootStream(std::string_view name) const;

  // The bytes of a stream entry (empty for storages and unused entries). A stream used in place
  // (fromFile) is copied out on the first call; streamView() does without the copy.
  const Bytes& streamData(std::size_t entry) const;
  // The same bytes as a view, valid while the object lives and the entry is not replaced.
  ByteView streamView(std::size_t entry) const;

  // Replaces the bytes of a stream entry; any size, on either side of the 4096-byte mini cut-off.
  // Throws Error when the entry is no stream.
  void setStreamData(std::size_t entry, Bytes data);

  // The whole container laid out anew: same major version and sector size, same directory
  // entries (names, CLSIDs, state bits, times, colours, tree links), every stream byte for byte.
  Bytes serialize() const;
  // The same as pieces (see PieceList), with the stream of `entry` replaced by `stream`, which
  // must outlive the result like this object. Nothing is copied but the container's own
  // structures and streams of the mini stream.
  PieceList serializeReplacing(std::size_t entry, const PieceList& stream) const;

  std::uint16_t majorVersion() const { return majorVersion_; }
  const std::vector<CompoundEntry>& entries() const { return entries_; }

 private:
  static CompoundFile parse(ByteView file, std::shared_ptr<const void> owner);
  // Lays the container out into `out`; `replaced`/`stream` stand in for one entry's bytes.
  void layOut(PieceList& out, std::size_t replaced, const PieceList* stream) const;

  struct InFile {
    std::size_t offset = 0;
    std::size_t size = 0;
  };

  std::uint16_t majorVersion_ = 3;
  std::uint16_t minorVersion_ = 0x3E;
  std::array<std::uint8_t, 16> headerClsid_{};
  std::vector<CompoundEntry> entries_;
  std::shared_ptr<const void> owner_;  // keeps file_ alive (fromFile(), fromShared()), shared by copies
  ByteView file_;
  mutable std::vector<Bytes> streams_;  // parallel to entries_; filled on demand for inFile_ streams
  std::vector<std::optional<InFile>> inFile_;  // parallel to entries_: streams used where they lie
  std::vector<std::array<std::uint8_t, 128>> rawEntries_;  // as read, parallel to entries_
  std::vector<bool> live_;  // reached from the root through the tree links
};

}  // namespace workbook
