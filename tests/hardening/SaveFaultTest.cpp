// The workbook save when things go wrong: the entry process killed at random moments while it
// saves, writes that fail half way (injected by FaultShim.c through LD_PRELOAD around
// chipreg-xls), and a folder that lets the save create no temporary file (the workbook is then
// written in place). After every run the workbook must be either exactly the old file or a
// complete new one, and a save that ended (well or with an error) must leave no temporary file
// beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/entry/SheetReader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The entry every run makes: row 5, column C (number) and D (text).
const std::vector<std::string> kEntry{"5", "3", "123456", "04 A1 B2 C3"};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Temporary files of the save: hidden, named after the workbook, ending in ".tmp".
std::set<std::string> tempFiles(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.ends_with(".tmp")) names.insert(name);
  }
  return names;
}

struct Child {
  pid_t pid = -1;
};

// Starts chipreg-xls enter on `workbook` with extra environment variables; stderr goes to
// `errFile`. With `asUser`, the child drops to that user and group first (for a root test run).
Child startEntry(const fs::path& workbook, const std::vector<std::string>& env, const fs::path& errFile,
                 std::optional<uid_t> asUser = std::nullopt) {
  std::vector<std::string> args{CHIPREG_XLS_TOOL, "enter", workbook.string()};
  args.insert(args.end(), kEntry.begin(), kEntry.end());
  Child child;
  child.pid = ::fork();
  if (child.pid == 0) {
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::FILE* err = std::freopen(errFile.c_str(), "w", stderr);
    std::FILE* out = std::freopen("/dev/null", "w", stdout);
    if (!err || !out) ::_exit(126);
    if (asUser && (::setgid(*asUser) != 0 || ::setuid(*asUser) != 0)) ::_exit(125);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

int decodeStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

// Exit code, or -signal when killed.
int waitFor(Child child) {
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return decodeStatus(status);
}

// The exit code if the child has ended already.
std::optional<int> endedAlready(Child child) {
  int status = 0;
  if (::waitpid(child.pid, &status, WNOHANG) != child.pid) return std::nullopt;
  return decodeStatus(status);
}

// A process killed with SIGKILL may be inside the sanitizer's exit-time leak check, whose thread
// then reports that it lost the process; under a sanitizer build the killed runs skip that check
// (memory errors are still reported). Without a sanitizer the variable is ignored.
std::string asanOptionsWithoutLeakCheck() {
  const char* old = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (old ? std::string(old) + ":" : "") + "detect_leaks=0";
}

// ASan wants its runtime first among the loaded libraries; the shim comes before it here.
std::string asanOptionsWithPreload() {
  const char* old = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (old ? std::string(old) + ":" : "") + "verify_asan_link_order=0";
}

class SaveUnderFaultsTest : public ::testing::Test {
 protected:
  // One workbook of a few MB for every test (xlwt writes it; it takes a second or two), the file
  // an uninterrupted entry makes of it, and what the independent reader sees in both.
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("chipreg-save-faults-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    const fs::path big = root_ / "big.xls";
    const std::string make = std::string(CHIPREG_PYTHON) + " " CHIPREG_FIXTURE_SCRIPTS "/make_xlwt.py large " +
                             big.string() + " 4";
    ASSERT_EQ(std::system(make.c_str()), 0);
    oldBytes_ = new std::string(readFile(big));

    const fs::path done = root_ / "done.xls";
    fs::copy_file(big, done);
    const auto start = Clock::now();
    ASSERT_EQ(waitFor(startEntry(done, {}, root_ / "done.err")), 0) << readFile(root_ / "done.err");
    entryTime_ = Clock::now() - start;
    newBytes_ = new std::string(readFile(done));
    ASSERT_NE(*newBytes_, *oldBytes_);
    ASSERT_TRUE(tempFiles(root_).empty());

    const entrytest::WorkbookView before = entrytest::readWorkbook(big.string());
    const entrytest::WorkbookView after = entrytest::readWorkbook(done.string());
    ASSERT_TRUE(before.readable && after.readable);
    const auto changed = entrytest::changedCells(before, after);
    ASSERT_EQ(changed.size(), 2u) << "the entry changes exactly its two cells";
    ASSERT_TRUE(changed.at({0, 4, 2}).has_value());
    EXPECT_EQ(changed.at({0, 4, 2})->value, "number 123456.0");
    ASSERT_TRUE(changed.at({0, 4, 3}).has_value());
    EXPECT_EQ(changed.at({0, 4, 3})->value, "text \"04 A1 B2 C3\"");
    EXPECT_EQ(before.streams.size(), after.streams.size());
    ready_ = true;
  }

  void SetUp() override { ASSERT_TRUE(ready_) << "the workbooks for the test could not be made"; }

  static void TearDownTestSuite() {
    std::error_code ec;
    fs::permissions(root_ / "locked", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
    delete oldBytes_;
    delete newBytes_;
  }

  // A fresh folder holding the old workbook.
  fs::path freshWorkbook(const std::string& folderName) {
    const fs::path folder = root_ / folderName;
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeFile(folder / "list.xls", *oldBytes_);
    return folder / "list.xls";
  }

  static fs::path root_;
  static std::string* oldBytes_;
  static std::string* newBytes_;
  static Clock::duration entryTime_;
  static bool ready_;
};

fs::path SaveUnderFaultsTest::root_;
std::string* SaveUnderFaultsTest::oldBytes_ = nullptr;
std::string* SaveUnderFaultsTest::newBytes_ = nullptr;
Clock::duration SaveUnderFaultsTest::entryTime_{};
bool SaveUnderFaultsTest::ready_ = false;

TEST_F(SaveUnderFaultsTest, KilledEntryLeavesTheOldOrTheCompleteNewWorkbook) {
  const char* runsText = std::getenv("CHIPREG_KILL_RUNS");
  const int runs = runsText ? std::max(200, std::atoi(runsText)) : 200;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  const fs::path workbook = freshWorkbook("kill");
  const fs::path folder = workbook.parent_path();
  const auto entryUs = std::chrono::duration_cast<std::chrono::microseconds>(entryTime_).count();
  int finished = 0, keptOld = 0, becameNew = 0, inSave = 0;
  std::set<std::string> leftovers;
  for (int run = 0; run < runs; ++run) {
    writeFile(workbook, *oldBytes_);
    const std::set<std::string> tempsBefore = tempFiles(folder);
    const Child child = startEntry(workbook, {asanOptionsWithoutLeakCheck()}, root_ / "kill.err");
    // Half the runs die at any moment of the whole process, half once the save has begun.
    std::optional<int> ended;
    if (run % 2 == 1) {
      const auto giveUp = Clock::now() + std::chrono::seconds(10);
      while (!ended && tempFiles(folder).size() == tempsBefore.size() && Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        ended = endedAlready(child);
      }
      if (!ended)
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, entryUs / 2)(random)));
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, entryUs * 13 / 10)(random)));
    }
    if (!ended) {
      ::kill(child.pid, SIGKILL);
      ended = waitFor(child);
    }
    const int result = *ended;
    const std::set<std::string> tempsAfter = tempFiles(folder);

    const std::string now = readFile(workbook);
    if (result == 0) {
      ++finished;
      // A completed save adds no temporary file (it may sweep those of earlier killed saves).
      EXPECT_TRUE(std::includes(tempsBefore.begin(), tempsBefore.end(), tempsAfter.begin(), tempsAfter.end()))
          << "run " << run << ": a completed save left a temporary file";
    } else {
      ASSERT_EQ(result, -SIGKILL) << "run " << run << ": " << readFile(root_ / "kill.err");
    }
    if (!std::includes(tempsBefore.begin(), tempsBefore.end(), tempsAfter.begin(), tempsAfter.end())) ++inSave;
    for (const std::string& t : tempsAfter) leftovers.insert(t);
    if (now == *oldBytes_) {
      ++keptOld;
    } else if (now == *newBytes_) {
      ++becameNew;
    } else {
      // Neither: only acceptable if it is still a complete workbook with the entry in it.
      const auto view = entrytest::readWorkbook(workbook.string());
      ADD_FAILURE() << "run " << run << ": the workbook is neither the old nor the new file ("
                    << now.size() << " bytes, independent reader "
                    << (view.readable ? "accepts" : "rejects") << " it)";
    }
  }
  std::cout << "[ figures  ] kill runs " << runs << " (seed " << seed << "): finished before the kill " << finished
            << ", killed " << runs - finished << ", killed inside the save (temporary file left) " << inSave
            << "; workbook old "
            << keptOld << ", complete new " << becameNew << ", other " << runs - keptOld - becameNew
            << "; temporary files left by killed saves " << leftovers.size() << "\n";
  EXPECT_EQ(keptOld + becameNew, runs);
  EXPECT_GT(inSave, 0) << "no kill landed inside the save; the test did not test it";
}

