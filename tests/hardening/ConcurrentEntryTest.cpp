// Entries that run at the same time on one workbook: copies of chipreg-xls started together must
// each find the others' entries in the file, a copy killed while it holds the workbook's lock file
// must not keep the next one out, and LibreOffice's lock file of a user who has the workbook open
// keeps an entry waiting, then failing with the file unchanged.
//
// Natively xlrd reads the workbooks back (tests/entry/check_left_workbooks.py); in the Windows
// build, which runs under Wine, the workbooks are left for that check (scripts/windows-test.sh).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestPlatform.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spill(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

fs::path lockFileOf(const fs::path& workbook) {
  return workbook.parent_path() / (".~lock." + workbook.filename().string() + "#");
}

// The files beside the workbook other than itself: lock and temporary files an entry left.
std::vector<std::string> leftBeside(const fs::path& workbook) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(workbook.parent_path()))
    if (entry.path().filename() != workbook.filename()) names.push_back(entry.path().filename().string());
  return names;
}

testsupport::ProgramResult enter(const fs::path& workbook, int row, int column, const std::string& number,
                                 const std::string& text) {
  return testsupport::runProgram({CHIPREG_XLS_TOOL, "enter", utf8(workbook), std::to_string(row),
                                  std::to_string(column), number, text},
                                 true);
}

// Cells an entry wrote, as check_left_workbooks.py expects them: "SHEET ROW COL TYPE VALUE",
// counted from 0.
std::string expectedCells(int row, int column, const std::string& number, const std::string& text) {
  return "0 " + std::to_string(row - 1) + " " + std::to_string(column - 1) + " number " + number + ".0\n" + "0 " +
         std::to_string(row - 1) + " " + std::to_string(column) + " text \"" + text + "\"\n";
}

// Has xlrd compare the workbook before and after with the cells that must have changed (and no
// others): here at once, or in the Windows build later and natively.
void checkByXlrd(const std::string& name, const std::string& before, const fs::path& after,
                 const std::string& expect) {
  const fs::path folder = testsupport::linuxToolsAvailable() ? testsupport::freshTempFolder("chipreg-xlrd-")
                                                             : fs::path(CHIPREG_LEFT_FOR_CHECK);
  fs::create_directories(folder);
  spill(folder / (name + ".before.xls"), before);
  fs::copy_file(after, folder / (name + ".after.xls"), fs::copy_options::overwrite_existing);
  spill(folder / (name + ".expect"), expect);
  if (!testsupport::linuxToolsAvailable()) return;
  const testsupport::ProgramResult check =
      testsupport::runProgram({CHIPREG_PYTHON, CHIPREG_CHECK_LEFT, utf8(folder)}, true);
  EXPECT_EQ(check.status, 0) << check.output;
  fs::remove_all(folder);
}

class ConcurrentEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::freshTempFolder("chipreg-concurrent-");
    workbook_ = folder_ / "list.xls";
    fs::copy_file(fs::path(CHIPREG_XLS_DATA) / "xlwt_small.xls", workbook_);
    before_ = slurp(workbook_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  fs::path folder_, workbook_;
  std::string before_;
};

// Four copies of the tool, fifty entries each into rows of their own: every entry reads the file
// after the previous one has replaced it, so all 200 arrive.
TEST_F(ConcurrentEntryTest, FourCopiesFiftyEntriesEachAllArrive) {
  constexpr int kCopies = 4, kEntries = 50, kFirstRow = 101, kColumn = 3;
  auto numberOf = [](int copy, int entry) { return std::to_string(3000000000u + copy * 1000u + entry); };
  auto textOf = [](int copy, int entry) { return "C" + std::to_string(copy) + " E" + std::to_string(entry); };
  std::vector<std::vector<testsupport::ProgramResult>> results(kCopies);
  std::vector<std::thread> copies;
  for (int copy = 0; copy < kCopies; ++copy)
    copies.emplace_back([&, copy] {
      for (int entry = 0; entry < kEntries; ++entry)
        results[copy].push_back(enter(workbook_, kFirstRow + copy * kEntries + entry, kColumn, numberOf(copy, entry),
                                      textOf(copy, entry)));
    });
  for (std::thread& t : copies) t.join();

  int succeeded = 0;
  std::string expect;
  for (int copy = 0; copy < kCopies; ++copy)
    for (int entry = 0; entry < kEntries; ++entry) {
      const testsupport::ProgramResult& r = results[copy][entry];
      EXPECT_EQ(r.status, 0) << "copy " << copy << " entry " << entry << ": " << r.output;
      succeeded += r.status == 0;
      expect += expectedCells(kFirstRow + copy * kEntries + entry, kColumn, numberOf(copy, entry), textOf(copy, entry));
    }
  EXPECT_EQ(succeeded, kCopies * kEntries);
  EXPECT_EQ(leftBeside(workbook_), std::vector<std::string>{}) << "lock or temporary files left";

  // Our own reader first, as it names a missing entry directly.
  const testsupport::ProgramResult dump = testsupport::runProgram({CHIPREG_XLS_TOOL, "dump", utf8(workbook_)}, true);
  ASSERT_EQ(dump.status, 0) << dump.output;
  int present = 0;
  for (int copy = 0; copy < kCopies; ++copy)
    for (int entry = 0; entry < kEntries; ++entry)
      present += dump.output.find("\"" + textOf(copy, entry) + "\"") != std::string::npos;
  EXPECT_EQ(present, kCopies * kEntries) << "entries lost";
  checkByXlrd("concurrent-4x50", before_, workbook_, expect);
}

