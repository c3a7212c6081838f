// Looking a chip number up in the chip column of a list's first sheet (.xls and .xlsx): which
// cells count as the number, where the next free row is, that the cache follows the file, and
// that entries into the next free row from processes running at the same time each get a row of
// their own and none is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestPlatform.h"
#include "tests/list/ListWorkbooks.h"
#include "workbook/ListLookup.h"
#include "workbook/XlsFile.h"

namespace {

namespace fs = std::filesystem;
using workbook::Bytes;

using listtest::utf8;
using listtest::writeXls;
using listtest::writeXlsx;

// Row 2 is a text cell in the .xls sheet and a formula's text result in the .xlsx one: a
// formula's result is no value of the list.
struct Format {
  const char* name;
  std::string (*write)(const fs::path&);
  std::vector<int> rowsOfTheChip;
};

class ListCells : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override { folder_ = testsupport::freshTempFolder("chipreg-list-"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
};

TEST_P(ListCells, NumberCellsAndTextsOfItsDigitsCountNothingElse) {
  const std::string path = GetParam().write(folder_);
  workbook::ListLookup lookup;
  const auto index = lookup.index(path, 2);
  const struct {
    std::uint64_t number;
    std::vector<int> rows;
  } cases[] = {
      {3283263748u, GetParam().rowsOfTheChip},
      {42, {}},    // a formula's result, and a number in another column
      {43, {}},    // 42.5 is no whole number
      {1, {}},
      {328326374, {}},  // a prefix of the digits
  };
  for (const auto& c : cases) EXPECT_EQ(index->rowsOf(c.number), c.rows) << c.number;
  // Row 8 holds only a format: the column ends at the 42.5 in row 7.
  EXPECT_EQ(index->nextFreeRow(), 8);
  EXPECT_EQ(lookup.index(path, 1)->nextFreeRow(), 10);
  EXPECT_EQ(lookup.index(path, 5)->nextFreeRow(), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, ListCells,
                         ::testing::Values(Format{"xls", writeXls, {1, 2, 3}}, Format{"xlsx", writeXlsx, {1, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

class ListFile : public ListCells {};

// The cache answers an unchanged file without reading it and reads it again once an entry has
// replaced it; a file that is no workbook fails with the engine's text, and so does a missing one.
TEST_F(ListFile, CacheFollowsTheFile) {
  const std::string path = writeXls(folder_);
  workbook::ListLookup lookup;
  const auto first = lookup.index(path, 2);
  EXPECT_EQ(lookup.index(path, 2), first) << "an unchanged file is not read again";
  EXPECT_TRUE(lookup.index(path, 2)->rowsOf(4000000001u).empty());

  workbook::TXLSAdapter adapter;
  workbook::TXLSFile xls(&adapter, true);
  xls.Connect();
  xls.OpenFile(path);
  xls.SetCellString(first->nextFreeRow(), 2, "4000000001");
  xls.Save(true, path);
  const auto second = lookup.index(path, 2);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->rowsOf(4000000001u), std::vector<int>{8});
  EXPECT_EQ(second->nextFreeRow(), 9);

  const fs::path notWorkbook = folder_ / "text.xls";
  std::ofstream(notWorkbook) << "no workbook";
  EXPECT_THROW(lookup.index(utf8(notWorkbook), 2), workbook::Error);
  EXPECT_THROW(lookup.index(utf8(folder_ / "missing.xls"), 2), workbook::Error);
}

// A workbook read for a look-up cannot be saved: only an entry under the lock writes.
TEST_F(ListFile, ReadForLookingOnlyIsNeverSaved) {
  const std::string path = writeXls(folder_);
  workbook::TXLSAdapter adapter;
  workbook::TXLSFile xls(&adapter, true);
  xls.Connect();
  xls.ReadFile(path);
  xls.SetCellString(20, 2, "1");
  EXPECT_THROW(xls.Save(true, path), workbook::Error);
  EXPECT_TRUE(workbook::ListLookup().index(path, 2)->rowsOf(1).empty());
}

// chipreg-xls find prints the rows and exits 1 when there are none; enter --next-row prints the
// row it wrote.
TEST_F(ListFile, ToolFindsAndEntersIntoTheNextFreeRow) {
  const std::string path = writeXlsx(folder_);
  testsupport::ProgramResult found = testsupport::runProgram({CHIPREG_XLS_TOOL, "find", path, "2", "3283263748"}, false);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.output, "1\n3\n");  // row 2 is a formula
  EXPECT_EQ(testsupport::runProgram({CHIPREG_XLS_TOOL, "find", path, "2", "77"}, false).status, 1);
  const testsupport::ProgramResult entered =
      testsupport::runProgram({CHIPREG_XLS_TOOL, "enter", "--next-row", path, "2", "77", "AA BB CC DD"}, false);
  EXPECT_EQ(entered.status, 0) << entered.output;
  EXPECT_EQ(entered.output, "8\n");
  found = testsupport::runProgram({CHIPREG_XLS_TOOL, "find", path, "2", "77"}, false);
  EXPECT_EQ(found.output, "8\n");
}

// Two loops of chipreg-xls enter --next-row and a third process looking numbers up, all on one
// workbook at the same time: every entry lands in a row of its own right after the others, none
// is lost, and no look-up fails while the file is being replaced.
TEST_F(ListFile, TwoEntryLoopsAndALookupShareOneList) {
  constexpr int kEntries = 25;
  const std::string path = utf8(folder_ / "shared.xls");
  fs::copy_file(fs::path(CHIPREG_XLS_DATA) / "xlwt_small.xls", path);
  const int firstRow = workbook::ListLookup().index(path, 3)->nextFreeRow();
  auto numberOf = [](int copy, int entry) { return std::to_string(3000000000u + copy * 1000u + entry); };
  std::vector<std::vector<testsupport::ProgramResult>> results(2);
  std::vector<testsupport::ProgramResult> lookups;
  std::atomic<bool> done{false};
  std::vector<std::thread> loops;
  for (int copy = 0; copy < 2; ++copy)
    loops.emplace_back([&, copy] {
      for (int entry = 0; entry < kEntries; ++entry)
        results[copy].push_back(testsupport::runProgram(
            {CHIPREG_XLS_TOOL, "enter", "--next-row", path, "3", numberOf(copy, entry), "C" + std::to_string(copy)},
            true));
    });
  std::thread reader([&] {
    while (!done) lookups.push_back(testsupport::runProgram({CHIPREG_XLS_TOOL, "find", path, "3", "1"}, true));
  });
  for (std::thread& t : loops) t.join();
  done = true;
  reader.join();

  std::set<int> rows;
  for (int copy = 0; copy < 2; ++copy)
    for (int entry = 0; entry < kEntries; ++entry) {
      const testsupport::ProgramResult& r = results[copy][entry];
      ASSERT_EQ(r.status, 0) << r.output;
      rows.insert(std::stoi(r.output));
      // The row it printed holds its number, and no other row does.
      const testsupport::ProgramResult found =
          testsupport::runProgram({CHIPREG_XLS_TOOL, "find", path, "3", numberOf(copy, entry)}, false);
      EXPECT_EQ(found.output, r.output) << numberOf(copy, entry);
    }
  EXPECT_EQ(rows.size(), 2u * kEntries) << "two entries were given one row";
  EXPECT_EQ(*rows.begin(), firstRow);
  EXPECT_EQ(*rows.rbegin(), firstRow + 2 * kEntries - 1);
  for (const testsupport::ProgramResult& r : lookups) EXPECT_TRUE(r.status == 0 || r.status == 1) << r.output;

  // An independent reader, where the machine has one: xlrd sees every number in its row.
  if (testsupport::runProgram({"/usr/bin/python3", "-c", "import xlrd"}, true).status != 0) return;
  const testsupport::ProgramResult dump = testsupport::runProgram({"/usr/bin/python3", CHIPREG_XLS_DUMP, path}, false);
  ASSERT_EQ(dump.status, 0) << dump.output;
  for (int copy = 0; copy < 2; ++copy)
    for (int entry = 0; entry < kEntries; ++entry)
      EXPECT_NE(dump.output.find(numberOf(copy, entry)), std::string::npos) << numberOf(copy, entry);
}

}  // namespace
