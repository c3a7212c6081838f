// Windows reads the file into memory (see MappedFile.h): a mapped view would keep the save from
// replacing the workbook it was read from.
#include "workbook/FileIo.h"
#include "workbook/MappedFile.h"

namespace workbook {

std::shared_ptr<const MappedFile> MappedFile::open(const std::string& path) {
  std::shared_ptr<MappedFile> file(new MappedFile);
  file->read_ = readWholeFile(path);
  file->bytes_ = file->read_;
  return file;
}

MappedFile::~MappedFile() = default;

bool MappedFile::cutShort() const { return false; }

void MappedFile::requireWhole(const std::string&) const {}

}  // namespace workbook