struct WriteFault {
  const char* mode;
  const char* systemText;  // empty: the save must succeed despite the fault
};

class FailingWriteTest : public SaveUnderFaultsTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(FailingWriteTest, LeavesTheOldFileOrCompletesAndNeverATemporaryFile) {
  const WriteFault fault = GetParam();
  const fs::path workbook = freshWorkbook(std::string("fault-") + fault.mode);
  const fs::path log = workbook.parent_path().parent_path() / (std::string(fault.mode) + ".log");
  fs::remove(log);
  const Child child = startEntry(workbook,
                                 {std::string("LD_PRELOAD=") + CHIPREG_FAULT_SHIM, std::string("CHIPREG_FAULT=") + fault.mode,
                                  "CHIPREG_FAULT_AT=" + std::to_string(oldBytes_->size() / 2),
                                  "CHIPREG_FAULT_LOG=" + log.string(), asanOptionsWithPreload()},
                                 root_ / "fault.err");
  const int result = waitFor(child);
  const std::string err = readFile(root_ / "fault.err");

  EXPECT_FALSE(readFile(log).empty()) << "the fault was never injected";
  EXPECT_TRUE(tempFiles(workbook.parent_path()).empty());
  if (*fault.systemText == '\0') {
    EXPECT_EQ(result, 0) << err;
    EXPECT_TRUE(readFile(workbook) == *newBytes_) << "the save did not write the whole workbook";
  } else {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(err, "Datei \"" + workbook.string() + "\" kann nicht erstellt werden. " + fault.systemText + ".\n");
    EXPECT_TRUE(readFile(workbook) == *oldBytes_) << "the old workbook was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingWriteTest,
                         ::testing::Values(WriteFault{"enospc", "No space left on device"},
                                           WriteFault{"eio-write", "Input/output error"},
                                           WriteFault{"eio-fsync", "Input/output error"},
                                           WriteFault{"eio-close", "Input/output error"},
                                           WriteFault{"short", ""}, WriteFault{"eintr", ""}),
                         [](const auto& info) {
                           std::string name = info.param.mode;
                           std::erase(name, '-');
                           return name;
                         });

TEST_F(SaveUnderFaultsTest, FolderWithoutRoomForNewFilesGetsTheWorkbookWrittenInPlace) {
  const fs::path workbook = freshWorkbook("locked");
  const fs::path folder = workbook.parent_path();
  // Root may write into any folder; the entry then runs as "nobody", who may write the file
  // but not the folder, so only the folder stands in the way of a temporary file.
  std::optional<uid_t> asUser;
  if (::geteuid() == 0) {
    asUser = 65534;
    ASSERT_EQ(::chown(workbook.c_str(), *asUser, *asUser), 0);
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  }
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const int result = waitFor(startEntry(workbook, {}, root_ / "locked.err", asUser));

  EXPECT_EQ(result, 0) << readFile(root_ / "locked.err");
  EXPECT_TRUE(readFile(workbook) == *newBytes_) << "the save did not write the whole workbook";
  EXPECT_TRUE(tempFiles(folder).empty());
}

}  // namespace
