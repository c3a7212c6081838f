#pragma once
// What the tests need from the operating system and that differs by platform, one source file per
// platform (TestPlatformPosix.cpp, TestPlatformWin32.cpp) chosen by CMake: the environment, the
// shell's Documents folder, child processes with captured output, read-only files and files held
// open by another handle. Paths are UTF-8.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// True in the Windows build (which runs under Wine here).
bool onWindows();

// The variable's value, or nothing when it is not set.
std::optional<std::string> getEnv(const std::string& name);
// Sets the variable, or removes it when `value` is nothing.
void setEnv(const std::string& name, const std::optional<std::string>& value);

// For its lifetime the user's Documents folder is `folder` and the earlier one comes back
// afterwards. Linux: XDG_DOCUMENTS_DIR. Windows: the shell's known Documents folder of the
// current user (what SHGetSpecialFolderLocation(CSIDL_PERSONAL) then answers).
class DocumentsFolderOverride {
 public:
  explicit DocumentsFolderOverride(const std::filesystem::path& folder);
  ~DocumentsFolderOverride();
  DocumentsFolderOverride(const DocumentsFolderOverride&) = delete;
  DocumentsFolderOverride& operator=(const DocumentsFolderOverride&) = delete;

 private:
  std::optional<std::string> previous_;
};

// A fresh empty folder below the system's temporary folder, named `prefix` plus a number that
// no other running test program uses.
std::filesystem::path freshTempFolder(const std::string& prefix);
// A number that tells this test process apart from others running at the same time.
unsigned long processId();

struct ProgramResult {
  int status = -1;     // the exit code; -1 when the program could not be started or was killed
  std::string output;  // standard output, and standard error too when asked for
};
// Runs `argv[0]` with the arguments `argv[1..]` passed through unchanged (no shell), waits for it
// and captures its output. Standard error joins the output when `withErrors`, else it is dropped.
ProgramResult runProgram(const std::vector<std::string>& argv, bool withErrors);

// A program started without waiting for it (arguments passed through unchanged, output dropped),
// so that a test can watch it and kill it. The destructor kills it if it still runs.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& argv);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  bool started() const { return process_ != 0; }
  // Not yet ended.
  bool running();
  // Kills it at once (SIGKILL, TerminateProcess) and waits for its end. True when the kill ended
  // it, false when it had ended by itself.
  bool kill();
  // Waits for its end: the exit code, -1 when it was killed or never started.
  int wait();

 private:
  std::intptr_t process_ = 0;  // pid or process handle
  std::optional<int> status_;
};

// Whether the native Linux tools of the independent checks (/usr/bin/python3 with xlrd and
// olefile) can be run as child processes from this build. Not from the Windows build: Wine starts
// Linux programs but gives neither their exit status nor their output back.
bool linuxToolsAvailable();

// Runs `body` in a child process as the unprivileged user "nobody" (uid and gid 65534), where
// folder permissions apply even when the tests run as root, and returns the text it returned.
// Linux only: nothing elsewhere.
std::optional<std::string> runAsNobody(const std::function<std::string()>& body);

// Runs `body` as a user whom permission bits hold back, and returns the text it returned (by
// convention "" for success, else what went wrong). When the tests run as root, whom permission
// bits do not stop, `body` runs in a forked child that has dropped to uid and gid 65534 ("nobody")
// without supplementary groups, and its text comes back through a pipe; otherwise, and on Windows,
// `body` runs here directly.
std::string runUnprivileged(const std::function<std::string()>& body);
// True when runUnprivileged runs `body` as another user than the test's own (a root run on Linux).
bool unprivilegedIsAnotherUser();
// Hands `path` to the user runUnprivileged runs as (a root run: owner and group 65534); nothing to
// do otherwise.
void giveToUnprivilegedUser(const std::filesystem::path& path);

// Makes a file read-only for its owner (Linux: no write permission bits; Windows: the read-only
// attribute), or writable again.
void setReadOnly(const std::filesystem::path& path, bool readOnly);

// Keeps a file open for reading and writing without letting others write or delete it, as a
// spreadsheet program holds an open workbook on Windows. Only Windows has such mandatory sharing
// modes; elsewhere `supported()` is false and the file is not held.
class HeldOpenFile {
 public:
  static bool supported();
  explicit HeldOpenFile(const std::filesystem::path& path);
  ~HeldOpenFile();
  HeldOpenFile(const HeldOpenFile&) = delete;
  HeldOpenFile& operator=(const HeldOpenFile&) = delete;
  bool held() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// The operating system's description of a failure as the engine reports it (trailing blanks,
// line breaks and full stops removed): a missing file, access refused, and (Windows) a file another
// program holds without sharing.
enum class SystemFailure { NotFound, AccessDenied, SharingViolation };
std::string systemDescription(SystemFailure failure);

}  // namespace testsupport
