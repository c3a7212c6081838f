// Shared string table ([MS-XLS] 2.4.265 SST, 2.5.293 XLUnicodeRichExtendedString, 2.4.107 ExtSST,
// 2.5.167 ISSTInf).
//
// SST body (continued in CONTINUE records)
//   OFFSET SIZE MEANING
//   0      4    cstTotal: references to the table from cells of the workbook
//   4      4    cstUnique: strings in the table (files may declare a wrong count; we count)
//   8      ...  the strings, one after another
//
// XLUnicodeRichExtendedString
//   0      2    cch: characters (UTF-16 code units)
//   2      1    flags: 0x01 fHighByte (2 bytes a character, else 1), 0x04 fExtSt, 0x08 fRichSt
//   3      2    cRun, present when fRichSt: formatting runs
//   .      4    cbExtRst, present when fExtSt: bytes of phonetic data
//   .      cch  characters, 1 or 2 bytes each
//   .      4n   cRun formatting runs
//   .      cb   phonetic data
//
// Splitting across CONTINUE: when the character data cross into the next record, that record
// starts with a fresh flags byte whose bit 0 gives the width of the remaining characters (it may
// differ from the string's first part). Formatting runs and phonetic data continue without one.
// Writers keep the header and first character in one record; readers also meet files that split
// between header and characters, and then the next record starts with the flags byte as well.
//
// EXTSST body
//   0      2    dsst: strings per bucket
//   2      8n   ISSTInf: ib u32 (stream offset of the bucket's first string), cbOffset u16 (its
//               offset within the SST or CONTINUE record holding it, from the record header),
//               reserved u16
#include "workbook/Sst.h"

#include <algorithm>

namespace workbook {

namespace {

constexpr std::uint8_t kHighByte = 0x01;
constexpr std::uint8_t kExtSt = 0x04;
constexpr std::uint8_t kRichSt = 0x08;
constexpr std::size_t kSstHeader = 8;
constexpr std::size_t kMaxBuckets = 128;

// Reads through the pieces of a continued record as one sequence, except for character data.
class Cursor {
 public:
  Cursor(const std::vector<ByteView>& pieces, bool decode) : pieces_(pieces), decode_(decode) {}

  bool atEnd() {
    skipExhausted();
    return piece_ == pieces_.size();
  }
  SstPosition position() {
    skipExhausted();
    return {static_cast<std::uint32_t>(piece_), static_cast<std::uint32_t>(offset_)};
  }
  // Moves on within the current piece, which holds at least `n` more bytes.
  void advance(std::size_t n) { offset_ += n; }
  std::uint8_t u8() {
    skipExhausted();
    if (piece_ == pieces_.size()) throw FormatError("SST: string data end early");
    return pieces_[piece_][offset_++];
  }
  std::uint16_t u16() {
    // Both bytes in the current piece: the usual case, read at once.
    if (piece_ < pieces_.size() && pieces_[piece_].size() - offset_ >= 2) {
      const std::uint8_t* p = pieces_[piece_].data() + offset_;
      offset_ += 2;
      return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::uint32_t u32() {
    std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  void skip(std::size_t n) {
    while (n > 0) {
      skipExhausted();
      if (piece_ == pieces_.size()) throw FormatError("SST: string data end early");
      std::size_t k = std::min(n, pieces_[piece_].size() - offset_);
      offset_ += k;
      n -= k;
    }
  }
  // cch characters starting with width `high`; a record boundary inside brings a new flags byte.
  void chars(std::size_t cch, bool high, std::u16string& out) {
    if (!decode_) return skipChars(cch, high);
    forRuns(cch, high, [&](const std::uint8_t* p, std::size_t n, bool wide) {
      for (std::size_t i = 0; i < n; ++i)
        out.push_back(wide ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)) : static_cast<char16_t>(p[i]));
    });
  }
  void skipChars(std::size_t cch, bool high) {
    forRuns(cch, high, [](const std::uint8_t*, std::size_t, bool) {});
  }
  // Whether the cch characters equal `text`, which has cch code units; reads past them either way.
  bool charsEqual(std::size_t cch, bool high, std::u16string_view text) {
    bool equal = true;
    std::size_t k = 0;
    forRuns(cch, high, [&](const std::uint8_t* p, std::size_t n, bool wide) {
      for (std::size_t i = 0; equal && i < n; ++i) {
        char16_t ch = wide ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)) : static_cast<char16_t>(p[i]);
        equal = ch == text[k + i];
      }
      k += n;
    });
    return equal;
  }

