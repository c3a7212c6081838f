#pragma once
// The shared string table (SST and its CONTINUE records) and its index EXTSST: reading the
// strings across record boundaries, finding one, appending new ones with correct splits.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/BiffRecord.h"

namespace workbook {

// Where a string starts: which piece (0 = the SST body, then each CONTINUE body) and the offset
// of its cch field within that piece's body.
struct SstPosition {
  std::uint32_t piece = 0;
  std::uint32_t offset = 0;
};

// Calls visit(index, position, text) for every string of the table, in order, and returns how
// many there are. `pieces` are the bodies of SST and of each CONTINUE after it. Rich-text runs and
// phonetic data are skipped; character data may change width at each CONTINUE (new flags byte).
// visit may return false to stop early. Throws FormatError when the data end inside a string.
// With decodeTexts false the strings are only walked (visit gets an empty text).
std::size_t forEachSharedString(const std::vector<ByteView>& pieces,
                                const std::function<bool(std::uint32_t, SstPosition, const std::u16string&)>& visit,
                                bool decodeTexts = true);

// Where each string of the table starts (so the count of strings), walked without decoding them.
std::vector<SstPosition> sharedStringPositions(const std::vector<ByteView>& pieces);

// The index of the first string of the table equal to `text`, compared without decoding the
// others. Throws FormatError as forEachSharedString does for the strings it walks.
std::optional<std::uint32_t> findSharedString(const std::vector<ByteView>& pieces, std::u16string_view text);

// UTF-8 <-> UTF-16 for the texts of cells. Invalid UTF-8 bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Appends one string to the tail of the table. `tail` holds the bodies from the table's last record
// on (at least one); the string goes into the last of them as far as it fits, the rest into new
// CONTINUE bodies pushed to `tail`. Header and first character never split; character data continue
// after a fresh flags byte. Strings whose code units all fit in one byte are stored compressed.
void appendSharedString(std::vector<Bytes>& tail, std::u16string_view text);

// The EXTSST body for the table: bucket size `dsst`, one entry per `dsst` strings giving the
// absolute stream offset of the bucket's first string (the SST record starting at `sstOffset`)
// and its offset within the record that holds it, counted from that record's header.
Bytes buildExtSst(const std::vector<ByteView>& pieces, std::uint16_t dsst, std::size_t sstOffset);
// The same from the strings' positions (sharedStringPositions()), without walking the table.
Bytes buildExtSst(const std::vector<ByteView>& pieces, const std::vector<SstPosition>& positions, std::uint16_t dsst,
                  std::size_t sstOffset);

// Strings per EXTSST bucket: the file's own value when it keeps the index within 128 buckets,
// else the smallest value (at least 8) that does.
std::uint16_t chooseExtSstBucketSize(std::size_t stringCount, std::optional<std::uint16_t> current);

}  // namespace workbook
