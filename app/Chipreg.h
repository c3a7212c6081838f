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

// Binds the driver library (the executable's folder first, then the system's search), creates
// Form1 (running FormCreate), and runs the message loop until the window is closed. A missing
// library or function puts one line naming it into Memo1 and the tool runs on without a driver.
// Returns the process exit code.
int runChipreg(ui::Backend& backend, const RunOptions& options);

// The driver binding alone: loads the library, installs its table. Returns an empty text on
// success, else the one line for the log. The library stays loaded until the process ends.
std::string BindDriver(const std::filesystem::path& exePath);
