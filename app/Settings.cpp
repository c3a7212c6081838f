#include "app/Settings.h"

#include <system_error>

#include "app/IniFile.h"
#include "app/Platform.h"
#include "app/Unit1.h"

namespace {

std::filesystem::path settingsFile(const TForm1& form) {
  return std::filesystem::u8path(form.SettingsFolder + "config.ini");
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
  // Left and Top are taken as they are, off-screen values included.
  form.setLeft(ini.readInteger("WINDOW", "Left", 80));
  form.setTop(ini.readInteger("WINDOW", "Top", 50));
  // An index naming no entry leaves the list without selection (itemIndex -1); no change event.
  form.ComboBox2.setItemIndex(ini.readInteger("TIMER", "Intervall", 0));
  form.ComboBox1.setItemIndex(ini.readInteger("EXCEL", "Spalte", 0));
  form.CheckBox1.setChecked(ini.readBool("EXCEL", "Automatisch", true));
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
