#pragma once
// The lock that makes one entry (read the workbook, change it, replace it) exclusive among
// processes, also on other machines sharing the folder as far as its file system tells them.
//
// It is a lock file beside the workbook in LibreOffice's name and format, ".~lock.<name>#" holding
// one line "<user>,<user>,<host>,<dd.mm.yyyy hh:mm>,<marker>;", so LibreOffice shows the workbook
// as in use while an entry runs, and an entry in turn waits for the lock file LibreOffice keeps
// for a workbook it has open. The marker ("chipreg-entry:<pid>", where LibreOffice writes its
// profile URL) tells our own lock files from others'.
//
// A lock file is created exclusively (O_CREAT|O_EXCL, CREATE_NEW). Its holder keeps it open until
// the entry ends: on Linux with a flock on it, on Windows without letting others write or delete
// it (but read it, as LibreOffice does to name the holder). So a lock file that a process can
// flock, or open without sharing, has no live holder: a killed holder's file is recognisably
// abandoned. A lock file is taken over (removed, then created anew) when
//   - it is one of ours, no process holds it open or locked, and it was made on this host (or
//     its process is gone here, where the file system offers no flock);
//   - it is one of ours from another host and older than kAbandonedAfter (another machine's
//     process cannot be asked, and an entry takes well under a second);
//   - it is empty, held by no one and older than kEmptyAbandonedAfter (a holder killed between
//     creating and writing it).
// A lock file of another program (LibreOffice) is never taken over; it is waited for like a live
// one of ours. After kWait the entry goes on without the lock and its save fails with the
// creating text, so the workbook stays as it was.
// A folder that lets no lock file be made (no permission, read-only medium, missing folder)
// leaves the entry unlocked: the read and the save then report what stands in their way.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace workbook {

class EntryLock {
 public:
  static constexpr std::chrono::milliseconds kWait{5000};
  static constexpr std::chrono::seconds kAbandonedAfter{30};
  static constexpr std::chrono::seconds kEmptyAbandonedAfter{1};

  // Takes the lock for the workbook at `path` (symbolic links followed to the file they name),
  // trying again every few tens of milliseconds for up to `wait` while another holds it. Blocks;
  // dispatches nothing.
  explicit EntryLock(const std::string& path, std::chrono::milliseconds wait = kWait);
  ~EntryLock();
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;

  // The lock file is ours until the destructor removes it.
  bool held() const { return handle_ != kNoHandle; }
  // Another program's lock file (or a live one of ours) stayed for the whole wait.
  bool busy() const { return busy_; }
  // Fails with "Datei "<path>" kann nicht erstellt werden. <reason>" when busy(): what a save of
  // the workbook must do then.
  void throwIfBusy(const std::string& path) const;

  // Whether `lockPath` is the lock file of an EntryLock alive in this process, so that a save
  // does not take its own entry's lock for another program's.
  static bool ownedHere(const std::string& lockPath);

  // What a lock file's line says about its maker; nullopt for a line that is not ours.
  struct Owner {
    std::string user, host;
    unsigned long pid = 0;
  };
  static std::optional<Owner> ourOwner(const std::string& content);
  // The line this process writes into its lock files.
  static std::string ownLine();

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::string lockPath_;
  std::string line_;  // what our lock file holds
  std::intptr_t handle_ = kNoHandle;
  bool busy_ = false;
};

}  // namespace workbook