 private:
  // Hands the character data to run(p, count, wide) in runs that lie within one piece.
  template <class Run>
  void forRuns(std::size_t cch, bool high, Run run) {
    while (cch > 0) {
      if (piece_ < pieces_.size() && offset_ == pieces_[piece_].size()) {
        ++piece_;
        offset_ = 0;
        skipExhausted();
        if (piece_ == pieces_.size()) throw FormatError("SST: characters end early");
        high = (pieces_[piece_][offset_++] & kHighByte) != 0;
        continue;
      }
      if (piece_ == pieces_.size()) throw FormatError("SST: characters end early");
      ByteView p = pieces_[piece_];
      std::size_t width = high ? 2 : 1;
      std::size_t fit = std::min(cch, (p.size() - offset_) / width);
      if (fit == 0) throw FormatError("SST: a character split across records");
      run(p.data() + offset_, fit, high);
      offset_ += fit * width;
      cch -= fit;
    }
  }

  void skipExhausted() {
    while (piece_ < pieces_.size() && offset_ == pieces_[piece_].size()) {
      ++piece_;
      offset_ = 0;
    }
  }
  const std::vector<ByteView>& pieces_;
  bool decode_;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;
};

}  // namespace

namespace {

bool equalChars(const std::uint8_t* p, std::size_t cch, bool high, std::u16string_view text) {
  if (high) {
    for (std::size_t i = 0; i < cch; ++i)
      if (static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)) != text[i]) return false;
    return true;
  }
  for (std::size_t i = 0; i < cch; ++i)
    if (p[i] != text[i]) return false;
  return true;
}

// Walks the strings of the table. A string that lies whole within one record (nearly all do) is
// handed to whole(index, position, chars, cch, high) with its character data in place; one that
// crosses into the next record to split(cursor, index, position, cch, high), which reads its
// character data through the cursor. Either returns false to stop after this string. Returns the
// number of strings walked.
template <class Whole, class Split>
std::size_t walkStrings(const std::vector<ByteView>& pieces, bool decode, Whole whole, Split split) {
  if (pieces.empty() || pieces[0].size() < kSstHeader) throw FormatError("SST: record too short");
  Cursor c(pieces, decode);
  c.skip(kSstHeader);
  std::size_t index = 0;
  bool go = true;
  while (go && !c.atEnd()) {
    // The strings that lie whole within the current record, read in place.
    const SstPosition start = c.position();
    const std::uint8_t* const base = pieces[start.piece].data();
    const std::size_t size = pieces[start.piece].size();
    std::size_t off = start.offset;
    while (size - off >= 3) {
      const std::uint8_t* const p = base + off;
      const std::size_t cch = static_cast<std::size_t>(p[0] | (p[1] << 8));
      const std::uint8_t flags = p[2];
      std::size_t head = 3, more = 0;
      if (flags & (kRichSt | kExtSt)) {
        const std::size_t full = 3 + ((flags & kRichSt) ? 2 : 0) + ((flags & kExtSt) ? 4 : 0);
        if (full > size - off) break;
        if (flags & kRichSt) more += 4 * static_cast<std::size_t>(p[3] | (p[4] << 8)), head += 2;
        if (flags & kExtSt)
          more += static_cast<std::size_t>(p[head]) | (static_cast<std::size_t>(p[head + 1]) << 8) |
                  (static_cast<std::size_t>(p[head + 2]) << 16) | (static_cast<std::size_t>(p[head + 3]) << 24),
              head += 4;
      }
      const bool high = (flags & kHighByte) != 0;
      const std::size_t total = head + (high ? 2 * cch : cch) + more;
      if (total > size - off) break;
      go = whole(static_cast<std::uint32_t>(index), SstPosition{start.piece, static_cast<std::uint32_t>(off)}, p + head, cch, high);
      off += total;
      ++index;
      if (!go) break;
    }
    c.advance(off - start.offset);
    if (!go || c.atEnd()) break;
    // A string that crosses into the next record (or whose header does), read through the cursor.
    const SstPosition at = c.position();
    std::uint16_t cch = c.u16();
    std::uint8_t flags = c.u8();
    std::uint16_t runs = (flags & kRichSt) ? c.u16() : 0;
    std::uint32_t ext = (flags & kExtSt) ? c.u32() : 0;
    go = split(c, static_cast<std::uint32_t>(index), at, cch, (flags & kHighByte) != 0);
    c.skip(std::size_t{runs} * 4);
    c.skip(ext);
    ++index;
  }
  return index;
}

}  // namespace

