// What only POSIX saves do: temporary files left by a killed save are swept by the next save,
// while a temporary file a live save holds (its lock) stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/cfb/Independent.h"
#include "workbook/FileIo.h"

namespace workbook {
namespace {

namespace fs = std::filesystem;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void makeOld(const std::string& path) {
  cfbtest::writeFile(path, text("a copy of the workbook"));
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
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
