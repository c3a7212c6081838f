// The entry lock's waiting, its lock file line and the judgement of a lock file found in the way;
// creating, inspecting and removing the file is platform code (EntryLockPlatform.h).
#include "workbook/EntryLock.h"

#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "workbook/EntryLockPlatform.h"
#include "workbook/FileIoText.h"

namespace workbook {
namespace {

// Where LibreOffice writes the URL of its user profile, our lock files name the tool and the
// process. LibreOffice only shows and compares the field.
constexpr const char* kMarker = "chipreg-entry:";

std::mutex registryMutex;
std::set<std::string>& registry() {
  static std::set<std::string> paths;
  return paths;
}

// LibreOffice's lock file line: fields separated by ",", ended by ";", and a backslash before
// any of ",", ";" and "\" inside a field.
std::string escaped(const std::string& field) {
  std::string out;
  for (char c : field) {
    if (c == ',' || c == ';' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      fields.back() += line[++i];
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == ';') {
      return fields;
    } else {
      fields.back() += c;
    }
  }
  return {};  // no ";": not a complete line
}

bool mayGo(const entrylock::Found& found) {
  // A holder killed between creating and writing its file; a live writer needs microseconds.
  if (found.content.empty()) return found.heldByNobody && found.age >= EntryLock::kEmptyAbandonedAfter;
  const std::optional<EntryLock::Owner> owner = EntryLock::ourOwner(found.content);
  if (!owner) return false;  // another program's: only it may remove it
  if (owner->host == entrylock::hostName()) return found.heldByNobody || !entrylock::processAlive(owner->pid);
  return found.age >= EntryLock::kAbandonedAfter;
}

}  // namespace

std::string EntryLock::ownLine() {
  const std::string user = escaped(entrylock::userName());
  return user + "," + user + "," + escaped(entrylock::hostName()) + "," + entrylock::editTime() + "," + kMarker +
         std::to_string(entrylock::processId()) + ";";
}

std::optional<EntryLock::Owner> EntryLock::ourOwner(const std::string& content) {
  const std::vector<std::string> fields = fieldsOf(content);
  if (fields.size() != 5 || fields[4].rfind(kMarker, 0) != 0) return std::nullopt;
  const std::string pid = fields[4].substr(std::string(kMarker).size());
  if (pid.empty() || pid.size() > 10 || pid.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return Owner{fields[1], fields[2], std::stoul(pid)};
}

EntryLock::EntryLock(const std::string& path, std::chrono::milliseconds wait) : lockPath_(lockFileFor(path)) {
  line_ = ownLine();
  const std::string& line = line_;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::minstd_rand random(std::random_device{}());
  for (;;) {
    std::intptr_t handle = kNoHandle;
    const entrylock::Created created = entrylock::create(lockPath_, line, handle);
    if (created == entrylock::Created::Yes) {
      handle_ = handle;
      const std::lock_guard guard(registryMutex);
      registry().insert(lockPath_);
      return;
    }
    if (created == entrylock::Created::Refused) return;
    const bool freed = entrylock::removeIf(lockPath_, &mayGo);
    if (std::chrono::steady_clock::now() >= deadline) {
      busy_ = true;
      return;
    }
    // Several waiters must not try in step; a holder's entry takes some tens of milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(freed ? 1 : 15 + random() % 35));
  }
}

EntryLock::~EntryLock() {
  if (!held()) return;
  {
    const std::lock_guard guard(registryMutex);
    registry().erase(lockPath_);
  }
  entrylock::release(lockPath_, handle_, line_);
}

void EntryLock::throwIfBusy(const std::string& path) const {
  if (busy_) throw createFailure(path, lockedByOtherDescription());
}

bool EntryLock::ownedHere(const std::string& lockPath) {
  const std::lock_guard guard(registryMutex);
  return registry().count(lockPath) != 0;
}

}  // namespace workbook
