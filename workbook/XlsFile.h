#pragma once
// TXLSAdapter and TXLSFile: the workbook engine as the entry uses it. Open a whole .xls file,
// address its first sheet, set cells from texts, write it back, all in memory in between.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/CompoundFile.h"
#include "workbook/EntryLock.h"
#include "workbook/MappedFile.h"
#include "workbook/XlsWorkbook.h"
#include "workbook/xlsx/XlsxEngine.h"

namespace workbook {

// "The file "<path>" is invalid": no compound document, or no Workbook stream in it.
std::string invalidFileText(const std::string& path);

// "The first sheet of "<path>" is no worksheet" (or "Sheet <n> of ..." for a later sheet).
std::string notWorksheetText(const std::string& path, int sheet);

// How SetCellString reads a text: only decimal digits -> that number (the nearest double; every
// value up to 2^53, so every 32-bit chip number, exactly), unless they exceed the largest double,
// which leaves them a text; "TRUE"/"FALSE" -> boolean; anything else -> the text unchanged.
CellValue cellValueFromText(std::string_view text);

// The file format side of the engine. Its defaults are all the entry needs: it reads .xls files
// from disk and saves only in the native .xls format.
class TXLSAdapter {
 public:
  explicit TXLSAdapter(void* AOwner = nullptr) { (void)AOwner; }
  bool savesNativeXlsOnly() const { return true; }
};

class TXLSFile {
 public:
  // aAllowOverwritingFiles: Save may replace an existing file without asking.
  TXLSFile(TXLSAdapter* aAdapter, bool aAllowOverwritingFiles);
  TXLSFile(const TXLSFile&) = delete;
  TXLSFile& operator=(const TXLSFile&) = delete;

  // Makes an empty in-memory workbook ready (discarding any open one).
  void Connect();

  // Takes the entry lock of the file (EntryLock: waits a few seconds for another entry or a
  // program that has the workbook open), then reads the whole file into memory and closes it
  // again. The lock is held until Save with AutoClose or Disconnect, so that no other entry reads
  // or replaces the file in between; when it could not be had, the file is still read and Save to
  // it fails with the creating text. Errors (workbook::Error, what() is the
  // user text): the I/O layer's "Datei ... kann nicht geöffnet werden. ..."; invalidFileText(path);
  // kTextWrongVersion; kTextPasswordProtected; kTextRecordsInvalid. On error nothing stays open.
  void OpenFile(const std::string& FileName);

  // Reads the file as OpenFile does but without the entry lock, for looking at it only: Save
  // refuses a workbook opened so. Errors as OpenFile's.
  void ReadFile(const std::string& FileName);

  // The sheet the cell operations address, 1 = the first in workbook order. Setting it changes
  // nothing in the file (the tab selected in the file stays).
  class ActiveSheetProperty {
   public:
    explicit ActiveSheetProperty(int& value) : value_(value) {}
    ActiveSheetProperty& operator=(int sheet) {
      value_ = sheet;
      return *this;
    }
    operator int() const { return value_; }

   private:
    int& value_;
  };
  ActiveSheetProperty ActiveSheet{activeSheet_};

  // Sets cell (aRow, aCol), both counted from 1, of the active sheet from a text (see
  // cellValueFromText), replacing value or formula and keeping the cell's format. Rows 1..65536,
  // columns 1..256, else Error "Invalid Row (%d)" / "Invalid Column (%d)" with the value minus one.
  // A sheet that is no worksheet (chart, macro or dialog sheet, VBA module) fails with
  // notWorksheetText(the opened file's name, sheet), the workbook unchanged.
  // DateFormat and TimeFormat are accepted for the interface; no date or time text is recognised.
  void SetCellString(int aRow, int aCol, const std::string& Text, const std::string& DateFormat = {},
                     const std::string& TimeFormat = {});

  // Writes the whole workbook to FileName (.xls: the compound document with every other stream as
  // read) through an atomic replace. Errors: the I/O layer's "Datei "..." kann nicht erstellt
  // werden. ..."; with overwriting not allowed, an existing file is refused. AutoClose discards the
  // workbook once the file is being written: after the save, and also when it fails there (the
  // file is then as it was, and the entry is made again from it).
  void Save(bool AutoClose, const std::string& FileName);

  // Discards the in-memory workbook and lets go of the entry lock.
  void Disconnect();

  // The open workbook, for tools that read it; nullptr when none is open or it is an .xlsx one.
  const XlsWorkbook* workbook();
  // The open .xlsx workbook (a zip archive, told by its content, not its name); nullptr otherwise.
  const xlsx::XlsxWorkbook* xlsxWorkbook() const { return xlsx_.get(); }

 private:
  std::function<void()> requireWholeFile() const;
  // Save's last step for both formats: the pieces replace the file; AutoClose closes also after a
  // failure.
  void writeFile(bool AutoClose, const std::string& FileName, const std::vector<ByteView>& pieces);
  XlsWorkbook& requireWorkbook();
  void readFile(const std::string& FileName);  // OpenFile's read, under the lock

  bool allowOverwriting_;
  int activeSheet_ = 1;
  std::string fileName_;  // as given to OpenFile, for the error texts
  bool connected_ = false;
  bool readOnly_ = false;  // opened by ReadFile
  // The file's bytes as read; asked before a save replaces the file whether another program
  // shortened it meanwhile.
  std::shared_ptr<const MappedFile> file_;
  std::optional<CompoundFile> compound_;
  std::size_t workbookEntry_ = 0;
  // Views compound_'s Workbook stream, which lies in the file's bytes as read (held once).
  std::optional<XlsWorkbook> workbook_;
  // An .xlsx workbook instead; it keeps the file's bytes.
  xlsx::XlsxHandle xlsx_;
  // From OpenFile until the workbook is discarded.
  std::optional<EntryLock> lock_;
};

}  // namespace workbook
