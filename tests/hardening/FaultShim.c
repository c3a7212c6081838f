/* Failing writes for a process that saves through a temporary file, loaded with LD_PRELOAD.
 *
 * Only descriptors whose file name ends in ".tmp" are touched (the save's temporary file); every
 * other file and every other process behaves as usual. What fails is told by the environment:
 *
 *   CHIPREG_FAULT=short      every write or pwrite takes at most a third of what it is given
 *                            (a partial write, which is not an error: the writer must go on)
 *   CHIPREG_FAULT=eintr      the first write is interrupted (-1, EINTR) before writing anything
 *   CHIPREG_FAULT=enospc     the file fills up at CHIPREG_FAULT_AT bytes: the write that crosses
 *                            it writes up to there, the next one fails with ENOSPC
 *   CHIPREG_FAULT=eio-write  the same with EIO
 *   CHIPREG_FAULT=eio-fsync  fsync and fdatasync fail with EIO
 *   CHIPREG_FAULT=eio-close  close closes the descriptor and reports EIO (as NFS may)
 *
 * CHIPREG_FAULT_LOG names a file that gets one line per injected fault, so that a test can tell
 * that the fault really happened.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef int (*FdFn)(int);

static long long gWritten; /* bytes that reached temporary files */
static int gInterrupted;

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

static const char* mode(void) {
  const char* m = getenv("CHIPREG_FAULT");
  return m ? m : "";
}

static int isMode(const char* name) { return strcmp(mode(), name) == 0; }

static int isTemporary(int fd) {
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 4) return 0;
  path[n] = '\0';
  return strcmp(path + n - 4, ".tmp") == 0;
}

/* Appends one line to the log without going through the intercepted write. */
static void logFault(const char* what, long long at) {
  const char* log = getenv("CHIPREG_FAULT_LOG");
  if (!log) return;
  FILE* f = fopen(log, "a");
  if (!f) return;
  fprintf(f, "%s at %lld\n", what, at);
  fclose(f);
}

/* How many of `count` bytes may be written now; -1 with errno set for a failing write. */
static ssize_t allowed(size_t count) {
  if (isMode("short")) {
    size_t part = count > 3 ? count / 3 : count;
    if (part < count) logFault("short write", gWritten);
    return (ssize_t)part;
  }
  if (isMode("eintr") && !gInterrupted) {
    gInterrupted = 1;
    logFault("EINTR", gWritten);
    errno = EINTR;
    return -1;
  }
  if (isMode("enospc") || isMode("eio-write")) {
    const char* at = getenv("CHIPREG_FAULT_AT");
    long long limit = at ? atoll(at) : 0;
    if (gWritten >= limit) {
      logFault(isMode("enospc") ? "ENOSPC" : "EIO", gWritten);
      errno = isMode("enospc") ? ENOSPC : EIO;
      return -1;
    }
    if (gWritten + (long long)count > limit) {
      logFault("short write", gWritten);
      return (ssize_t)(limit - gWritten);
    }
  }
  return (ssize_t)count;
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static WriteFn real;
  if (!real) real = (WriteFn)next("write");
  if (!isTemporary(fd)) return real(fd, buffer, count);
  ssize_t n = allowed(count);
  if (n < 0) return -1;
  n = real(fd, buffer, (size_t)n);
  if (n > 0) gWritten += n;
  return n;
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  static PwriteFn real;
  if (!real) real = (PwriteFn)next("pwrite");
  if (!isTemporary(fd)) return real(fd, buffer, count, offset);
  ssize_t n = allowed(count);
  if (n < 0) return -1;
  n = real(fd, buffer, (size_t)n, offset);
  if (n > 0) gWritten += n;
  return n;
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) { return pwrite(fd, buffer, count, offset); }

static int failSync(int fd, const char* name) {
  FdFn real = (FdFn)next(name);
  if (isMode("eio-fsync") && isTemporary(fd)) {
    logFault(name, gWritten);
    errno = EIO;
    return -1;
  }
  return real(fd);
}

int fsync(int fd) { return failSync(fd, "fsync"); }
int fdatasync(int fd) { return failSync(fd, "fdatasync"); }

int close(int fd) {
  static FdFn real;
  if (!real) real = (FdFn)next("close");
  if (isMode("eio-close") && isTemporary(fd)) {
    real(fd);
    logFault("close", gWritten);
    errno = EIO;
    return -1;
  }
  return real(fd);
}
