#pragma once
// One main window in the headless backend, with the home folder redirected.
#include <memory>

#include "TempHome.h"
#include "app/Unit1.h"
#include "ui/Application.h"
#include "ui/headless/HeadlessBackend.h"

struct Form1Harness {
  TempHome home;
  ui::headless::HeadlessBackend backend{0};
  ui::Application app{backend, "/opt/tools/ChipReg.exe"};
  std::unique_ptr<TForm1> form;

  // The settings file the window uses.
  std::filesystem::path settingsFile() const { return home.settingsFolder("ChipReg") / "config.ini"; }
  // Builds Form1 and runs FormCreate.
  TForm1& create() {
    form = std::make_unique<TForm1>(app);
    app.createForm(*form);
    return *form;
  }
};