// A copy killed while it holds the lock file leaves the file behind, but no longer held (the
// flock, the open handle went with the process): the next entry takes it over at once and leaves
// no lock file.
TEST_F(ConcurrentEntryTest, CopyKilledWhileHoldingTheLockDoesNotKeepTheNextOut) {
  const fs::path lock = lockFileOf(workbook_);
  bool killedHolding = false;
  // The lock is held for a few milliseconds of each run; a run whose kill comes too late is
  // made again.
  for (int attempt = 0; attempt < 200 && !killedHolding; ++attempt) {
    spill(workbook_, before_);
    testsupport::RunningProgram entry({CHIPREG_XLS_TOOL, "enter", utf8(workbook_), "7", "3", "12345", "killed"});
    ASSERT_TRUE(entry.started());
    bool seen = false;
    while (!seen && entry.running()) seen = fs::exists(lock);
    if (!seen || !entry.kill()) continue;
    // Only a lock file still there shows that the kill came while it was held.
    killedHolding = fs::exists(lock);
  }
  ASSERT_TRUE(killedHolding) << "no kill came while the lock was held";

  const std::string killedLeft = slurp(workbook_);
  const auto start = Clock::now();
  const testsupport::ProgramResult next = enter(workbook_, 8, 3, "67890", "next");
  const auto took = Clock::now() - start;
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_LT(took, std::chrono::seconds(4)) << "the next entry waited for the dead copy's lock";
  EXPECT_FALSE(fs::exists(lock));
  // The killed entry's save is atomic: the next entry finds the old file or the killed one's
  // complete entry, and adds its own.
  const testsupport::ProgramResult dump = testsupport::runProgram({CHIPREG_XLS_TOOL, "dump", utf8(workbook_)}, true);
  EXPECT_NE(dump.output.find("C8\tnumber\t67890\t"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("D8\ttext\t\"next\"\t"), std::string::npos) << dump.output;
  checkByXlrd("killed-holder", killedLeft, workbook_, expectedCells(8, 3, "67890", "next"));
}

// LibreOffice's lock file of a user who has the workbook open on another machine. The entry waits
// a few seconds for it to go; if it stays, the entry fails with the creating text and the file
// and the other program's lock file are as they were; if it goes meanwhile, the entry is made.
struct ForeignLockCase {
  const char* name;
  int removedAfterMs;  // < 0: stays
};

void PrintTo(const ForeignLockCase& c, std::ostream* os) { *os << c.name; }

class ForeignLockTest : public ConcurrentEntryTest, public ::testing::WithParamInterface<ForeignLockCase> {};

TEST_P(ForeignLockTest, KeepsTheEntryWaiting) {
  const ForeignLockCase c = GetParam();
  const fs::path lock = lockFileOf(workbook_);
  const std::string line = "Jürgen Roth,jroth,desk-7,13.12.2026 05:40,file:///home/jroth/.config/libreoffice/4;";
  spill(lock, line);
  const auto start = Clock::now();
  testsupport::ProgramResult result;
  std::thread entry([&] { result = enter(workbook_, 9, 3, "424242", "waited"); });
  if (c.removedAfterMs >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(c.removedAfterMs));
    fs::remove(lock);
  }
  entry.join();
  const auto took = Clock::now() - start;

  if (c.removedAfterMs < 0) {
    const std::string eol = testsupport::onWindows() ? "\r\n" : "\n";
    const std::string reason = testsupport::onWindows()
                                   ? testsupport::systemDescription(testsupport::SystemFailure::SharingViolation)
                                   : "The file is open in another program (LibreOffice lock file present)";
    // The tool shows the text as the error display does: with a "." unless it ends in a mark.
    const std::string shown = "Datei \"" + utf8(workbook_) + "\" kann nicht erstellt werden. " + reason;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, shown + (shown.back() <= '.' ? "" : ".") + eol);
    EXPECT_GE(took, std::chrono::seconds(4)) << "the entry did not wait for the lock to go";
    EXPECT_EQ(slurp(workbook_), before_) << "the workbook was changed";
    EXPECT_EQ(slurp(lock), line) << "the other program's lock file was touched";
    EXPECT_EQ(leftBeside(workbook_), std::vector<std::string>{lock.filename().string()});
  } else {
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(leftBeside(workbook_), std::vector<std::string>{});
    checkByXlrd(std::string("foreign-lock-") + c.name, before_, workbook_, expectedCells(9, 3, "424242", "waited"));
  }
}

INSTANTIATE_TEST_SUITE_P(LibreOffice, ForeignLockTest,
                         ::testing::Values(ForeignLockCase{"stays", -1}, ForeignLockCase{"goes_after_a_second", 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
