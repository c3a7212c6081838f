// Platform-independent part of the file I/O: the texts of the two failures, the writing of pieces.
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

void writePieces(std::span<const ByteView> pieces, const std::function<void(ByteView)>& writeAll) {
  // A piece this long is worth a system call of its own; shorter ones are gathered.
  constexpr std::size_t kJoinBelow = 64 * 1024;
  constexpr std::size_t kBufferSize = 256 * 1024;
  Bytes buffer;
  auto flush = [&] {
    if (!buffer.empty()) writeAll(buffer);
    buffer.clear();
  };
  for (ByteView piece : pieces) {
    if (piece.size() >= kJoinBelow) {
      flush();
      writeAll(piece);
      continue;
    }
    if (buffer.size() + piece.size() > kBufferSize) flush();
    if (buffer.capacity() == 0) buffer.reserve(kBufferSize);
    buffer.insert(buffer.end(), piece.begin(), piece.end());
  }
  flush();
}

}  // namespace workbook
