// TForm1's construction, creation and close handlers: the order in which the window's start and
// end call into settings, info page, device access and the poll timer.
#include "app/Unit1.h"

#include "app/Settings.h"
#include "device/D2XXUnit.h"

std::uint32_t PollIntervalMs(int itemIndex) {
  // -1 (no entry) gives 0; the list has five entries, so no larger index reaches here.
  return itemIndex < 0 ? 0u : static_cast<std::uint32_t>(itemIndex + 1) * 1000u;
}

TForm1::TForm1(ui::Application& app) : ui::Form("Form1"), app_(app) {
  buildLayout();
  wireHandlers();
}

void TForm1::wireHandlers() {
  onCreate = [this] { FormCreate(); };
  onClose = [this] { FormClose(); };
  onMoveLoopEnter = [this] { WMEnterSizeMove(); };
  onMoveLoopExit = [this] { WMExitSizeMove(); };
  Timer1.onTimer = [this] { Timer1Timer(); };
  // Off until a poll tick finds a PC/SC reader.
  PcscTimer.setEnabled(false);
  PcscTimer.setInterval(kPcscCardCheckMs);
  PcscTimer.onTimer = [this] { PcscTimerTimer(); };
  Button1.onClick = [this] { Button1Click(); };
  Button2.onClick = [this] { Button2Click(); };
  ComboBox2.onChange = [this] { ComboBox2Change(); };
  UpDown1.onChange = [this] { UpDown1Change(); };
  Label39.onClick = [this] { Label39Click(); };
}

void TForm1::FormCreate() {
  PrepareSettingsFolder(*this);
  Label8.setCaption(BuildVersionText() + VersionSuffix);
  LoadSettings(*this);

  DeviceConnected = false;
  device::UsbDevice.BaudRate = 115200;
  device::UsbDevice.WordLength = 8;  // eight data bits
  device::UsbDevice.StopBits = 0;    // one stop bit
  device::UsbDevice.Parity = 0;      // no parity
  device::UsbDevice.ShowErrors = false;

  Timer1.setInterval(PollIntervalMs(ComboBox2.itemIndex()));
  Timer1.setEnabled(true);
}

void TForm1::FormClose() {
  Timer1.setEnabled(false);
  PcscTimer.setEnabled(false);
  Pcsc.close();
  if (DeviceConnected) {
    device::Close_USB_Device();
    // When the settings cannot be written the window stays open and the user may close it again;
    // the released handle must not reach the driver a second time.
    DeviceConnected = false;
  }
  try {
    SaveSettings(*this);
  } catch (...) {
    // The error leaves this handler and the window stays open, so the tool must go on working:
    // the adapter is closed now, the caption says so, and polling resumes by the interval rule
    // (the next tick connects again).
    setCaption(kCaptionAbsent);
    Timer1.setInterval(PollIntervalMs(ComboBox2.itemIndex()));
    Timer1.setEnabled(true);
    throw;
  }
}
