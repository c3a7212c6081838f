#pragma once
// What the platform files of file I/O share: the two user texts, and the writing of pieces.
#include <functional>
#include <span>
#include <string>

#include "workbook/Bytes.h"
#include "workbook/Errors.h"

namespace workbook {

// "Datei <path> kann nicht geöffnet werden. <description>"
Error openFailure(const std::string& path, const std::string& description);
// "Datei "<path>" kann nicht erstellt werden. <description>"
Error createFailure(const std::string& path, const std::string& description);

// ".~lock.<name>#" beside the file a save of `path` replaces (symbolic links followed): the lock
// file LibreOffice keeps beside an open document, and the entry lock's.
std::string lockFileFor(const std::string& path);
// The reason the creating text gives when another program's lock file keeps a save out.
std::string lockedByOtherDescription();

// Hands the pieces to `writeAll` (which writes all it is given or throws) in order, joining
// short pieces in a buffer so that many small pieces cost few system calls; long ones go as they
// are, without a copy.
void writePieces(std::span<const ByteView> pieces, const std::function<void(ByteView)>& writeAll);

}  // namespace workbook
