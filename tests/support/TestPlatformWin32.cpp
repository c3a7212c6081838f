// The test platform on Windows: the CRT's environment, the shell's known folders, CreateProcessW
// with a pipe, file attributes and sharing modes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/TestPlatform.h"

namespace testsupport {
namespace {

std::wstring toWide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string toUtf8(const std::wstring& s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// One argument as the C runtime's command-line parser reads it back (backslashes before a quote
// doubled, quotes escaped).
std::wstring quotedArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

bool onWindows() { return true; }

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  // _putenv_s with an empty value removes the variable, from the CRT's copy and the process's.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}

// The shell reads the user's Documents folder from the "Personal" value of User Shell Folders
// (REG_EXPAND_SZ); Wine 8 has no SHSetKnownFolderPath, so the value is set there directly and
// its previous text put back afterwards, unexpanded.
const wchar_t kUserShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

DocumentsFolderOverride::DocumentsFolderOverride(const std::filesystem::path& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("User Shell Folders cannot be opened");
  }
  wchar_t previous[2048] = {};
  DWORD size = sizeof previous - sizeof(wchar_t);
  if (RegQueryValueExW(key, L"Personal", nullptr, nullptr, reinterpret_cast<BYTE*>(previous), &size) == ERROR_SUCCESS) {
    previous_ = toUtf8(previous);
  }
  const std::wstring value = folder.wstring();
  const LONG set = RegSetValueExW(key, L"Personal", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (set != ERROR_SUCCESS) throw std::runtime_error("the Documents folder cannot be set to " + folder.string());
}

DocumentsFolderOverride::~DocumentsFolderOverride() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (previous_) {
    const std::wstring value = toWide(*previous_);
    RegSetValueExW(key, L"Personal", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(key, L"Personal");
  }
  RegCloseKey(key);
}

unsigned long processId() { return GetCurrentProcessId(); }

ProgramResult runProgram(const std::vector<std::string>& argv, bool withErrors) {
  ProgramResult result;
  std::wstring commandLine;
  for (const std::string& arg : argv) commandLine += (commandLine.empty() ? L"" : L" ") + quotedArgument(toWide(arg));

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0)) return result;
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul.get();
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = withErrors ? writeEnd.get() : nul.get();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    return result;
  }
  Handle processHandle(process.hProcess), threadHandle(process.hThread);
  writeEnd.reset();  // the child holds the only write end now: reading ends when it exits
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(readEnd.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) result.output.append(buffer, n);
  WaitForSingleObject(processHandle.get(), INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(processHandle.get(), &code)) result.status = static_cast<int>(code);
  return result;
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv) {
  std::wstring commandLine;
  for (const std::string& arg : argv) commandLine += (commandLine.empty() ? L"" : L" ") + quotedArgument(toWide(arg));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul.get();
  startup.hStdOutput = nul.get();
  startup.hStdError = nul.get();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process))
    return;
  CloseHandle(process.hThread);
  process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

RunningProgram::~RunningProgram() {
  if (!started()) return;
  if (!status_) kill();
  CloseHandle(reinterpret_cast<HANDLE>(process_));
}

bool RunningProgram::running() {
  if (!started() || status_) return false;
  if (WaitForSingleObject(reinterpret_cast<HANDLE>(process_), 0) == WAIT_TIMEOUT) return true;
  wait();
  return false;
}

bool RunningProgram::kill() {
  if (!running()) return false;
  constexpr UINT kKilled = 0xDEAD;
  const bool killed = TerminateProcess(reinterpret_cast<HANDLE>(process_), kKilled) != 0;
  WaitForSingleObject(reinterpret_cast<HANDLE>(process_), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(reinterpret_cast<HANDLE>(process_), &code);
  status_ = code == kKilled ? -1 : static_cast<int>(code);
  return killed && code == kKilled;
}

int RunningProgram::wait() {
  if (!started()) return -1;
  if (!status_) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(process_), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(reinterpret_cast<HANDLE>(process_), &code);
    status_ = static_cast<int>(code);
  }
  return *status_;
}

bool linuxToolsAvailable() { return false; }

std::optional<std::string> runAsNobody(const std::function<std::string()>&) { return std::nullopt; }

void setReadOnly(const std::filesystem::path& path, bool readOnly) {
  const std::wstring wide = path.wstring();
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("no file " + path.string());
  SetFileAttributesW(wide.c_str(), readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                                            : (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}));
}

bool HeldOpenFile::supported() { return true; }

HeldOpenFile::HeldOpenFile(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
}

HeldOpenFile::~HeldOpenFile() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

std::string systemDescription(SystemFailure failure) {
  const DWORD code = failure == SystemFailure::NotFound       ? ERROR_FILE_NOT_FOUND
                     : failure == SystemFailure::AccessDenied ? ERROR_ACCESS_DENIED
                                                              : ERROR_SHARING_VIOLATION;
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? toUtf8(std::wstring(buffer, n)) : "Error " + std::to_string(code);
  if (buffer) LocalFree(buffer);
  return trimmed(text);
}

}  // namespace testsupport
