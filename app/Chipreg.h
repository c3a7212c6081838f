#pragma once
// The program start, shared by every executable: the backend's main() builds its backend and
// calls runChipreg.
#include <filesystem>
#include <functional>
#include <string>

#include "ui/Backend.h"

class TForm1;

struct RunOptions {
  // The running executable's full path: the application title, the settings folder's name and
  // the first place the driver library is looked for all come from it.
  std::filesystem::path exePath;
  // Called after FormCreate, before the message loop; for tests and the demo to script the run.
  std::function<void(TForm1&)> started;
};

// Binds the driver (the vendor library from the executable's folder first, then the system's
// search; on Linux else the kernel serial driver), creates Form1 (running FormCreate), puts one
// line saying which driver is bound into Memo1, and runs the message loop until the window is
// closed. Without any driver the line names the missing library and the tool runs on.
// Returns the process exit code.
int runChipreg(ui::Backend& backend, const RunOptions& options);

// The driver binding alone: installs the table and returns the log line naming the driver bound
// (and, when it is not the vendor library, why). The library stays loaded until the process ends.
std::string BindDriver(const std::filesystem::path& exePath);
