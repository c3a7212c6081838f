// Mapping a file read-only on POSIX systems. The mapping is private and read-only: nothing is ever
// written through it. It shows the file as it is on disk, so whoever replaces the workbook must
// do it by writing a new file, or gather the bytes before writing into this one (the in-place
// save does).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "workbook/FileIo.h"
#include "workbook/FileIoText.h"
#include "workbook/MappedFile.h"

namespace workbook {

std::shared_ptr<const MappedFile> MappedFile::open(const std::string& path) {
  std::shared_ptr<MappedFile> file(new MappedFile);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw openFailure(path, std::strerror(errno));
  struct stat st {};
  void* at = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (at == MAP_FAILED) {
    // Empty files, folders, devices, and systems that map no such file: read as before, with
    // readWholeFile's errors.
    file->read_ = readWholeFile(path);
    file->bytes_ = file->read_;
    return file;
  }
  file->mapping_ = at;
  file->bytes_ = ByteView(static_cast<const std::uint8_t*>(at), static_cast<std::size_t>(st.st_size));
  return file;
}

MappedFile::~MappedFile() {
  if (mapping_) ::munmap(mapping_, bytes_.size());
}

}  // namespace workbook
