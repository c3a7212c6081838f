// The form description of the main window: every control's place, texts, items, fonts, colours,
// cursors and start state, at 96 pixels per inch. Every backend renders the form from this state.
#include <string>
#include <vector>

#include "app/InfoPage.h"
#include "app/Unit1.h"

namespace {

ui::Font tahoma(int height, bool bold = false, ui::Color color = ui::colors::kWindowText) {
  ui::Font f;
  f.family = "Tahoma";
  f.height = height;
  f.bold = bold;
  f.color = color;
  return f;
}

// Labels on our pages never size themselves, except where the design fits one to its text.
void label(ui::Label& l, int left, int top, int width, int height, std::string text,
           ui::Alignment alignment, bool autoSize = false) {
  l.setBounds(left, top, width, height);
  l.setCaption(std::move(text));
  l.setAlignment(alignment);
  l.setAutoSize(autoSize);
}

}  // namespace

void TForm1::buildLayout() {
  // The window: fixed size, system menu and minimize box only, button-face background.
  setCaption(kCaptionAbsent);
  setBounds(0, 0, 624, 311);  // design position; the settings replace it at creation
  setFixedSize(true);
  setMinimizeBox(true);
  setColor(ui::colors::kButtonFace);
  setFont(tahoma(15));

  PageControl1.setBounds(0, 0, 624, 311);
  PageControl1.setCursor(ui::Cursor::HandPoint);
  TabSheet1.setCaption("Daten");
  TabSheet2.setCaption("Logging");
  TabSheet3.setCaption("Info");
  for (ui::TabSheet* sheet : {&TabSheet1, &TabSheet2, &TabSheet3}) sheet->setBounds(4, 27, 616, 280);
  PageControl1.setActivePageIndex(0);

  // --- Page "Daten" ---
  label(Label1, 15, 23, 60, 16, "UID hex:", ui::Alignment::Right);

  Panel1.setBounds(84, 15, 190, 33);
  Panel1.setBevels(ui::Bevel::Lowered, ui::Bevel::Raised);
  Panel1.setFont(tahoma(24, true, ui::colors::kRed));

  label(Label2, 300, 23, 100, 16, "CHIP Nummer:", ui::Alignment::Right);

  Panel2.setBounds(410, 15, 190, 33);
  Panel2.setBevels(ui::Bevel::Lowered, ui::Bevel::Raised);
  Panel2.setFont(tahoma(24, true, ui::colors::kGreen));

  label(Label3, 17, 60, 583, 18, "Codierung Hex to Dec -> Little-Endian", ui::Alignment::Center);
  ui::Font italic = tahoma(13);
  italic.italic = true;
  Label3.setFont(italic);

  GroupBox1.setBounds(0, 95, 616, 2);
  GroupBox1.setColor(ui::colors::kMedGray);

  Button1.setBounds(10, 112, 280, 30);
  Button1.setCaption("EXCEL Datei auswählen");
  Button1.setFont(tahoma(15, true));
  Button1.setCursor(ui::Cursor::HandPoint);

  Button2.setBounds(320, 112, 280, 30);
  Button2.setCaption("KEINE CHIP-NUMMER");
  Button2.setFont(tahoma(15, true));
  Button2.setCursor(ui::Cursor::HandPoint);
  Button2.setEnabled(false);

  StaticText1.setBounds(10, 156, 590, 22);

  // The notice line in the free strip between the path and the column choice.
  label(Label40, 12, 178, 588, 16, "", ui::Alignment::Left);
  Label40.setFont(tahoma(13));

  ComboBox1.setBounds(10, 195, 110, 26);
  ComboBox1.setCursor(ui::Cursor::HandPoint);
  std::vector<std::string> columns;
  for (char c = 'A'; c <= 'O'; ++c) columns.push_back(std::string("Spalte ") + c);
  ComboBox1.setItems(std::move(columns));
  ComboBox1.setItemIndex(0);

  label(Label4, 173, 199, 165, 18, "Nächste Zeile (Nummer):", ui::Alignment::Right, true);

  // Ten pixels wider than the design's 57, taken from the up-down beside it, so that the last row
  // of a sheet (five digits in bold) shows in full inside the edit's frame and margins.
  Edit1.setBounds(344, 195, 67, 26);
  // The row can be typed as well as stepped: digits only, a number outside the range is not taken.
  Edit1.setNumbersOnly(true);
  Edit1.setAlignment(ui::Alignment::Center);
  Edit1.setFont(tahoma(15, true));
  Edit1.setColor(ui::colors::kWindow);

  UpDown1.setBounds(411, 195, 90, 26);
  UpDown1.setCursor(ui::Cursor::HandPoint);
  UpDown1.setOrientation(ui::Orientation::Horizontal);
  UpDown1.setRange(1, kLastRow);
  UpDown1.setPosition(1);
  UpDown1.setBuddy(&Edit1);

  ComboBox2.setBounds(10, 240, 110, 26);
  ComboBox2.setItems({"1 Sekunde", "2 Sekunden", "3 Sekunden", "4 Sekunden", "5 Sekunden"});
  ComboBox2.setItemIndex(0);

  label(Label5, 126, 244, 105, 18, "Timer Intervall", ui::Alignment::Left);

  CheckBox1.setBounds(333, 244, 267, 17);
  CheckBox1.setCaption("Zeile (Nummer) automatisch erhöhen");
  CheckBox1.setCursor(ui::Cursor::HandPoint);
  CheckBox1.setChecked(true);

  // --- Page "Logging": the byte log fills the page. Read-only, because lines are only ever
  // appended by the tool; an edit by the user would not be part of the log.
  Memo1.setBounds(0, 0, 616, 280);
  Memo1.setFont(ui::Font{"Consolas", 15, false, false, false, ui::colors::kWindowText});
  Memo1.setScrollBars(ui::ScrollBars::Both);
  Memo1.setReadOnly(true);
  Memo1.setMaxLines(kLogLines);
  Memo1.setColor(ui::colors::kWindow);

  // --- Page "Info": the title twice, 2 px apart, both transparent, so it reads green with a lime
  // edge on the upper left.
  label(Label6, 35, 30, 540, 41, "FTDI FT232 USB to UART TTL / PN532", ui::Alignment::Center);
  Label6.setFont(tahoma(27, true, ui::colors::kLime));
  Label6.setTransparent(true);
  label(Label7, 37, 32, 540, 41, "FTDI FT232 USB to UART TTL / PN532", ui::Alignment::Center);
  Label7.setFont(tahoma(27, true, ui::colors::kGreen));
  Label7.setTransparent(true);

  label(Label8, 35, 85, 540, 24, "Version", ui::Alignment::Center);
  Label8.setFont(tahoma(19));

  label(Label33, 16, 120, 580, 33, RightsText(), ui::Alignment::Center);
  Label33.setLayout(ui::VerticalAlignment::Center);
  Label33.setFont(tahoma(19, true, ui::colors::kBlack));

  label(Label35, 16, 160, 580, 33, CompilerText(), ui::Alignment::Center);
  Label35.setLayout(ui::VerticalAlignment::Center);
  Label35.setFont(tahoma(19, false, ui::colors::kBlack));

  label(Label39, 16, 210, 580, 33, DocumentationUrl(app_.exeName()), ui::Alignment::Center);
  Label39.setLayout(ui::VerticalAlignment::Center);
  ui::Font link = tahoma(16, false, ui::colors::kBlue);
  link.underline = true;
  Label39.setFont(link);
  Label39.setCursor(ui::Cursor::HandPoint);

  // --- Non-visual members ---
  Timer1.setEnabled(false);  // started at the end of FormCreate
  // .xls and .xlsx workbooks together first; the .xls filter alone stays selectable.
  OpenDialog1.setFilter("Excel (*.xls *.xlsx *.xlsm)|*.xls;*.xlsx;*.xlsm|Excel (*.xls)|*.xls");
  OpenDialog1.setTitle("EXCEL Arbeitsmappe auswählen");
}
