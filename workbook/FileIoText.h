#pragma once
// The two user texts of file I/O, shared by the platform files.
#include <string>

#include "workbook/Errors.h"

namespace workbook {

// "Datei <path> kann nicht geöffnet werden. <description>"
Error openFailure(const std::string& path, const std::string& description);
// "Datei "<path>" kann nicht erstellt werden. <description>"
Error createFailure(const std::string& path, const std::string& description);

}  // namespace workbook
