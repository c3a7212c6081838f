#pragma once
// Whole-file reading and atomic replacing of a workbook on disk. Platform code lives in
// FileIoPosix.cpp and FileIoWin32.cpp; paths are UTF-8.
#include <functional>
#include <span>
#include <string>

#include "workbook/Bytes.h"
#include "workbook/Errors.h"

namespace workbook {

// Reads a whole file. It is opened for reading only while other programs may hold it open for
// reading and writing (and, on Windows, deleting), and closed before the call returns.
// Failure: Error("Datei <path> kann nicht geöffnet werden. <OS description>").
Bytes readWholeFile(const std::string& path);

// Replaces the file at `path` with `data` so that a failure at any point leaves the old file
// as it was: the data go to a temporary file in the same folder, are flushed to disk, and the
// temporary file then takes the old one's place in one step. The old file's permissions (and
// on Windows its attributes) are kept; a symbolic link stays and its target is replaced.
// When the folder lets no temporary file be created or put in the old one's place, an existing
// file that may be written is written in place instead (truncated, written, flushed).
// A file without write permission, a new file in an unwritable folder, or a file held by another
// program (on Linux: a LibreOffice lock file ".~lock.<name>#" beside it) fails with
// Error("Datei \"<path>\" kann nicht erstellt werden. <OS description>") and leaves no
// temporary file behind.
void saveFileAtomically(const std::string& path, ByteView data);
// The same with the data given as pieces written one after another (PieceList::views()), so that
// a file need not be built in one buffer first. `beforeReplace`, when given, runs once all the
// data are written and flushed and before the old file is replaced (or, for a save in place,
// before it is truncated); when it throws, nothing is replaced and no temporary file stays.
void saveFileAtomically(const std::string& path, std::span<const ByteView> pieces,
                        const std::function<void()>& beforeReplace = {});

// An operating system's error description as the texts above show it: trailing blanks, line
// breaks and full stops removed.
std::string trimSystemDescription(std::string text);

}  // namespace workbook
