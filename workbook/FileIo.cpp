// Platform-independent part of the file I/O: the texts of the two failures.
#include "workbook/FileIo.h"

#include "workbook/FileIoText.h"

namespace workbook {

std::string trimSystemDescription(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == '.'))
    text.pop_back();
  return text;
}

Error openFailure(const std::string& path, const std::string& description) {
  return Error("Datei " + path + " kann nicht geöffnet werden. " + trimSystemDescription(description));
}

Error createFailure(const std::string& path, const std::string& description) {
  return Error("Datei \"" + path + "\" kann nicht erstellt werden. " + trimSystemDescription(description));
}

}  // namespace workbook
