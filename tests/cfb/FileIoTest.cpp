// Reading whole files and replacing them atomically: contents, permissions, symbolic links, and
// the failures that must leave the old file alone without a temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/cfb/Independent.h"
#include "tests/support/TestPlatform.h"
#include "workbook/EntryLock.h"
#include "workbook/FileIo.h"

namespace workbook {
namespace {

namespace fs = std::filesystem;
using testsupport::onWindows;
using testsupport::SystemFailure;
using testsupport::systemDescription;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::size_t entriesIn(const std::string& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The permission bits, as chmod sets them.
unsigned modeOf(const std::string& path) {
  return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

void setMode(const std::string& path, unsigned mode) {
  fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

// The text of the Error `body` throws, or "" when it succeeds.
std::string errorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

TEST(ReadWholeFile, ReadsEveryByteAndNamesPathAndReasonOnFailure) {
  const std::string dir = cfbtest::scratchFolder("read");
  Bytes data(200'000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
  cfbtest::writeFile(dir + "/book.xls", data);
  EXPECT_EQ(readWholeFile(dir + "/book.xls"), data);

  try {
    readWholeFile(dir + "/missing.xls");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Datei " + dir + "/missing.xls kann nicht geöffnet werden. " +
                                         systemDescription(SystemFailure::NotFound));
  }
  EXPECT_THROW(readWholeFile(dir), Error);  // a folder
}

TEST(SystemDescription, LosesTrailingBlanksLineBreaksAndFullStops) {
  const std::pair<const char*, const char*> cases[] = {
      {"Access is denied.\r\n", "Access is denied"},
      {"Zugriff verweigert. . \n", "Zugriff verweigert"},
      {"No such file or directory", "No such file or directory"},
      {"v1.2 is in use", "v1.2 is in use"},
      {" .\r\n", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trimSystemDescription(in), out) << in;
}

TEST(SaveFileAtomically, ReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
  const std::string dir = cfbtest::scratchFolder("save");
  const std::string path = dir + "/book.xls";
  cfbtest::writeFile(path, text("old content that is longer than the new one"));
  if (!onWindows()) setMode(path, 0640);  // Windows has no mode bits
  saveFileAtomically(path, text("new"));
  EXPECT_EQ(readWholeFile(path), text("new"));
  if (!onWindows()) {
    EXPECT_EQ(modeOf(path), 0640u);
  }
  EXPECT_EQ(entriesIn(dir), 1u);

  // A file that does not exist yet is created.
  saveFileAtomically(dir + "/fresh.xls", text("fresh"));
  EXPECT_EQ(readWholeFile(dir + "/fresh.xls"), text("fresh"));
}

TEST(SaveFileAtomically, SymbolicLinkStaysAndItsTargetIsReplaced) {
  if (onWindows()) GTEST_SKIP() << "symbolic links need a privilege on Windows and are not made under Wine";
  const std::string dir = cfbtest::scratchFolder("symlink");
  fs::create_directories(dir + "/real");
  cfbtest::writeFile(dir + "/real/book.xls", text("old"));
  setMode(dir + "/real/book.xls", 0604);
  fs::create_symlink("real/book.xls", dir + "/link.xls");
  saveFileAtomically(dir + "/link.xls", text("new"));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.xls"));
  EXPECT_EQ(fs::read_symlink(dir + "/link.xls"), "real/book.xls");
  EXPECT_EQ(readWholeFile(dir + "/real/book.xls"), text("new"));
  EXPECT_EQ(modeOf(dir + "/real/book.xls"), 0604u);
  EXPECT_EQ(entriesIn(dir + "/real"), 1u);
}

// Each refusal: the exact text, the old file unchanged, no temporary file. Folder permissions and
// LibreOffice's lock file are Linux matters; a program holding the file without sharing is
// Windows' (Linux has no mandatory sharing modes).
TEST(SaveFileAtomically, RefusalsLeaveTheOldFileAndNoTemporaryFile) {
  enum class On { Both, Linux, Windows };
  struct Case {
    const char* name;
    On on;
    std::function<void(const std::string& dir, const std::string& path)> arrange;
    bool asNobody;
    std::string reason;
  };
  std::unique_ptr<testsupport::HeldOpenFile> held;
  const Case cases[] = {
      {"read_only_file", On::Both, [](const std::string&, const std::string& path) { testsupport::setReadOnly(path, true); },
       false, systemDescription(SystemFailure::AccessDenied)},
      // Root's file with 0644 is another user's for the unprivileged saver; a non-root run cannot
      // make another user's file and uses its own without owner write.
      {"file_not_the_savers", On::Linux, [](const std::string&, const std::string& path) {
         setMode(path, testsupport::unprivilegedIsAnotherUser() ? 0644 : 0464);
       }, true, systemDescription(SystemFailure::AccessDenied)},
      {"file_not_the_savers_in_unwritable_folder", On::Linux, [](const std::string& dir, const std::string& path) {
         setMode(path, testsupport::unprivilegedIsAnotherUser() ? 0644 : 0464);
         setMode(dir, 0555);
       }, true, systemDescription(SystemFailure::AccessDenied)},
      {"libreoffice_lock", On::Linux, [](const std::string& dir, const std::string&) {
         cfbtest::writeFile(dir + "/.~lock.book.xls#", text("user,host,/home/user,01.01.2024 10:00,file:///x;"));
       }, false, "The file is open in another program (LibreOffice lock file present)"},
      {"held_without_sharing", On::Windows, [&held](const std::string&, const std::string& path) {
         held = std::make_unique<testsupport::HeldOpenFile>(path);
         ASSERT_TRUE(held->held());
       }, false, systemDescription(SystemFailure::SharingViolation)},
  };
  for (const Case& c : cases) {
    if (c.on == (onWindows() ? On::Linux : On::Windows)) continue;
    SCOPED_TRACE(c.name);
    const std::string dir = cfbtest::scratchFolder(std::string("refuse_") + c.name);
    setMode(dir, 0777);
    const std::string path = dir + "/book.xls";
    cfbtest::writeFile(path, text("old"));
    c.arrange(dir, path);
    const std::size_t before = entriesIn(dir);
    auto save = [&] { saveFileAtomically(path, text("new")); };
    const std::string message =
        c.asNobody ? testsupport::runUnprivileged([&] { return errorOf(save); }) : errorOf(save);
    EXPECT_EQ(message, "Datei \"" + path + "\" kann nicht erstellt werden. " + c.reason);
    setMode(dir, 0777);
    EXPECT_EQ(readWholeFile(path), text("old"));
    EXPECT_EQ(entriesIn(dir), before);
    held.reset();
    if (c.on == On::Windows) {  // once the other program lets go, the save goes through
      saveFileAtomically(path, text("new"));
      EXPECT_EQ(readWholeFile(path), text("new"));
      EXPECT_EQ(entriesIn(dir), before);
    }
  }
}

// A folder that lets no file be created leaves no room for a temporary file, and a sticky folder
// lets no one rename over another user's file; a workbook the saver may write is then written in
// place, keeping its mode. A root test run saves as an unprivileged user, since root may create
// and rename files in any folder.
TEST(SaveFileAtomically, WritableFileTheFolderWillNotLetBeReplacedIsWrittenInPlace) {
  if (onWindows()) GTEST_SKIP() << "folder permissions are set and tested on Linux";
  struct Case {
    const char* name;
    unsigned file, folder;
    bool saversFile;
  };
  const Case cases[] = {
      {"folder_without_room", 0640, 0555, true},
      {"sticky_folder_other_users_file", 0666, 01777, false},
  };
  for (const Case& c : cases) {
    if (!c.saversFile && !testsupport::unprivilegedIsAnotherUser()) continue;  // needs a root run
    SCOPED_TRACE(c.name);
    const std::string dir = cfbtest::scratchFolder(std::string("in_place_") + c.name);
    const std::string path = dir + "/book.xls";
    cfbtest::writeFile(path, text("old content that is longer than the new one"));
    if (c.saversFile) testsupport::giveToUnprivilegedUser(path);
    setMode(path, c.file);
    setMode(dir, c.folder);
    const std::string error =
        testsupport::runUnprivileged([&] { return errorOf([&] { saveFileAtomically(path, text("new")); }); });
    setMode(dir, 0777);
    EXPECT_EQ(error, "");
    EXPECT_EQ(readWholeFile(path), text("new"));
    EXPECT_EQ(modeOf(path), c.file);
    EXPECT_EQ(entriesIn(dir), 1u);
  }
}

TEST(SaveFileAtomically, LockFileBesideTheLinkTargetCountsToo) {
  if (onWindows()) GTEST_SKIP() << "LibreOffice lock files and symbolic links are checked on Linux only";
  const std::string dir = cfbtest::scratchFolder("lock_target");
  fs::create_directories(dir + "/real");
  cfbtest::writeFile(dir + "/real/data.xls", text("old"));
  fs::create_symlink("real/data.xls", dir + "/link.xls");
  cfbtest::writeFile(dir + "/real/.~lock.data.xls#", text("x"));
  EXPECT_THROW(saveFileAtomically(dir + "/link.xls", text("new")), Error);
  EXPECT_EQ(readWholeFile(dir + "/real/data.xls"), text("old"));
}

// On Windows a live save keeps its temporary file open without sharing; the ones killed saves
// left are swept by the next save. (The POSIX sweep is tested in FileIoPosixTest.cpp.)
TEST(SaveFileAtomically, SweepsTemporaryFilesOfKilledSavesOnWindows) {
  if (!onWindows()) GTEST_SKIP() << "Windows naming and sharing; the POSIX sweep has its own test";
  const std::string dir = cfbtest::scratchFolder("stale-temps-win");
  const std::string path = dir + "/book.xls";
  cfbtest::writeFile(path, text("old"));
  const auto makeOld = [](const std::string& file) {
    cfbtest::writeFile(file, text("a copy of the workbook"));
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  makeOld(dir + "/~book.xls.123.tmp");    // a killed save's
  makeOld(dir + "/~book.xls.456.tmp");    // a live save's: held open below
  makeOld(dir + "/~book.xls.notes.tmp");  // not our pattern
  makeOld(dir + "/~other.xls.789.tmp");   // another workbook's
  cfbtest::writeFile(dir + "/~book.xls.999.tmp", text("fresh"));  // just written: may be a live save's
  {
    testsupport::HeldOpenFile live(dir + "/~book.xls.456.tmp");
    ASSERT_TRUE(live.held());
    saveFileAtomically(path, text("new"));
  }
  EXPECT_EQ(readWholeFile(path), text("new"));
  EXPECT_FALSE(fs::exists(dir + "/~book.xls.123.tmp"));
  EXPECT_TRUE(fs::exists(dir + "/~book.xls.456.tmp"));
  EXPECT_TRUE(fs::exists(dir + "/~book.xls.notes.tmp"));
  EXPECT_TRUE(fs::exists(dir + "/~other.xls.789.tmp"));
  EXPECT_TRUE(fs::exists(dir + "/~book.xls.999.tmp"));
}

std::string slurp(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "<user>,<user>,<host>,dd.mm.yyyy hh:mm,chipreg-entry:<pid>;": five fields, the first three not
// empty, the time in LibreOffice's form, our marker with the process id.
bool isOurLockLine(const std::string& line) {
  if (line.empty() || line.back() != ';') return false;
  std::vector<std::string> fields(1);
  for (char c : line.substr(0, line.size() - 1)) {
    if (c == ';') return false;
    if (c == ',') fields.emplace_back(); else fields.back() += c;
  }
  if (fields.size() != 5) return false;
  for (int i = 0; i < 3; ++i)
    if (fields[static_cast<std::size_t>(i)].empty()) return false;
  std::string shape = fields[3];
  for (char& c : shape) c = std::isdigit(static_cast<unsigned char>(c)) ? '9' : c;
  const std::string marker = "chipreg-entry:";
  const std::string pid = fields[4].substr(std::min(marker.size(), fields[4].size()));
  return shape == "99.99.9999 99:99" && fields[4].rfind(marker, 0) == 0 && !pid.empty() &&
         pid.find_first_not_of("0123456789") == std::string::npos;
}

// The entry lock: a file ".~lock.<name>#" in LibreOffice's line format beside the workbook while
// held, gone afterwards; a second lock waits and reports the workbook as held by another program.
// The save does not take the lock of the entry running in this process for another program's.
TEST(EntryLock, IsALibreOfficeLockFileWhileHeldAndKeepsASecondOut) {
  const std::string dir = cfbtest::scratchFolder("entry_lock");
  const std::string path = dir + "/book.xls";
  const std::string lock = dir + "/.~lock.book.xls#";
  cfbtest::writeFile(path, text("old"));
  {
    EntryLock first(path);
    ASSERT_TRUE(first.held());
    const std::string line = slurp(lock);
    EXPECT_TRUE(isOurLockLine(line)) << line;
    const auto owner = EntryLock::ourOwner(line);
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->pid, testsupport::processId());

    const auto start = std::chrono::steady_clock::now();
    EntryLock second(path, std::chrono::milliseconds(300));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.busy());
    const std::string reason = onWindows() ? systemDescription(SystemFailure::SharingViolation)
                                           : "The file is open in another program (LibreOffice lock file present)";
    EXPECT_EQ(errorOf([&] { second.throwIfBusy(path); }), "Datei \"" + path + "\" kann nicht erstellt werden. " + reason);

    saveFileAtomically(path, text("new"));
    EXPECT_EQ(readWholeFile(path), text("new"));
    EXPECT_EQ(slurp(lock), line) << "the save touched the lock file";
  }
  EXPECT_FALSE(fs::exists(lock));
  EntryLock third(path, std::chrono::milliseconds(300));
  EXPECT_TRUE(third.held());
}

// A lock file in the way that no process holds: ours from this host or an old one from another
// host, and an old empty one, are taken over; a fresh one from another host, a fresh empty one
// (its maker may be writing it) and LibreOffice's, whatever its age, keep the entry out.
TEST(EntryLock, TakesOverOnlyAbandonedLockFilesOfItsOwn) {
  struct Case {
    const char* name;
    std::string line;
    std::chrono::seconds age;  // negative: dated ahead
    bool takenOver;
  };
  const std::string ours = EntryLock::ownLine();  // names this host and this (live) process
  const std::string elsewhere = "kim,kim,desk-elsewhere,01.01.2024 10:00,chipreg-entry:4242;";
  const std::string libreOffice = "Kim Berg,kim,desk-elsewhere,01.01.2024 10:00,file:///home/kim/.config/libreoffice/4;";
  const Case cases[] = {
      {"ours_from_this_host", ours, std::chrono::seconds(0), true},
      // "Fresh" files are dated a little ahead, so that a slow run (a loaded machine, Wine) cannot
      // age them past the limits while the test waits.
      {"ours_from_another_host_fresh", elsewhere, std::chrono::seconds(-20), false},
      {"ours_from_another_host_old", elsewhere, std::chrono::seconds(3600), true},
      {"empty_fresh", "", std::chrono::seconds(-20), false},
      {"empty_old", "", std::chrono::seconds(10), true},
      {"libreoffice_fresh", libreOffice, std::chrono::seconds(-20), false},
      {"libreoffice_old", libreOffice, std::chrono::seconds(3600), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = cfbtest::scratchFolder(std::string("entry_lock_") + c.name);
    const std::string path = dir + "/book.xls";
    const std::string lock = dir + "/.~lock.book.xls#";
    cfbtest::writeFile(path, text("old"));
    cfbtest::writeFile(lock, text(c.line));
    fs::last_write_time(fs::u8path(lock), fs::file_time_type::clock::now() - c.age);
    {
      EntryLock entry(path, std::chrono::milliseconds(300));
      EXPECT_EQ(entry.held(), c.takenOver);
      EXPECT_EQ(entry.busy(), !c.takenOver);
      if (c.takenOver) {
        const auto owner = EntryLock::ourOwner(slurp(lock));
        EXPECT_TRUE(owner && owner->pid == testsupport::processId()) << slurp(lock);
      } else {
        EXPECT_EQ(slurp(lock), c.line);
      }
    }
    EXPECT_EQ(fs::exists(lock), !c.takenOver);
  }
}

}  // namespace
}  // namespace workbook
