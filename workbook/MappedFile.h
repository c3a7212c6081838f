#pragma once
// A whole file's bytes for reading without copying them: on POSIX systems the file is mapped into
// memory, so that its pages come straight from the file cache, are read only where they are
// looked at, and the parts of a workbook an entry keeps are written from there.
//
// On Windows the bytes are read into memory instead: a file with a mapped view can be neither
// deleted nor replaced there, and the save replaces exactly the file that was read.
#include <memory>
#include <string>

#include "workbook/Bytes.h"

namespace workbook {

class MappedFile {
 public:
  // Opens `path` for reading while other programs may keep it open (as readWholeFile does), and
  // closes it again; the bytes stay readable until the object goes. A file that cannot be mapped
  // (empty, no regular file) is read instead. Failure: readWholeFile's "Datei ... kann nicht
  // geöffnet werden. ..." error.
  static std::shared_ptr<const MappedFile> open(const std::string& path);

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  ByteView bytes() const { return bytes_; }

  // Whether another program shortened the file while it was mapped: the pages past its new end
  // then read as zeros instead of ending the process, and what was read from them is not the
  // file. Whoever writes a workbook from these bytes asks before it replaces anything.
  bool cutShort() const;
  // Throws openFailure's "Datei ... kann nicht geöffnet werden. ..." when cutShort().
  void requireWhole(const std::string& path) const;

 private:
  MappedFile() = default;

  ByteView bytes_;
  void* mapping_ = nullptr;  // the mapping's start, nullptr when the bytes are read into `read_`
  int guard_ = -1;           // the mapping's slot among the guarded ones, -1 for none
  Bytes read_;
};

}  // namespace workbook
