#pragma once
// The main window TForm1: its controls with their design names, the process-wide state of the
// tool (one window per run, so it lives here), and the window's handlers. The handlers are split
// by concern: Unit1.cpp (create/close), Polling.cpp, WorkbookEntry.cpp, Settings.cpp,
// InfoPage.cpp; the form description is in Unit1Layout.cpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/PcscSession.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Form.h"
#include "workbook/ListLookup.h"

inline constexpr const char* kCaptionAbsent =
    "FTDI FT232 USB to UART TTL / PN532 - Kein Gerät vorhanden ...";
inline constexpr const char* kCaptionPresent =
    "FTDI FT232 USB to UART TTL / PN532 - Gerät vorhanden ...";

// The caption while a PC/SC reader is used (the FT232 adapter absent): "<reader> - Gerät vorhanden ...".
std::string PcscCaption(const std::string& reader);
// How often the card state of a PC/SC reader is asked between poll ticks (each look returns at
// once; this bounds how long a card waits for its number).
inline constexpr std::uint32_t kPcscCardCheckMs = 100;

// The last row an entry can go to: the last row of an .xls sheet.
inline constexpr int kLastRow = 65536;
// Lines the log keeps; older lines drop from the top (about four days of polling every second).
inline constexpr std::size_t kLogLines = 10000;

// The entry button's caption while a chip number is pending: "Nr: " + row + "  EINTRAGEN".
std::string EntryCaption(int row);

// The notice line's texts: "Chip <n> steht bereits in Zeile <r>" (several: "in Zeilen <r>, <r>")
// or "Chip <n> ist neu in der Liste"; for a UID without a chip number
// "Chip mit <k>-Byte-UID <hex bytes> wird nicht unterstützt".
std::string ListNoticeText(const std::string& chipNumber, const std::vector<int>& rows);
std::string UnsupportedUidText(const std::vector<std::uint8_t>& uid);

// The poll timer's interval for an item index of ComboBox2: (index + 1) x 1000 ms; -1 (nothing
// selected) gives 0, a timer that does not tick.
std::uint32_t PollIntervalMs(int itemIndex);

class TForm1 : public ui::Form {
 public:
  // Builds every control in its design state and wires the handlers. FormCreate runs later, when
  // the Application takes the form (Application::createForm).
  explicit TForm1(ui::Application& app);

  ui::Application& application() { return app_; }

  // --- Handlers ---------------------------------------------------------------------------------
  void FormCreate();
  void FormClose();
  void Timer1Timer();
  void Button1Click();
  void Button2Click();
  void ComboBox2Change();
  void UpDown1Change();  // the user stepped or typed the row
  void Label39Click();
  void WMEnterSizeMove();  // the user starts dragging the window
  void WMExitSizeMove();   // the drag ended
  void PcscTimerTimer();   // the quick card check of a PC/SC reader between poll ticks

  // --- Procedures of the polling cycle and the info page ----------------------------------------
  // Returns after at least `ms` milliseconds, dispatching window messages meanwhile.
  void DelayWithMessages(std::uint32_t ms);
  void SendConnectFrame();
  void SendPollFrames();
  // One look at the smart-card service (refreshList: also the reader list), its lines logged,
  // the caption following the reader in use, a UID published.
  void PcscLook(bool refreshList);
  // A PC/SC card answered with a UID that is not 4 bytes long, so it has no chip number: logged.
  void ShowUidWithoutNumber(const std::vector<std::uint8_t>& uid);
  // Looks the pending chip number up in the chosen workbook's chip column and shows the result on
  // the notice line; the rows that hold it, or nothing when there is no number, no workbook or
  // the workbook cannot be read (the line says so). Never throws.
  std::optional<std::vector<int>> LookUpPendingChip();
  enum class ListNoticeKind { Plain, Warning };
  void SetListNotice(const std::string& text, ListNoticeKind kind);
  // After a look-up: with SkipDuplicates on, a chip the list holds leaves the entry button off,
  // its caption naming the row.
  void ApplyListResult(const std::optional<std::vector<int>>& rows);
  // The row after the last non-empty cell of the chosen workbook's chip column; 0 when it cannot
  // be read.
  int NextFreeRowOfList();
  // With AutoEnter on: enters the pending chip through the entry button's handler when the list
  // was read and does not hold it, once per presence on the reader; a failure shows its box as a
  // click does, and no automatic entry starts while it is open.
  void AutoEnterIfDue(const std::optional<std::vector<int>>& rows);
  // A tick saw no chip: the next one read is a new presence.
  void ChipGone() { AutoEnteredChip.clear(); }
  // "Version: " and the executable's file version; sets VersionSuffix.
  std::string BuildVersionText();

