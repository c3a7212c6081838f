#include "app/Chipreg.h"

#include <optional>
#include <system_error>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "device/DriverLibrary.h"
#include "ui/Application.h"

std::string BindDriver(const std::filesystem::path& exePath) {
  // Kept for the rest of the process: installed tables point into it.
  static std::optional<device::DriverLibrary> library;
  device::clearDriver();
  library.reset();

  const std::filesystem::path besideExe = exePath.parent_path() / device::DriverLibrary::fileName();
  std::error_code ec;
  library.emplace(std::filesystem::exists(besideExe, ec) ? device::DriverLibrary::load(besideExe)
                                                         : device::DriverLibrary::loadDefault());
  if (!library->ok()) return library->error();
  if (!device::setDriver(library->table())) return library->path().string() + ": driver table incomplete";
  return {};
}

int runChipreg(ui::Backend& backend, const RunOptions& options) {
  const std::string driverError = BindDriver(options.exePath);

  ui::Application app(backend, options.exePath);
  device::setErrorBox([&app](const std::string& message) {
    app.messageBox(message, ui::MessageIcon::Stop);
  });

  {
    TForm1 form(app);
    app.createForm(form);
    if (!driverError.empty()) form.Memo1.appendLine(driverError);
    if (options.started) options.started(form);
    app.run();
  }

  device::setErrorBox(nullptr);
  return 0;
}
