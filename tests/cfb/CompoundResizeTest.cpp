// Replacing the Workbook stream with a larger or smaller one: across the 4096-byte mini cut-off in
// both directions and across the 109-FAT-sector (DIFAT) boundary in both directions, each result
// read back by olefile.
#include <gtest/gtest.h>

#include "tests/cfb/Independent.h"
#include "workbook/CompoundFile.h"
#include "workbook/FileIo.h"

namespace workbook {
namespace {

// A stream of `size` bytes that differs from every other stream.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 9));
  return b;
}

std::uint32_t headerU32(const Bytes& file, std::size_t offset) { return ByteReader(file, "header").u32(offset); }

// Replaces the Workbook stream, writes the file, and checks with our reader and with olefile that
// the new stream is there and every other stream is unchanged.
Bytes replaceAndCheck(const std::string& source, std::size_t newSize, const std::string& label) {
  SCOPED_TRACE(label);
  CompoundFile cf = CompoundFile::parse(readWholeFile(source));
  const std::size_t wb = *cf.findRootStream("Workbook");
  const Bytes replacement = pattern(newSize, static_cast<std::uint8_t>(newSize));
  cf.setStreamData(wb, replacement);
  const Bytes written = cf.serialize();

  const CompoundFile back = CompoundFile::parse(written);
  EXPECT_EQ(back.streamData(wb), replacement);
  for (std::size_t i = 0; i < cf.entries().size(); ++i) {
    if (i == wb) continue;
    EXPECT_EQ(back.streamData(i), cf.streamData(i)) << "entry " << i;
  }

  const std::string path = cfbtest::scratchFolder("resize_" + label) + "/out.xls";
  cfbtest::writeFile(path, written);
  if (!cfbtest::independentReaders()) return written;  // our own reader only, above
  auto expected = cfbtest::oleStreams(source);
  EXPECT_FALSE(expected.empty());
  expected["Workbook"] = cfbtest::oleLine(replacement);
  EXPECT_EQ(cfbtest::oleStreams(path), expected);
  return written;
}

TEST(CompoundResize, WorkbookStreamCrossesTheMiniCutOffBothWays) {
  struct Case {
    const char* source;  // Workbook size in the source
    std::size_t size;
    const char* label;
  };
  const Case cases[] = {
      {"three_sheets_formats_docsummary.xls", 4096, "mini_to_regular_at_cutoff"},   // 3485 bytes
      {"three_sheets_formats_docsummary.xls", 100000, "mini_to_regular_large"},
      {"three_sheets_formats_docsummary.xls", 4095, "mini_grows_within_mini"},
      {"three_sheets_formats_docsummary.xls", 0, "mini_to_empty"},
      {"xlwt_small.xls", 4095, "regular_to_mini_below_cutoff"},                     // 4096 bytes
      {"xlwt_small.xls", 65, "regular_to_mini_small"},
      {"sst_with_continue.xls", 5000, "regular_shrinks"},
      {"compound_v4.xls", 20000, "v4_mini_to_regular"},
  };
  for (const Case& c : cases) replaceAndCheck(cfbtest::fixture(c.source), c.size, c.label);
}

TEST(CompoundResize, ReplacementInsideTheMiniStreamKeepsItsNeighbours) {
  // The Workbook stream sits between other mini streams; growing it by one mini sector must not
  // overwrite the next one (olefile compares all of them in replaceAndCheck).
  const Bytes out = replaceAndCheck(cfbtest::fixture("shared_and_array_formulas.xls"), 3000, "mini_neighbours");
  EXPECT_EQ(headerU32(out, 0x48), 0u) << "no DIFAT in a small file";
}

TEST(CompoundResize, DifatAppearsAndDisappearsAtSevenMegabytes) {
  const std::string large = cfbtest::largeWorkbook();  // > 109 FAT sectors, written by xlwt
  if (large.empty()) GTEST_SKIP() << "no workbook over 7 MB was made for this run";
  const CompoundFile parsed = CompoundFile::parse(readWholeFile(large));
  const std::size_t wb = *parsed.findRootStream("Workbook");
  ASSERT_GT(parsed.streamData(wb).size(), 7'200'000u);

  const Bytes grown = replaceAndCheck(large, parsed.streamData(wb).size() + 2'000'000, "difat_grows");
  EXPECT_GE(headerU32(grown, 0x48), 1u) << "DIFAT sectors";
  EXPECT_GT(headerU32(grown, 0x2C), 109u) << "FAT sectors";

  // 109 FAT sectors of 128 ids describe 13952 sectors; a stream just below needs no DIFAT, one
  // just above does.
  const Bytes below = replaceAndCheck(large, 13900 * 512 - 200'000, "difat_not_needed");
  EXPECT_EQ(headerU32(below, 0x48), 0u);
  EXPECT_LE(headerU32(below, 0x2C), 109u);
  const Bytes above = replaceAndCheck(large, 13952 * 512, "difat_just_needed");
  EXPECT_EQ(headerU32(above, 0x48), 1u);
  EXPECT_EQ(headerU32(above, 0x2C), 110u);

  // Past 109 + 127 FAT sectors the DIFAT is a chain of two sectors.
  const Bytes twoDifat = replaceAndCheck(large, 250 * 128 * 512, "difat_chain");
  EXPECT_EQ(headerU32(twoDifat, 0x48), 2u);
}

}  // namespace
}  // namespace workbook