  // --- Process-wide state (start values before the window exists) -------------------------------
  bool DeviceConnected = false;
  bool WindowMoving = false;
  std::string ChipNumberText;
  std::string WorkbookPath;
  std::int32_t PollResult = 0;
  std::int32_t BytesRead = 0;
  std::string PollWriteLine1;
  std::string PollWriteLine2;
  std::string ExeBaseName;
  std::string SettingsFolder;  // ends with the path separator
  std::string VersionSuffix;
  // The PC/SC reader pinned in config.ini ([PCSC] Leser); empty: chosen automatically.
  std::string PcscReaderName;
  device::pcsc::Session Pcsc;
  // Options of config.ini's [OPTIONEN] section, all off unless set there (no control changes
  // them, so the close does not write them).
  //   DoppelteNichtEintragen: a chip already in the list is not offered for entry.
  //   NaechsteFreieZeile: the row is the one after the chip column's last non-empty cell, found
  //   when the workbook is chosen and again inside every entry.
  bool SkipDuplicates = false;
  bool NextFreeRow = false;
  //   AutomatischEintragen: each chip new to the list is entered right after it is read.
  bool AutoEnter = false;
  std::string AutoEnteredChip;  // the chip entered automatically during its current presence
  bool AutoEntryRunning = false;
  // The chip column of the chosen workbook as last read, per file and column.
  workbook::ListLookup ListIndexCache;

  // --- Controls, parents before children --------------------------------------------------------
  ui::PageControl PageControl1{this, "PageControl1"};

  ui::TabSheet TabSheet1{&PageControl1, "TabSheet1"};
  ui::Label Label1{&TabSheet1, "Label1"};
  ui::Panel Panel1{&TabSheet1, "Panel1"};
  ui::Label Label2{&TabSheet1, "Label2"};
  ui::Panel Panel2{&TabSheet1, "Panel2"};
  ui::Label Label3{&TabSheet1, "Label3"};
  ui::GroupBox GroupBox1{&TabSheet1, "GroupBox1"};
  ui::Button Button1{&TabSheet1, "Button1"};
  ui::Button Button2{&TabSheet1, "Button2"};
  ui::StaticText StaticText1{&TabSheet1, "StaticText1"};
  ui::ComboBox ComboBox1{&TabSheet1, "ComboBox1"};
  ui::Label Label4{&TabSheet1, "Label4"};
  ui::Edit Edit1{&TabSheet1, "Edit1"};
  ui::UpDown UpDown1{&TabSheet1, "UpDown1"};
  ui::ComboBox ComboBox2{&TabSheet1, "ComboBox2"};
  ui::Label Label5{&TabSheet1, "Label5"};
  ui::CheckBox CheckBox1{&TabSheet1, "CheckBox1"};
  // The notice line: what the list says about the chip just read.
  ui::Label Label40{&TabSheet1, "Label40"};

  ui::TabSheet TabSheet2{&PageControl1, "TabSheet2"};
  ui::Memo Memo1{&TabSheet2, "Memo1"};

  ui::TabSheet TabSheet3{&PageControl1, "TabSheet3"};
  ui::Label Label6{&TabSheet3, "Label6"};
  ui::Label Label7{&TabSheet3, "Label7"};
  ui::Label Label8{&TabSheet3, "Label8"};
  ui::Label Label33{&TabSheet3, "Label33"};
  ui::Label Label35{&TabSheet3, "Label35"};
  ui::Label Label39{&TabSheet3, "Label39"};

  ui::Timer Timer1{this, "Timer1"};
  ui::OpenDialog OpenDialog1{this, "OpenDialog1"};
  // Runs only while PC/SC readers are known and the FT232 adapter is not connected.
  ui::Timer PcscTimer{this, "PcscTimer"};

 private:
  // The form description: every control's place, texts, items, fonts, colours, cursors and start
  // state (Unit1Layout.cpp).
  void buildLayout();
  void wireHandlers();

  ui::Application& app_;
};
