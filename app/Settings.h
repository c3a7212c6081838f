#pragma once
// The settings file: five keys in "config.ini" in a folder named after the executable under the
// user's Documents folder. Read once in FormCreate, written once in FormClose.
//
// | section  | key         | applied to / written from | default |
// | WINDOW   | Left        | Form1 left (restored)     | 80      |
// | WINDOW   | Top         | Form1 top (restored)      | 50      |
// | TIMER    | Intervall   | ComboBox2 item index      | 0       |
// | EXCEL    | Spalte      | ComboBox1 item index      | 0       |
// | EXCEL    | Automatisch | CheckBox1 ticked          | true    |
#include <filesystem>
#include <string>
#include <string_view>

class TForm1;

// The executable's file name cut before its last "."; a name without a dot is taken whole.
std::string ExeBaseNameOf(const std::filesystem::path& exe);

// `documents` + separator + `exeBaseName` + separator. With no Documents folder the result is a
// folder directly under the root: separator + `exeBaseName` + separator.
std::string SettingsFolderFor(std::string_view documents, std::string_view exeBaseName,
                              char separator);

// First step of FormCreate: sets ExeBaseName and SettingsFolder and creates the folder with its
// missing parents. A failure is ignored (the close then meets the write failure).
void PrepareSettingsFolder(TForm1& form);

// Reads the five keys and applies them. Never fails; absent or malformed values give defaults.
// A stored position whose window rectangle meets no screen's work area is replaced by 80, 50 from
// the primary work area's top-left corner (nearer to it on a work area too small for that).
void LoadSettings(TForm1& form);

// Writes the five keys in table order. Throws EIniFileException at the first failed write;
// keys written before it stay written.
void SaveSettings(TForm1& form);
