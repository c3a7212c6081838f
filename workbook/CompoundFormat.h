#pragma once
// Layout of an OLE2 compound file (MS-CFB), shared by the reader (CompoundFile.cpp) and the
// writer (CompoundFileWriter.cpp). All values little-endian.
//
// HEADER (first 512 bytes; in version 4 the rest of the first 4096-byte sector is zero)
//   OFFSET  SIZE  MEANING
//   0x000   8     signature D0 CF 11 E0 A1 B1 1A E1
//   0x008   16    header CLSID, zero
//   0x018   2     minor version (0x003E; 0x003B from some writers)
//   0x01A   2     major version: 3 (512-byte sectors) or 4 (4096-byte sectors)
//   0x01C   2     byte order mark FFFE
//   0x01E   2     sector shift: 9 in version 3, 12 in version 4
//   0x020   2     mini sector shift: 6 (64-byte mini sectors)
//   0x022   6     reserved, zero
//   0x028   4     number of directory sectors (zero in version 3)
//   0x02C   4     number of FAT sectors
//   0x030   4     first directory sector
//   0x034   4     transaction signature (zero)
//   0x038   4     mini stream cut-off: 4096; smaller streams live in the mini stream
//   0x03C   4     first mini FAT sector (ENDOFCHAIN when none)
//   0x040   4     number of mini FAT sectors
//   0x044   4     first DIFAT sector (ENDOFCHAIN when none)
//   0x048   4     number of DIFAT sectors
//   0x04C   436   DIFAT: the first 109 FAT sector ids, FREESECT when unused
//
// SECTORS: sector n starts at file offset (n + 1) * sector size.
//   FAT sector:   sector size / 4 ids; entry n is the sector after n in its chain, or one of
//                 FREESECT, ENDOFCHAIN, FATSECT (a FAT sector), DIFSECT (a DIFAT sector).
//   DIFAT sector: sector size / 4 - 1 further FAT sector ids, then the next DIFAT sector id.
//   mini FAT:     a regular chain of ids over 64-byte mini sectors; mini sector n lies at
//                 offset n * 64 of the mini stream, which is the root entry's stream.
//
// DIRECTORY ENTRY (128 bytes; the directory is a regular chain of such entries, entry 0 is root)
//   OFFSET  SIZE  MEANING
//   0x00    64    name, UTF-16, NUL-terminated, at most 31 code units
//   0x40    2     name length in bytes including the NUL (0 for unused entries)
//   0x42    1     type: 0 unused, 1 storage, 2 stream, 5 root storage
//   0x43    1     colour in the red-black sibling tree: 0 red, 1 black
//   0x44    4     left sibling id (NOSTREAM when none)
//   0x48    4     right sibling id
//   0x4C    4     child id: root of the tree of this storage's children
//   0x50    16    CLSID
//   0x60    4     state bits
//   0x64    8     creation time (FILETIME)
//   0x6C    8     modification time (FILETIME)
//   0x74    4     start sector: regular chain, or mini chain when size < cut-off; for the root
//                 entry the start of the mini stream
//   0x78    8     stream size in bytes (version 3: only the low 32 bits count)
//
// Siblings are ordered by name length, then by upper-cased UTF-16 code units; the writer keeps
// the tree links as read, so the order is whatever the original writer made.
#include <cstddef>
#include <cstdint>

namespace workbook::cfb {

inline constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::size_t kHeaderDifatCount = 109;
inline constexpr std::size_t kEntrySize = 128;
inline constexpr std::size_t kMiniSectorSize = 64;
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;
inline constexpr std::size_t kMaxNameUnits = 31;

inline constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

inline constexpr std::uint8_t kTypeUnused = 0;
inline constexpr std::uint8_t kTypeStorage = 1;
inline constexpr std::uint8_t kTypeStream = 2;
inline constexpr std::uint8_t kTypeRoot = 5;

namespace hdr {
inline constexpr std::size_t kClsid = 0x08;
inline constexpr std::size_t kMinorVersion = 0x18;
inline constexpr std::size_t kMajorVersion = 0x1A;
inline constexpr std::size_t kByteOrder = 0x1C;
inline constexpr std::size_t kSectorShift = 0x1E;
inline constexpr std::size_t kMiniSectorShift = 0x20;
inline constexpr std::size_t kDirSectorCount = 0x28;
inline constexpr std::size_t kFatSectorCount = 0x2C;
inline constexpr std::size_t kFirstDirSector = 0x30;
inline constexpr std::size_t kMiniCutoff = 0x38;
inline constexpr std::size_t kFirstMiniFatSector = 0x3C;
inline constexpr std::size_t kMiniFatSectorCount = 0x40;
inline constexpr std::size_t kFirstDifatSector = 0x44;
inline constexpr std::size_t kDifatSectorCount = 0x48;
inline constexpr std::size_t kDifat = 0x4C;
}  // namespace hdr

namespace ent {
inline constexpr std::size_t kNameLength = 0x40;
inline constexpr std::size_t kType = 0x42;
inline constexpr std::size_t kColor = 0x43;
inline constexpr std::size_t kLeft = 0x44;
inline constexpr std::size_t kRight = 0x48;
inline constexpr std::size_t kChild = 0x4C;
inline constexpr std::size_t kClsid = 0x50;
inline constexpr std::size_t kStateBits = 0x60;
inline constexpr std::size_t kCreated = 0x64;
inline constexpr std::size_t kModified = 0x6C;
inline constexpr std::size_t kStart = 0x74;
inline constexpr std::size_t kSize = 0x78;
}  // namespace ent

inline std::size_t sectorSizeFor(std::uint16_t majorVersion) { return majorVersion == 4 ? 4096 : 512; }

}  // namespace workbook::cfb
