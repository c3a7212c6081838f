// File reading and atomic replacing on Windows, with the wide-character API throughout; paths
// arrive as UTF-8.
//
// The save does not write into the old file while it can help it: a failure while writing would
// destroy the user's only copy. It writes a temporary file in the same folder, flushes it, and
// lets ReplaceFileW put it in place (keeping the old file's attributes and security), or
// MoveFileExW when there is no old file yet. Only a file that may be written but not replaced
// (no delete right on it), or one in a folder that lets no temporary file be created, is written
// in place.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

#include "workbook/FileIo.h"
#include "workbook/FileIoText.h"

namespace workbook {
namespace {

std::wstring toWide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string toUtf8(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The system's text for an error code, in the user's language.
std::string systemText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? toUtf8(std::wstring(buffer, n)) : "Error " + std::to_string(code);
  if (buffer) LocalFree(buffer);
  return text;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  BOOL close() {
    BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// Deletes the temporary file unless it was moved into place.
class TempFile {
 public:
  explicit TempFile(std::wstring path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  const std::wstring& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::wstring path_;
};

std::wstring folderOf(const std::wstring& path) {
  auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring nameOf(const std::wstring& path) {
  auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A save keeps its temporary file ("~" NAME "." digits ".tmp") open without sharing until it is
// closed right before the replace, so one that can be deleted belongs to a save that was killed.
// Such leftovers are full copies of the workbook; without this they would pile up. Files written
// in the last few seconds are left alone: a live save closes its file an instant before it
// replaces the workbook with it.
void removeStaleTemps(const std::wstring& folder, const std::wstring& name) {
  const std::wstring prefix = L"~" + name + L".";
  const std::wstring suffix = L".tmp";
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\" + prefix + L"*" + suffix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME nowFt{};
  GetSystemTimeAsFileTime(&nowFt);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  constexpr unsigned long long kMinAge = 3ull * 10'000'000ull;  // 3 s in 100 ns units
  do {
    const std::wstring file = found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (file.size() <= prefix.size() + suffix.size()) continue;
    const std::wstring middle = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    if (middle.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    if (ticks(nowFt) < ticks(found.ftLastWriteTime) + kMinAge) continue;
    DeleteFileW((folder + L"\\" + file).c_str());  // fails for a file a live save holds open
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// The file a symbolic link finally names, so that the link stays and its target is replaced.
std::wstring resolveLinks(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  Handle h(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return path;
  DWORD n = GetFinalPathNameByHandleW(h.get(), nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0) return path;
  std::wstring target(n, L'\0');
  n = GetFinalPathNameByHandleW(h.get(), target.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  target.resize(n);
  return target;
}

// Writes all pieces to the handle; a failure throws the creating text for `path`.
void writeAllPieces(HANDLE file, const std::string& path, std::span<const ByteView> pieces) {
  writePieces(pieces, [&](ByteView data) {
    std::size_t done = 0;
    while (done < data.size()) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file, data.data() + done, chunk, &written, nullptr)) throw createFailure(path, systemText(GetLastError()));
      done += written;
    }
  });
}

// The plain save: the existing file is opened without sharing, truncated, written and flushed.
// Attributes and security stay as they were.
void saveInPlace(const std::string& path, const std::wstring& target, std::span<const ByteView> pieces,
                 const std::function<void()>& beforeReplace) {
  if (beforeReplace) beforeReplace();
  Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) throw createFailure(path, systemText(GetLastError()));
  writeAllPieces(file.get(), path, pieces);
  if (!FlushFileBuffers(file.get())) throw createFailure(path, systemText(GetLastError()));
  if (!file.close()) throw createFailure(path, systemText(GetLastError()));
}

// Another program holding the target for a moment (a virus scanner, an indexer, a reader
// without delete sharing) makes the replace fail; it is tried again for a short while.
bool passingHold(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_UNABLE_TO_REMOVE_REPLACED ||
         code == ERROR_ACCESS_DENIED;
}

// Puts the written temporary file in the old one's place.
void replaceWith(const std::string& path, const std::wstring& target, const std::wstring& temp, bool exists) {
  constexpr int kTries = 40;  // 25 ms apart: about a second
  for (int attempt = 1;; ++attempt) {
    if (!exists) {
      if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
    } else if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return;
    }
    const DWORD code = GetLastError();
    // The old file is gone and the new one still under its temporary name: move it in place.
    if (exists && code == ERROR_UNABLE_TO_MOVE_REPLACEMENT && GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
      exists = false;
      continue;
    }
    if (!passingHold(code) || attempt == kTries) throw createFailure(path, systemText(code));
    Sleep(25);
  }
}

}  // namespace

std::string lockFileFor(const std::string& path) {
  const std::wstring target = resolveLinks(toWide(path));
  return toUtf8(folderOf(target) + L"\\.~lock." + nameOf(target) + L"#");
}

std::string lockedByOtherDescription() { return systemText(ERROR_SHARING_VIOLATION); }

Bytes readWholeFile(const std::string& path) {
  Handle h(CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) throw openFailure(path, systemText(GetLastError()));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.get(), &size)) throw openFailure(path, systemText(GetLastError()));
  Bytes data;
  data.reserve(static_cast<std::size_t>(size.QuadPart));
  std::uint8_t buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) throw openFailure(path, systemText(GetLastError()));
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  return data;
}

void saveFileAtomically(const std::string& path, ByteView data) {
  const ByteView one[] = {data};
  saveFileAtomically(path, one);
}

void saveFileAtomically(const std::string& path, std::span<const ByteView> pieces,
                        const std::function<void()>& beforeReplace) {
  const std::wstring target = resolveLinks(toWide(path));
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists) {
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
      throw createFailure(path, systemText(ERROR_ACCESS_DENIED));
    // A program holding the file without sharing makes this open fail, as it would make the
    // replacement fail later; asking now leaves no temporary file behind. A file we may write
    // but not delete cannot be replaced, only written in place.
    Handle probe(CreateFileW(target.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid()) {
      const DWORD code = GetLastError();
      if (code != ERROR_ACCESS_DENIED) throw createFailure(path, systemText(code));
      Handle writeOnly(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!writeOnly.valid()) throw createFailure(path, systemText(GetLastError()));
      writeOnly.close();
      return saveInPlace(path, target, pieces, beforeReplace);
    }
  }

  removeStaleTemps(folderOf(target), nameOf(target));
  std::random_device random;
  std::wstring tempPath;
  HANDLE raw = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && raw == INVALID_HANDLE_VALUE; ++attempt) {
    tempPath = folderOf(target) + L"\\~" + nameOf(target) + L"." + std::to_wstring(random() % 1000000000u) + L".tmp";
    raw = CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (raw == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (exists && code == ERROR_ACCESS_DENIED) return saveInPlace(path, target, pieces, beforeReplace);
    throw createFailure(path, systemText(code));
  }
  Handle file(raw);
  TempFile temp(tempPath);

  writeAllPieces(file.get(), path, pieces);
  if (!FlushFileBuffers(file.get())) throw createFailure(path, systemText(GetLastError()));
  if (!file.close()) throw createFailure(path, systemText(GetLastError()));
  if (beforeReplace) beforeReplace();  // a throw leaves the old file; `temp` removes the new one

  replaceWith(path, target, temp.path(), exists);
  temp.release();
}

}  // namespace workbook
