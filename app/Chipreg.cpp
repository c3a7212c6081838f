#include "app/Chipreg.h"

#include <system_error>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "device/DriverLibrary.h"
#include "device/PcscApi.h"
#include "ui/Application.h"

std::string BindDriver(const std::filesystem::path& exePath) {
  const std::filesystem::path besideExe = exePath.parent_path() / device::DriverLibrary::fileName();
  std::error_code ec;
  // installDriver keeps the library loaded for the rest of the process, or falls back to the
  // platform's own serial driver where there is one.
  const device::BoundDriver bound =
      device::installDriver(std::filesystem::exists(besideExe, ec) ? device::DriverLibrary::load(besideExe)
                                                                   : device::DriverLibrary::loadDefault());
  // One line says which driver runs; when it is not the vendor library, it also says why.
  if (bound.kind == device::BoundDriver::Kind::KernelSerial && !bound.libraryError.empty())
    return bound.logLine + "; " + bound.libraryError;
  return bound.logLine;
}

int runChipreg(ui::Backend& backend, const RunOptions& options) {
  const std::string driverLine = BindDriver(options.exePath);
  // The smart-card service for PC/SC readers; without it only the FT232 adapter is looked for.
  const std::string pcscLine = device::pcsc::installDefaultApi();

  ui::Application app(backend, options.exePath);
  device::setErrorBox([&app](const std::string& message) {
    app.messageBox(message, ui::MessageIcon::Stop);
  });

  {
    TForm1 form(app);
    app.createForm(form);
    // One line for both: the driver bound and whether PC/SC readers can be used.
    form.Memo1.appendLine(driverLine + "; " + pcscLine);
    if (options.started) options.started(form);
    app.run();
  }

  device::setErrorBox(nullptr);
  device::pcsc::clearApi();
  return 0;
}
