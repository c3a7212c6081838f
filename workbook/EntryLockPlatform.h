#pragma once
// What the entry lock needs from the system, one source per platform (EntryLockPosix.cpp,
// EntryLockWin32.cpp).
#include <chrono>
#include <cstdint>
#include <string>

namespace workbook::entrylock {

enum class Created { Yes, Exists, Refused };
// Creates `lockPath` exclusively with `content` and keeps it open (Linux: with a flock on it;
// Windows: shared for reading only) in `handle`. Refused: the folder lets no file be made there.
Created create(const std::string& lockPath, const std::string& content, std::intptr_t& handle);
// Closes the lock file this process created as `content` and removes it, unless another process
// has taken its name meanwhile.
void release(const std::string& lockPath, std::intptr_t handle, const std::string& content);

struct Found {
  std::string content;
  std::chrono::milliseconds age{0};  // since it was last written
  // No process holds it open or locked. False also where the system cannot tell (no flock).
  bool heldByNobody = false;
};
// Looks at the lock file under `lockPath` and removes it when `mayGo` says so, holding it so that
// no one else can take it over in between. True when the name is free now (removed, or gone).
bool removeIf(const std::string& lockPath, bool (*mayGo)(const Found&));

std::string userName();
std::string hostName();
unsigned long processId();
bool processAlive(unsigned long pid);
// The local time as LibreOffice writes it into a lock file: "dd.mm.yyyy hh:mm".
std::string editTime();

}  // namespace workbook::entrylock
