// Path shortening by the folder part. The text is split once into drive D, folder part F (up to
// and including the last separator) and name N; each step drops the first folder of F and puts
// the marker "...\" in its place, and when only the marker is left it goes, with the drive.
#include "app/PathShortening.h"

namespace {

struct PathParts {
  std::string drive;    // "C:" or empty
  std::string folders;  // up to and including the last separator, without the drive
  std::string name;
};

PathParts splitPath(std::string_view path, char sep) {
  PathParts parts;
  const std::size_t last = path.rfind(sep);
  const std::size_t cut = last == std::string_view::npos ? 0 : last + 1;
  parts.folders = std::string(path.substr(0, cut));
  parts.name = std::string(path.substr(cut));
  // Only Windows paths have drives; on Linux "a:" is an ordinary folder name.
  if (sep == '\\' && parts.folders.size() >= 2 && parts.folders[1] == ':') {
    parts.drive = parts.folders.substr(0, 2);
    parts.folders.erase(0, 2);
  }
  return parts;
}

// Drops the first folder of `folders` and puts the marker in front. `marked` says whether the
// text after an optional leading separator starts with a marker this function put there; it is
// tracked rather than guessed from a leading ".", since a real folder (".config") can start with
// a dot and would otherwise lose characters of the next folder or the whole folder part.
void dropFirstFolder(std::string& folders, bool& marked, const std::string& marker, char sep) {
  if (folders.size() == 1 && folders[0] == sep) {
    folders.clear();
    return;
  }
  const bool rooted = folders[0] == sep;
  std::string rest = folders.substr(rooted ? 1 : 0);
  if (marked) rest.erase(0, marker.size());
  const std::size_t next = rest.find(sep);
  if (next == std::string::npos) {
    rest.clear();
    marked = false;
  } else {
    rest = marker + rest.substr(next + 1);
    marked = true;
  }
  folders = rooted ? sep + rest : rest;
}

}  // namespace

std::string ShortenPathToWidth(std::string_view path, const TextWidthFunction& textWidth, int limit,
                               char separator) {
  const std::string marker = std::string("...") + separator;
  const std::string rootedMarker = separator + marker;
  PathParts p = splitPath(path, separator);
  bool marked = false;
  std::string result(path);
  while ((!p.drive.empty() || !p.folders.empty()) && textWidth(result) > limit) {
    if (p.folders == rootedMarker) {
      // "C:\...\name.xls" becomes "...\name.xls": the drive goes with the root.
      p.drive.clear();
      p.folders = marker;
      marked = true;
    } else if (p.folders.empty()) {
      p.drive.clear();
    } else {
      dropFirstFolder(p.folders, marked, marker, separator);
    }
    result = p.drive + p.folders + p.name;
  }
  return result;
}
