// Reading whole files and replacing them atomically: contents, permissions, symbolic links, and
// the failures that must leave the old file alone without a temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/cfb/Independent.h"
#include "workbook/FileIo.h"

namespace workbook {
namespace {

namespace fs = std::filesystem;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::size_t entriesIn(const std::string& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Runs `body` in a child process as user "nobody", where folder permissions apply even when the
// test runs as root. Returns the text of the Error it threw, or "" when it succeeded.
std::string asNobody(const std::function<void()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string message;
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) message = "setuid failed";
    if (message.empty()) {
      try {
        body();
      } catch (const Error& e) {
        message = e.what();
      }
    }
    if (!message.empty() && ::write(pipeFds[1], message.data(), message.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return message;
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
    EXPECT_EQ(std::string(e.what()), "Datei " + dir + "/missing.xls kann nicht geöffnet werden. No such file or directory");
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
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  saveFileAtomically(path, text("new"));
  EXPECT_EQ(readWholeFile(path), text("new"));
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(entriesIn(dir), 1u);

  // A file that does not exist yet is created.
  saveFileAtomically(dir + "/fresh.xls", text("fresh"));
  EXPECT_EQ(readWholeFile(dir + "/fresh.xls"), text("fresh"));
}

TEST(SaveFileAtomically, SymbolicLinkStaysAndItsTargetIsReplaced) {
  const std::string dir = cfbtest::scratchFolder("symlink");
  fs::create_directories(dir + "/real");
  cfbtest::writeFile(dir + "/real/book.xls", text("old"));
  ASSERT_EQ(::chmod((dir + "/real/book.xls").c_str(), 0604), 0);
  fs::create_symlink("real/book.xls", dir + "/link.xls");
  saveFileAtomically(dir + "/link.xls", text("new"));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.xls"));
  EXPECT_EQ(fs::read_symlink(dir + "/link.xls"), "real/book.xls");
  EXPECT_EQ(readWholeFile(dir + "/real/book.xls"), text("new"));
  EXPECT_EQ(modeOf(dir + "/real/book.xls"), 0604u);
  EXPECT_EQ(entriesIn(dir + "/real"), 1u);
}

// Each refusal: the exact text, the old file unchanged, no temporary file.
TEST(SaveFileAtomically, RefusalsLeaveTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir, const std::string& path)> arrange;
    bool asNobody;
    const char* reason;
  };
  const Case cases[] = {
      {"read_only_file", [](const std::string&, const std::string& path) { ::chmod(path.c_str(), 0444); }, false,
       std::strerror(EACCES)},
      {"unwritable_folder", [](const std::string& dir, const std::string& path) {
         ::chmod(path.c_str(), 0666);  // the file itself is writable for everyone
         ::chmod(dir.c_str(), 0555);
       }, true, std::strerror(EACCES)},
      {"libreoffice_lock", [](const std::string& dir, const std::string&) {
         cfbtest::writeFile(dir + "/.~lock.book.xls#", text("user,host,/home/user,01.01.2024 10:00,file:///x;"));
       }, false, "The file is open in another program (LibreOffice lock file present)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = cfbtest::scratchFolder(std::string("refuse_") + c.name);
    ::chmod(dir.c_str(), 0777);
    const std::string path = dir + "/book.xls";
    cfbtest::writeFile(path, text("old"));
    c.arrange(dir, path);
    const std::size_t before = entriesIn(dir);
    std::string message;
    auto save = [&] { saveFileAtomically(path, text("new")); };
    if (c.asNobody) {
      message = asNobody(save);
    } else {
      try {
        save();
      } catch (const Error& e) {
        message = e.what();
      }
    }
    EXPECT_EQ(message, "Datei \"" + path + "\" kann nicht erstellt werden. " + c.reason);
    ::chmod(dir.c_str(), 0777);
    EXPECT_EQ(readWholeFile(path), text("old"));
    EXPECT_EQ(entriesIn(dir), before);
  }
}

TEST(SaveFileAtomically, LockFileBesideTheLinkTargetCountsToo) {
  const std::string dir = cfbtest::scratchFolder("lock_target");
  fs::create_directories(dir + "/real");
  cfbtest::writeFile(dir + "/real/data.xls", text("old"));
  fs::create_symlink("real/data.xls", dir + "/link.xls");
  cfbtest::writeFile(dir + "/real/.~lock.data.xls#", text("x"));
  EXPECT_THROW(saveFileAtomically(dir + "/link.xls", text("new")), Error);
  EXPECT_EQ(readWholeFile(dir + "/real/data.xls"), text("old"));
}

}  // namespace
}  // namespace workbook
