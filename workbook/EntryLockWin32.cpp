// The entry lock's file on Windows. The holder keeps its lock file open for writing and lets
// others only read it, so a lock file that can be opened without sharing has no live holder (on
// a network share the server answers that for every client). It is not opened delete-on-close:
// every later open would then have to share deleting, and LibreOffice could not read who holds
// the workbook.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "workbook/EntryLockPlatform.h"

namespace workbook::entrylock {
namespace {

std::wstring toWide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string toUtf8(const wchar_t* s, std::size_t size) {
  if (size == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

unsigned long long ticks(const FILETIME& t) {
  return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

Created create(const std::string& lockPath, const std::string& content, std::intptr_t& handle) {
  const std::wstring path = toWide(lockPath);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return Created::Exists;
    // A lock file that is being deleted (its holder let go while another still reads it) refuses
    // access until the last handle goes; only a name that is free means a refusing folder.
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
      if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return Created::Exists;
      const DWORD why = GetLastError();
      if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) return Created::Exists;
    }
    return Created::Refused;
  }
  DWORD written = 0;
  // A line cut short still keeps others out, which is what matters.
  WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  handle = reinterpret_cast<std::intptr_t>(h);
  return Created::Yes;
}

void release(const std::string& lockPath, std::intptr_t handle, const std::string& content) {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  // Opened again without sharing and deleted only if it still holds our line: in the instant
  // between, a waiter may have taken it for abandoned and made its own.
  HANDLE h = CreateFileW(toWide(lockPath).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  std::string found(content.size() + 1, '\0');
  DWORD n = 0;
  if (ReadFile(h, found.data(), static_cast<DWORD>(found.size()), &n, nullptr) && n == content.size() &&
      found.compare(0, n, content) == 0) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
  }
  CloseHandle(h);
}

bool removeIf(const std::string& lockPath, bool (*mayGo)(const Found&)) {
  const std::wstring path = toWide(lockPath);
  // Without sharing: fails while anyone (the holder, another waiter) has it open.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND;
  }
  Found found;
  found.heldByNobody = true;
  char buffer[1024];
  DWORD n = 0;
  while (found.content.size() <= 4096 && ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
    found.content.append(buffer, n);
  FILETIME written{}, now{};
  GetSystemTimeAsFileTime(&now);
  if (GetFileTime(h, nullptr, nullptr, &written) && ticks(now) > ticks(written))
    found.age = std::chrono::milliseconds((ticks(now) - ticks(written)) / 10'000ull);
  bool removed = false;
  if (mayGo(found)) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    removed = SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose) != 0;
  }
  CloseHandle(h);
  return removed;
}

std::string userName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(name, &size) || size == 0) return "user";
  return toUtf8(name, size - 1);
}

std::string hostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return "localhost";
  return toUtf8(name, size);
}

unsigned long processId() { return GetCurrentProcessId(); }

bool processAlive(unsigned long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // there, but another user's
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

std::string editTime() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  const auto two = [](unsigned v) { return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; };
  return two(local.wDay) + "." + two(local.wMonth) + "." + std::to_string(local.wYear) + " " + two(local.wHour) + ":" +
         two(local.wMinute);
}

}  // namespace workbook::entrylock
