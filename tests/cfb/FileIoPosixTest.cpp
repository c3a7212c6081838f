// What only POSIX saves do: temporary files left by a killed save are swept by the next save,
// while a temporary file a live save holds (its lock) stays; a workbook read through a mapping
// that another program shortens meanwhile ends the entry with an error, not the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <filesystem>
#include <string>

#include "tests/cfb/Independent.h"
#include "workbook/FileIo.h"
#include "workbook/MappedFile.h"
#include "workbook/XlsFile.h"

namespace workbook {
namespace {

namespace fs = std::filesystem;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void makeOld(const std::string& path) {
  cfbtest::writeFile(path, text("a copy of the workbook"));
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// A script saving over the workbook in place truncates it while the entry still reads from its
// mapping: the pages past the new end read as zeros instead of ending the process with SIGBUS.
TEST(MappedFile, PagesCutOffByAnotherProgramReadAsZerosAndAreReported) {
  const std::string dir = cfbtest::scratchFolder("mapped-cut");
  const std::string cut = dir + "/cut.xls";
  const std::string kept = dir + "/kept.xls";
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  cfbtest::writeFile(cut, Bytes(3 * page, 'A'));
  cfbtest::writeFile(kept, Bytes(3 * page, 'B'));
  const auto cutFile = MappedFile::open(cut);
  const auto keptFile = MappedFile::open(kept);
  ASSERT_EQ(::truncate(cut.c_str(), 100), 0);

  const ByteView bytes = cutFile->bytes();
  EXPECT_EQ(bytes[50], 'A');
  EXPECT_EQ(bytes[2 * page + 5], 0) << "a page past the new end reads as zeros";
  EXPECT_TRUE(cutFile->cutShort());
  EXPECT_FALSE(keptFile->cutShort());
  EXPECT_EQ(keptFile->bytes()[2 * page + 5], 'B');
  try {
    cutFile->requireWhole(cut);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("kann nicht ge\u00f6ffnet werden. Another program shortened the file"),
              std::string::npos) << e.what();
  }
}

TEST(MappedFile, EntryIntoAWorkbookShortenedMeanwhileReplacesNothing) {
  const std::string dir = cfbtest::scratchFolder("mapped-entry");
  const std::string path = dir + "/book.xls";
  fs::copy_file(cfbtest::fixture("xlwt_small.xls"), path);
  TXLSAdapter adapter(nullptr);
  TXLSFile xls(&adapter, true);
  xls.Connect();
  xls.OpenFile(path);
  xls.SetCellString(3, 1, "3283263748", "", "");
  // The other program's save: truncated and not yet written again.
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  EXPECT_THROW(xls.Save(true, path), std::runtime_error);
  EXPECT_EQ(fs::file_size(path), 0u) << "the other program's file stays as it is";
  std::size_t others = 0;
  for (const auto& e : fs::directory_iterator(dir)) others += e.path() != path;
  EXPECT_EQ(others, 0u) << "no temporary file and no lock file left";
}

TEST(SaveFileAtomically, SweepsTemporaryFilesOfKilledSavesButNotOfLiveOnes) {
  const std::string dir = cfbtest::scratchFolder("stale-temps");
  const std::string path = dir + "/book.xls";
  cfbtest::writeFile(path, text("old"));
  makeOld(dir + "/.book.xls.123.tmp");     // a killed save's: nobody holds it
  makeOld(dir + "/.book.xls.456.tmp");     // a live save's: locked below
  makeOld(dir + "/.book.xls.notes.tmp");   // not our pattern
  makeOld(dir + "/.other.xls.789.tmp");    // another workbook's
  cfbtest::writeFile(dir + "/.book.xls.999.tmp", text("fresh"));  // just made: may be a live save's

  const int held = ::open((dir + "/.book.xls.456.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  saveFileAtomically(path, text("new"));
  ::close(held);

  EXPECT_EQ(readWholeFile(path), text("new"));
  EXPECT_FALSE(fs::exists(dir + "/.book.xls.123.tmp"));
  EXPECT_TRUE(fs::exists(dir + "/.book.xls.456.tmp"));
  EXPECT_TRUE(fs::exists(dir + "/.book.xls.notes.tmp"));
  EXPECT_TRUE(fs::exists(dir + "/.other.xls.789.tmp"));
  EXPECT_TRUE(fs::exists(dir + "/.book.xls.999.tmp"));
}

}  // namespace
}  // namespace workbook
