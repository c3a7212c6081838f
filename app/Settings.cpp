#include "app/Settings.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "app/IniFile.h"
#include "app/Platform.h"
#include "app/Unit1.h"

namespace {

std::filesystem::path settingsFile(const TForm1& form) {
  return std::filesystem::u8path(form.SettingsFolder + "config.ini");
}

// The window's default place without a settings file, and where it goes on the primary screen's
// work area when its stored place lies on no screen.
constexpr int kDefaultLeft = 80;
constexpr int kDefaultTop = 50;

bool intersects(const ui::Rect& a, const ui::Rect& b) {
  // 64-bit: a stored position near the int limits plus the window's size must not overflow.
  const auto right = [](const ui::Rect& r) { return std::int64_t{r.left} + r.width; };
  const auto bottom = [](const ui::Rect& r) { return std::int64_t{r.top} + r.height; };
  return a.left < right(b) && b.left < right(a) && a.top < bottom(b) && b.top < bottom(a);
}

// Where a window stored at `window` opens: where it was stored when it meets any work area (or
// when the system names none), otherwise on the primary one (the first).
std::pair<int, int> PlaceOnScreen(const ui::Rect& window, const std::vector<ui::Rect>& workAreas) {
  if (workAreas.empty()) return {window.left, window.top};
  for (const ui::Rect& area : workAreas) {
    if (intersects(window, area)) return {window.left, window.top};
  }
  // The default offset from the primary work area's corner, moved in as far as a small work area
  // needs so that the window starts inside it.
  const ui::Rect& primary = workAreas.front();
  const int dx = std::clamp(primary.width - window.width, 0, kDefaultLeft);
  const int dy = std::clamp(primary.height - window.height, 0, kDefaultTop);
  return {primary.left + dx, primary.top + dy};
}

}  // namespace

std::string ExeBaseNameOf(const std::filesystem::path& exe) {
  const std::u8string u8 = exe.filename().u8string();
  std::string name(u8.begin(), u8.end());
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string SettingsFolderFor(std::string_view documents, std::string_view exeBaseName,
                              char separator) {
  std::string folder(documents);
  folder += separator;
  folder += exeBaseName;
  folder += separator;
  return folder;
}

void PrepareSettingsFolder(TForm1& form) {
  form.ExeBaseName = ExeBaseNameOf(form.application().exeName());
  form.SettingsFolder = SettingsFolderFor(DocumentsFolder(), form.ExeBaseName, PathSeparator());
  // A link that leads to a folder counts as a folder (is_directory follows links).
  const std::filesystem::path folder = std::filesystem::u8path(form.SettingsFolder);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directories(folder, ec);
}

void LoadSettings(TForm1& form) {
  const IniFile ini(settingsFile(form));
  // A place stored on a monitor that is gone would open the window where nobody sees it; one that
  // is at least partly on a screen is kept. The size is the client size: the frame adds only a
  // few pixels, and a window showing no more than its frame is no better than one off screen.
  const ui::Rect stored{ini.readInteger("WINDOW", "Left", kDefaultLeft),
                        ini.readInteger("WINDOW", "Top", kDefaultTop), form.width(), form.height()};
  const auto [left, top] = PlaceOnScreen(stored, form.application().screenWorkAreas());
  form.setLeft(left);
  form.setTop(top);
  // An index naming no entry leaves the list without selection (itemIndex -1); no change event.
  form.ComboBox2.setItemIndex(ini.readInteger("TIMER", "Intervall", 0));
  form.ComboBox1.setItemIndex(ini.readInteger("EXCEL", "Spalte", 0));
  form.CheckBox1.setChecked(ini.readBool("EXCEL", "Automatisch", true));
  // A PC/SC reader pinned by its name as the service lists it; empty or absent: automatic. No
  // control changes it, so the close does not write it and the file keeps what the user put.
  form.PcscReaderName = ini.readString("PCSC", "Leser", "");
  // The list options: off unless set; not written by the close either.
  form.SkipDuplicates = ini.readBool("OPTIONEN", "DoppelteNichtEintragen", false);
  form.NextFreeRow = ini.readBool("OPTIONEN", "NaechsteFreieZeile", false);
  form.AutoEnter = ini.readBool("OPTIONEN", "AutomatischEintragen", false);
}

void SaveSettings(TForm1& form) {
  IniFile ini(settingsFile(form));
  // left()/top() hold the restored position, also while the window is minimized.
  ini.writeInteger("WINDOW", "Left", form.left());
  ini.writeInteger("WINDOW", "Top", form.top());
  ini.writeInteger("TIMER", "Intervall", form.ComboBox2.itemIndex());
  ini.writeInteger("EXCEL", "Spalte", form.ComboBox1.itemIndex());
  ini.writeBool("EXCEL", "Automatisch", form.CheckBox1.checked());
}
