// Reading and writing compound files: round trips of files made by real programs, malformed
// files, and stream lookup by name.
#include <gtest/gtest.h>

#include "tests/cfb/Independent.h"
#include "workbook/CompoundFile.h"
#include "workbook/FileIo.h"

namespace workbook {
namespace {

using cfbtest::fixture;

// Every fixture that is a well-formed compound file.
const char* const kWellFormed[] = {
    "three_sheets_formats_docsummary.xls", "shared_and_array_formulas.xls", "mulrk_mulblank.xls",
    "sst_with_continue.xls", "chart_sheet_first.xls", "gnumeric_formats.xls", "xlwt_small.xls",
    "compound_v4.xls", "encrypted_password.xls", "biff5_book_stream.xls",
};

void expectSameTree(const CompoundFile& a, const CompoundFile& b) {
  ASSERT_EQ(a.majorVersion(), b.majorVersion());
  ASSERT_EQ(a.entries().size(), b.entries().size());
  for (std::size_t i = 0; i < a.entries().size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const CompoundEntry& x = a.entries()[i];
    const CompoundEntry& y = b.entries()[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.color, y.color);
    EXPECT_EQ(x.left, y.left);
    EXPECT_EQ(x.right, y.right);
    EXPECT_EQ(x.child, y.child);
    EXPECT_EQ(x.clsid, y.clsid);
    EXPECT_EQ(x.stateBits, y.stateBits);
    EXPECT_EQ(x.creationTime, y.creationTime);
    EXPECT_EQ(x.modifiedTime, y.modifiedTime);
    EXPECT_EQ(a.streamData(i), b.streamData(i));
  }
}

class WellFormedFixture : public testing::TestWithParam<const char*> {};

TEST_P(WellFormedFixture, SerializeKeepsTreeAndStreamsAndIndependentReadersAgree) {
  const std::string path = fixture(GetParam());
  const Bytes original = readWholeFile(path);
  const CompoundFile parsed = CompoundFile::parse(original);
  const Bytes written = parsed.serialize();
  const CompoundFile reparsed = CompoundFile::parse(written);
  expectSameTree(parsed, reparsed);
  EXPECT_EQ(written.size() % (parsed.majorVersion() == 4 ? 4096 : 512), 0u);
  EXPECT_EQ(reparsed.serialize(), written) << "writing is not a fixed point";

  if (!cfbtest::independentReaders()) GTEST_SKIP() << cfbtest::kNoIndependentReaders;
  // olefile sees the same streams with the same bytes in both files.
  const std::string copy = cfbtest::scratchFolder(std::string("roundtrip_") + GetParam()) + "/copy.xls";
  cfbtest::writeFile(copy, written);
  const auto before = cfbtest::oleStreams(path);
  ASSERT_FALSE(before.empty()) << "olefile rejects the fixture itself";
  EXPECT_EQ(cfbtest::oleStreams(copy), before);

  // xlrd reads the rewritten workbook exactly as the original (or fails on both: encrypted, v4).
  const cfbtest::CommandResult dumpBefore = cfbtest::xlsDump(path);
  const cfbtest::CommandResult dumpAfter = cfbtest::xlsDump(copy);
  const std::string name = GetParam();
  // xlrd 1.2 reads neither encrypted nor version 4 files, nor Gnumeric's BIFF5 names.
  if (name != "encrypted_password.xls" && name != "compound_v4.xls" && name != "biff5_book_stream.xls") {
    EXPECT_EQ(dumpBefore.status, 0) << "xlrd rejects the fixture";
  }
  EXPECT_EQ(dumpAfter.status, dumpBefore.status);
  EXPECT_EQ(dumpAfter.out, dumpBefore.out);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WellFormedFixture, testing::ValuesIn(kWellFormed),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           return name;
                         });

TEST(CompoundFileParse, VersionFourKeepsItsSectorSize) {
  const CompoundFile cf = CompoundFile::parse(readWholeFile(fixture("compound_v4.xls")));
  EXPECT_EQ(cf.majorVersion(), 4);
  const Bytes written = cf.serialize();
  EXPECT_EQ(written[0x1A], 4);
  EXPECT_EQ(written[0x1E], 12);
  if (!cfbtest::independentReaders()) GTEST_SKIP() << cfbtest::kNoIndependentReaders;
  EXPECT_EQ(cfbtest::oleStreams(fixture("compound_v4.xls")).at("version"), "4 4096");
}

struct Malformed {
  const char* file;
  bool notCompound;  // NotCompoundFileError rather than another FormatError
  const char* mentions;
};

TEST(CompoundFileParse, MalformedFilesEndInFormatErrors) {
  const Malformed cases[] = {
      {"empty.xls", true, "signature"},
      {"xlsx_renamed.xls", true, "signature"},
      {"truncated.xls", false, "out of range"},
      {"truncated_directory.xls", false, "past the end"},
      {"fat_cycle.xls", false, "used twice"},
      {"sector_out_of_range.xls", false, "out of range"},
      {"directory_cycle.xls", false, "reached twice"},
      {"huge_stream_size.xls", false, "exceeds"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = readWholeFile(fixture(c.file));
    try {
      CompoundFile::parse(bytes);
      ADD_FAILURE() << "parsed without error";
    } catch (const NotCompoundFileError& e) {
      EXPECT_TRUE(c.notCompound) << e.what();
    } catch (const FormatError& e) {
      EXPECT_FALSE(c.notCompound) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

// Header faults that no fixture shows, patched into a valid file.
TEST(CompoundFileParse, InconsistentHeadersAreRejected) {
  const Bytes good = readWholeFile(fixture("xlwt_small.xls"));
  struct Patch {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    int width;
  };
  const Patch patches[] = {
      {"major version 5", 0x1A, 5, 2},
      {"version 3 with 4096-byte sectors", 0x1E, 12, 2},
      {"mini cut-off changed", 0x38, 2048, 4},
      {"more FAT sectors than the file has", 0x2C, 100000, 4},
      {"directory start past the end", 0x30, 0x7FFFFFFF, 4},
      {"FAT sector that is the header itself", 0x4C, 0xFFFFFFFE, 4},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.what);
    Bytes bad = good;
    if (p.width == 2)
      ByteWriter::put16(bad, p.offset, static_cast<std::uint16_t>(p.value));
    else
      ByteWriter::put32(bad, p.offset, p.value);
    EXPECT_THROW(CompoundFile::parse(bad), FormatError);
  }
}

TEST(CompoundFileLookup, RootStreamsAreFoundWithoutRegardToCase) {
  const CompoundFile biff8 = CompoundFile::parse(readWholeFile(fixture("three_sheets_formats_docsummary.xls")));
  const auto workbook = biff8.findRootStream("Workbook");
  ASSERT_TRUE(workbook);
  EXPECT_EQ(biff8.findRootStream("WORKBOOK"), workbook);
  EXPECT_EQ(biff8.findRootStream("workBook"), workbook);
  EXPECT_EQ(biff8.entries()[*workbook].name, u"Workbook");
  EXPECT_TRUE(biff8.findRootStream("\x05summaryinformation"));
  EXPECT_FALSE(biff8.findRootStream("Book"));
  EXPECT_FALSE(biff8.findRootStream("Workbook2"));
  EXPECT_FALSE(biff8.findRootStream("Root Entry")) << "the root itself is no child stream";

  const CompoundFile biff5 = CompoundFile::parse(readWholeFile(fixture("biff5_book_stream.xls")));
  EXPECT_TRUE(biff5.findRootStream("BOOK"));
  EXPECT_FALSE(biff5.findRootStream("Workbook"));
}

TEST(CompoundFileLookup, NonAsciiNamesCompareUpperCased) {
  // Rename the Workbook entry to "Übersicht" (9 units) in the directory bytes of a real file.
  Bytes bytes = readWholeFile(fixture("xlwt_small.xls"));
  const CompoundFile cf = CompoundFile::parse(bytes);
  const std::size_t entry = *cf.findRootStream("Workbook");
  const std::size_t dirOffset = (static_cast<std::size_t>(ByteReader(bytes, "t").u32(0x30)) + 1) * 512 + entry * 128;
  const std::u16string name = u"\u00DCbersicht";
  for (std::size_t i = 0; i < 32; ++i) ByteWriter::put16(bytes, dirOffset + 2 * i, i < name.size() ? name[i] : 0);
  ByteWriter::put16(bytes, dirOffset + 0x40, static_cast<std::uint16_t>(2 * (name.size() + 1)));
  const CompoundFile renamed = CompoundFile::parse(bytes);
  EXPECT_EQ(renamed.findRootStream("\xC3\xBC" "BERSICHT"), entry);  // "üBERSICHT"
  EXPECT_FALSE(renamed.findRootStream("Ubersicht"));
}

TEST(CompoundFileStreams, OnlyStreamsCanBeReplaced) {
  CompoundFile cf = CompoundFile::parse(readWholeFile(fixture("xlwt_small.xls")));
  EXPECT_THROW(cf.setStreamData(0, Bytes{1, 2, 3}), Error);  // the root storage
  EXPECT_THROW(cf.setStreamData(cf.entries().size(), Bytes{}), Error);
  EXPECT_TRUE(cf.streamData(cf.entries().size() + 5).empty());
}

}  // namespace
}  // namespace workbook
