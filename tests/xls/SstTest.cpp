// The shared string table: reading strings across CONTINUE records, and appending with the
// split rules at the 8224-byte record limit.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/xls/BiffBuilder.h"
#include "workbook/Sst.h"
#include "workbook/XlsWorkbook.h"

using namespace xlstest;
using workbook::ByteView;
using workbook::CellValue;
using workbook::XlsWorkbook;

namespace {

std::vector<std::u16string> readAll(const std::vector<Bytes>& pieces) {
  std::vector<ByteView> views(pieces.begin(), pieces.end());
  std::vector<std::u16string> out;
  workbook::forEachSharedString(views, [&](std::uint32_t, workbook::SstPosition, const std::u16string& s) {
    out.push_back(s);
    return true;
  });
  return out;
}

TEST(SharedStrings, ReadsStringsSplitAcrossContinueRecords) {
  const Bytes counts{2, 0, 0, 0, 2, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;  // after the 8 count bytes in piece 0
    std::vector<std::u16string> want;
  };
  const std::vector<Case> cases = {
      {"characters continue after a flags byte", {{3, 0, 0, 'a', 'b'}, {0, 'c', 1, 0, 0, 'x'}}, {u"abc", u"x"}},
      {"width switches to two bytes mid-string", {{4, 0, 0, 'a', 'b'}, {1, 'c', 0, 0x16, 0x04, 1, 0, 0, 'y'}}, {u"abc\u0416", u"y"}},
      {"split between header and characters", {{3, 0, 0}, {0, 'a', 'b', 'c', 1, 0, 0, 'z'}}, {u"abc", u"z"}},
      {"rich runs and phonetic data continue raw",
       {{2, 0, 0x0C, 1, 0, 2, 0, 0, 0, 'h', 'i', 0, 0}, {0, 0, 9, 9, 1, 0, 0, 'q'}}, {u"hi", u"q"}},
      {"empty CONTINUE records in between", {{1, 0, 0, 'a'}, {}, {1, 0, 0, 'b'}}, {u"a", u"b"}},
      {"rich runs and phonetic data within one record", {{2, 0, 0x0C, 1, 0, 2, 0, 0, 0, 'h', 'i', 0, 0, 9, 9, 7, 7, 1, 0, 0, 'q'}}, {u"hi", u"q"}},
      {"two-byte characters within one record", {{2, 0, 1, 0x16, 0x04, 'b', 0, 1, 0, 0, 'w'}}, {u"\u0416b", u"w"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> pieces = c.pieces;
    pieces[0].insert(pieces[0].begin(), counts.begin(), counts.end());
    EXPECT_EQ(readAll(pieces), c.want);
    // Finding a string walks the same way, without decoding the others.
    const std::vector<ByteView> views(pieces.begin(), pieces.end());
    for (std::uint32_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(workbook::findSharedString(views, c.want[k]), k);
    EXPECT_EQ(workbook::findSharedString(views, u"absent"), std::nullopt);
    EXPECT_EQ(workbook::sharedStringPositions(views).size(), c.want.size());
  }
  std::vector<Bytes> cut = {{2, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 'a'}};
  EXPECT_THROW(readAll(cut), workbook::FormatError);
}

// A table whose SST record body ends `free` bytes short of the limit.
Book bookWithFullSst(std::size_t free) {
  Book b;
  for (int i = 0; i < 82; ++i) b.strings.push_back(std::string(97, static_cast<char>('A' + i % 26)));
  b.strings.push_back(std::string(13 - free, 'z'));
  b.sheets.push_back({"S", 0, 0x10, {labelSst(0, 0, 15, 0)}, {}, true, {}, {}});
  b.sheets.push_back({"T", 0, 0x10, {labelSst(1, 1, 15, 82)}, {}, true, {}, {}});
  return b;
}

TEST(SharedStrings, AppendsAtTheRecordLimitWithCorrectSplits) {
  const std::string latin(30, 'n');
  const std::string cyrillic = "Чип Überprüfung ✓ 0123456789";
  for (std::size_t free : {0u, 1u, 3u, 4u, 5u, 10u}) {
    for (const std::string& added : {latin, cyrillic}) {
      SCOPED_TRACE("free " + std::to_string(free) + ", " + added);
      Bytes input = build(bookWithFullSst(free));
      ASSERT_EQ(records(input)[21].sid, 0x00FC);  // BOF, 18 XFs, 2 BOUNDSHEETs, then SST
      ASSERT_EQ(records(input)[21].body.size(), 8224 - free);
      XlsWorkbook wb = XlsWorkbook::fromStream(input);
      wb.setCell(0, 2, 0, CellValue{CellValue::Kind::Text, 0, added, false});
      Bytes out = wb.toStream();
      EXPECT_EQ(checkOffsets(out), "");
      auto recs = records(out);
      ASSERT_EQ(recs[21].sid, 0x00FC);
      ASSERT_EQ(recs[22].sid, 0x003C);
      const Bytes& head = recs[21].body;
      const Bytes& cont = recs[22].body;
      EXPECT_LE(head.size(), 8224u);
      bool high = added == cyrillic;
      std::size_t firstChar = high ? 2 : 1;
      if (free < 3 + firstChar) {
        EXPECT_EQ(head.size(), 8224 - free) << "a string header must not be split from its first character";
        EXPECT_EQ(cont[0] | (cont[1] << 8), static_cast<int>(workbook::utf8ToUtf16(added).size()));
      } else {
        EXPECT_EQ(cont[0], high ? 1 : 0) << "continued characters start with a flags byte";
      }
      XlsWorkbook back = XlsWorkbook::fromStream(out);
      auto strings = back.sharedStrings();
      ASSERT_EQ(strings.size(), 84u);
      EXPECT_EQ(strings.back(), added);
      EXPECT_EQ(strings[82], std::string(13 - free, 'z'));
      EXPECT_EQ(back.cells(0).back().text, added);
      EXPECT_EQ(back.cells(1).back().text, std::string(13 - free, 'z'));
      // cstTotal counts one more reference, cstUnique the strings really there.
      EXPECT_EQ(head[0] | (head[1] << 8), 84);
      EXPECT_EQ(head[4] | (head[5] << 8), 84);
    }
  }
}

// The EXTSST index is rebuilt from where the strings start; a new string that opens a bucket is
// indexed where it went: after the last string of the SST record, or at the start of a new
// CONTINUE when its header no longer fits there.
TEST(SharedStrings, AppendedStringOpeningABucketIsIndexedWhereItWent) {
  for (std::size_t free : {0u, 10u}) {
    SCOPED_TRACE("free " + std::to_string(free));
    Book b;
    for (int i = 0; i < 87; ++i) b.strings.push_back(std::string(91, static_cast<char>('a' + i % 26)));
    b.strings.push_back(std::string(35 - free, 'z'));  // 88 strings: the next one opens bucket 11
    b.sheets.push_back({"S", 0, 0x10, {labelSst(0, 0, 15, 0)}, {}, true, {}, {}});
    const Bytes input = build(b);
    const auto in = records(input);
    const auto sst = std::find_if(in.begin(), in.end(), [](const Rec& r) { return r.sid == 0x00FC; });
    ASSERT_NE(sst, in.end());
    ASSERT_EQ(sst->body.size(), 8224 - free);
    ASSERT_EQ((sst + 1)->sid, 0x00FF);  // no CONTINUE yet
    XlsWorkbook wb = XlsWorkbook::fromStream(input);
    wb.setCell(0, 3, 0, CellValue{CellValue::Kind::Text, 0, "appended", false});
    const Bytes out = wb.toStream();
    EXPECT_EQ(checkOffsets(out), "");
    const auto recs = records(out);
    const auto cont = std::find_if(recs.begin(), recs.end(), [](const Rec& r) { return r.sid == 0x003C; });
    ASSERT_NE(cont, recs.end());
    EXPECT_EQ(cont->body[0], free == 0 ? 8 : 0) << (free == 0 ? "the header opens the CONTINUE" : "characters continue");
    EXPECT_EQ(XlsWorkbook::fromStream(out).sharedStrings().back(), "appended");
  }
}

TEST(SharedStrings, ReusesAnIdenticalEntryAndCountsReferences) {
  Book b;
  b.strings = {"alpha", "beta"};
  b.sheets.push_back({"S", 0, 0x10, {labelSst(0, 0, 15, 0), labelSst(0, 1, 15, 1)}, {}, true, {}, {}});
  Bytes input = build(b);
  XlsWorkbook wb = XlsWorkbook::fromStream(input);
  wb.setCell(0, 1, 0, CellValue{CellValue::Kind::Text, 0, "beta", false});   // reuse: +1 reference
  wb.setCell(0, 0, 1, CellValue{CellValue::Kind::Number, 3, {}, false});     // a text goes: -1
  Bytes out = wb.toStream();
  EXPECT_EQ(checkOffsets(out), "");
  auto recs = records(out);
  auto sst = std::find_if(recs.begin(), recs.end(), [](const Rec& r) { return r.sid == 0x00FC; });
  EXPECT_EQ(sst->body.size(), records(input)[std::distance(recs.begin(), sst)].body.size());
  EXPECT_EQ(sst->body[0], 2);  // total
  EXPECT_EQ(sst->body[4], 2);  // unique
  XlsWorkbook back = XlsWorkbook::fromStream(out);
  auto cells = back.cells(0);
  auto moved = std::find_if(cells.begin(), cells.end(), [](const workbook::CellInfo& c) { return c.row == 1; });
  ASSERT_NE(moved, cells.end());
  EXPECT_EQ(moved->text, "beta");
}

TEST(SharedStrings, WorkbookWithoutTableGetsOne) {
  Book b;
  b.withSst = false;
  b.sheets.push_back({"S", 0, 0x10, {rk(0, 0, 15, 1)}, {}, true, {}, {}});
  XlsWorkbook wb = XlsWorkbook::fromStream(build(b));
  wb.setCell(0, 0, 1, CellValue{CellValue::Kind::Text, 0, "UID 01 02", false});
  Bytes out = wb.toStream();
  EXPECT_EQ(checkOffsets(out), "");
  EXPECT_EQ(XlsWorkbook::fromStream(out).cells(0).back().text, "UID 01 02");
}

}  // namespace