std::size_t forEachSharedString(const std::vector<ByteView>& pieces,
                                const std::function<bool(std::uint32_t, SstPosition, const std::u16string&)>& visit,
                                bool decodeTexts) {
  std::u16string text;  // reused: one allocation for the table, not one per string
  return walkStrings(
      pieces, decodeTexts,
      [&](std::uint32_t index, SstPosition at, const std::uint8_t* p, std::size_t cch, bool high) {
        text.clear();
        if (decodeTexts)
          for (std::size_t i = 0; i < cch; ++i)
            text.push_back(high ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)) : static_cast<char16_t>(p[i]));
        return visit(index, at, text);
      },
      [&](Cursor& c, std::uint32_t index, SstPosition at, std::size_t cch, bool high) {
        text.clear();
        c.chars(cch, high, text);
        return visit(index, at, text);
      });
}

std::vector<SstPosition> sharedStringPositions(const std::vector<ByteView>& pieces) {
  std::vector<SstPosition> positions;
  walkStrings(
      pieces, false,
      [&](std::uint32_t, SstPosition at, const std::uint8_t*, std::size_t, bool) {
        positions.push_back(at);
        return true;
      },
      [&](Cursor& c, std::uint32_t, SstPosition at, std::size_t cch, bool high) {
        c.skipChars(cch, high);
        positions.push_back(at);
        return true;
      });
  return positions;
}

std::optional<std::uint32_t> findSharedString(const std::vector<ByteView>& pieces, std::u16string_view text) {
  std::optional<std::uint32_t> found;
  walkStrings(
      pieces, false,
      [&](std::uint32_t index, SstPosition, const std::uint8_t* p, std::size_t cch, bool high) {
        if (cch == text.size() && equalChars(p, cch, high, text)) found = index;
        return !found;
      },
      [&](Cursor& c, std::uint32_t index, SstPosition, std::size_t cch, bool high) {
        if (cch != text.size())
          c.skipChars(cch, high);
        else if (c.charsEqual(cch, high, text))
          found = index;
        return !found;
      });
  return found;
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07;
    } else {
      len = 0;
    }
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      unsigned char cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cb & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) ok = false;
    if (!ok) {
      out.push_back(u'\uFFFD');
      i += 1;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

void appendSharedString(std::vector<Bytes>& tail, std::u16string_view text) {
  if (tail.empty()) tail.emplace_back();
  bool high = std::any_of(text.begin(), text.end(), [](char16_t ch) { return ch > 0xFF; });
  std::size_t width = high ? 2 : 1;
  std::uint8_t flags = high ? kHighByte : 0;
  std::size_t firstChar = text.empty() ? 0 : width;
  if (kMaxRecordData - tail.back().size() < 3 + firstChar) tail.emplace_back();
  {
    ByteWriter w(tail.back());
    w.u16(static_cast<std::uint16_t>(text.size()));
    w.u8(flags);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    std::size_t fit = (kMaxRecordData - tail.back().size()) / width;
    if (fit == 0) {
      tail.emplace_back();
      tail.back().push_back(flags);
      continue;
    }
    ByteWriter w(tail.back());
    for (std::size_t end = std::min(text.size(), done + fit); done < end; ++done) {
      if (high)
        w.u16(static_cast<std::uint16_t>(text[done]));
      else
        w.u8(static_cast<std::uint8_t>(text[done]));
    }
  }
}

Bytes buildExtSst(const std::vector<ByteView>& pieces, std::uint16_t dsst, std::size_t sstOffset) {
  return buildExtSst(pieces, sharedStringPositions(pieces), dsst, sstOffset);
}

Bytes buildExtSst(const std::vector<ByteView>& pieces, const std::vector<SstPosition>& positions, std::uint16_t dsst,
                  std::size_t sstOffset) {
  std::vector<std::size_t> recordStart(pieces.size());
  std::size_t pos = sstOffset;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    recordStart[k] = pos;
    pos += kRecordHeaderSize + pieces[k].size();
  }
  Bytes body;
  ByteWriter w(body);
  w.u16(dsst);
  for (std::size_t index = 0; index < positions.size(); index += dsst) {
    const SstPosition at = positions[index];
    if (at.piece >= pieces.size()) throw FormatError("SST: string position beyond the table");
    w.u32(static_cast<std::uint32_t>(recordStart[at.piece] + kRecordHeaderSize + at.offset));
    w.u16(static_cast<std::uint16_t>(kRecordHeaderSize + at.offset));
    w.u16(0);
  }
  return body;
}

std::uint16_t chooseExtSstBucketSize(std::size_t stringCount, std::optional<std::uint16_t> current) {
  auto buckets = [&](std::size_t dsst) { return (stringCount + dsst - 1) / dsst; };
  if (current && *current >= 8 && buckets(*current) <= kMaxBuckets) return *current;
  std::size_t dsst = std::max<std::size_t>(8, (stringCount + kMaxBuckets - 1) / kMaxBuckets);
  return static_cast<std::uint16_t>(std::min<std::size_t>(dsst, 0xFFFF));
}

}  // namespace workbook
