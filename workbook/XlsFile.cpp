// The facade keeps the checks in the order a user can act on: the file cannot be read; it is no
// workbook at all (no compound document, or no "Workbook" stream, as in BIFF5 files whose stream is
// "Book"); the Workbook stream is not BIFF8; it is encrypted; its records are broken. Row and
// column are checked before anything is changed, and so is the sheet: one that takes no cells
// (a chart sheet, say) fails the cell operation, so an entry into it is never saved.
#include "workbook/XlsFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "workbook/FileIo.h"
#include "workbook/MappedFile.h"
#include "workbook/SheetEdit.h"

namespace workbook {

std::string invalidFileText(const std::string& path) { return "The file \"" + path + "\" is invalid"; }

std::string notWorksheetText(const std::string& path, int sheet) {
  return (sheet == 1 ? std::string("The first sheet") : "Sheet " + std::to_string(sheet)) + " of \"" + path +
         "\" is no worksheet";
}

namespace {

// The 1-based row or column as the error names it: minus one, without overflow at INT_MIN.
std::string lessOne(int value) { return std::to_string(static_cast<std::int64_t>(value) - 1); }

}  // namespace

CellValue cellValueFromText(std::string_view text) {
  CellValue v;
  if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Correctly rounded; digits beyond the largest double report out of range and stay a text.
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(d)) {
      v.number = d;
      return v;
    }
  }
  if (text == "TRUE" || text == "FALSE") {
    v.kind = CellValue::Kind::Boolean;
    v.boolean = text == "TRUE";
    return v;
  }
  v.kind = CellValue::Kind::Text;
  v.text = std::string(text);
  return v;
}

TXLSFile::TXLSFile(TXLSAdapter* aAdapter, bool aAllowOverwritingFiles) : allowOverwriting_(aAllowOverwritingFiles) {
  (void)aAdapter;
}

void TXLSFile::Connect() {
  Disconnect();
  connected_ = true;
}

void TXLSFile::Disconnect() {
  xlsx_.reset();
  workbook_.reset();
  compound_.reset();
  file_.reset();
  lock_.reset();
  connected_ = false;
}

void TXLSFile::OpenFile(const std::string& FileName) {
  xlsx_.reset();
  workbook_.reset();
  compound_.reset();
  file_.reset();
  lock_.reset();
  // Before the read: an entry that read the file while another replaces it would write its stale
  // copy over the other's entry.
  readOnly_ = false;
  lock_.emplace(FileName);
  try {
    readFile(FileName);
    file_->requireWhole(FileName);
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TXLSFile::ReadFile(const std::string& FileName) {
  Disconnect();
  readFile(FileName);
  readOnly_ = true;
}

void TXLSFile::readFile(const std::string& FileName) {
  std::optional<CompoundFile> compound;
  std::shared_ptr<const MappedFile> file = MappedFile::open(FileName);
  file_ = file;
  // The engine follows the content: a zip archive is an .xlsx (.xlsm) workbook, whatever its name.
  if (xlsx::looksLikeZip(file->bytes())) {
    try {
      xlsx_ = xlsx::openXlsx(file->bytes(), file, FileName);
    } catch (const xlsx::NotWorkbookError&) {
      throw Error(invalidFileText(FileName));
    }
    fileName_ = FileName;
    connected_ = true;
    return;
  }
  try {
    // The container keeps the file's bytes; the Workbook stream is read where it lies in them.
    compound = CompoundFile::fromShared(file->bytes(), file);
  } catch (const FormatError&) {
    throw Error(invalidFileText(FileName));
  }
  std::optional<std::size_t> entry = compound->findRootStream("Workbook");
  // An encrypted .xlsx is a compound file holding the encrypted package instead of a workbook.
  if (!entry && compound->findRootStream("EncryptedPackage")) throw Error(kTextPasswordProtected);
  if (!entry) throw Error(invalidFileText(FileName));
  compound_ = std::move(compound);
  workbookEntry_ = *entry;
  fileName_ = FileName;
  try {
    requireWorkbook();
  } catch (...) {
    compound_.reset();
    throw;
  }
  connected_ = true;
}

XlsWorkbook& TXLSFile::requireWorkbook() {
  if (!workbook_) {
    if (!compound_) throw Error("No workbook is open");
    try {
      workbook_ = XlsWorkbook::fromView(compound_->streamView(workbookEntry_));
    } catch (const FormatError&) {
      throw Error(kTextRecordsInvalid);
    }
  }
  return *workbook_;
}

const XlsWorkbook* TXLSFile::workbook() {
  if (!workbook_ && !compound_) return nullptr;
  return &requireWorkbook();
}

void TXLSFile::SetCellString(int aRow, int aCol, const std::string& Text, const std::string& DateFormat,
                             const std::string& TimeFormat) {
  (void)DateFormat;
  (void)TimeFormat;
  // The format's own limits: 65536 x 256 in an .xls workbook, 1048576 x 16384 in an .xlsx one.
  const std::uint32_t maxRows = xlsx_ ? xlsx::xlsxMaxRows() : kMaxRows;
  const std::uint32_t maxColumns = xlsx_ ? xlsx::xlsxMaxColumns() : kMaxColumns;
  if (aRow < 1 || static_cast<std::uint32_t>(aRow) > maxRows) throw Error("Invalid Row (" + lessOne(aRow) + ")");
  if (aCol < 1 || static_cast<std::uint32_t>(aCol) > maxColumns) throw Error("Invalid Column (" + lessOne(aCol) + ")");
  if (xlsx_) {
    try {
      xlsx::setXlsxCell(*xlsx_, static_cast<std::size_t>(activeSheet_ - 1), static_cast<std::uint32_t>(aRow - 1),
                        static_cast<std::uint32_t>(aCol - 1), cellValueFromText(Text));
    } catch (const NotWorksheetError&) {
      throw Error(notWorksheetText(fileName_, activeSheet_));
    }
    return;
  }
  XlsWorkbook& wb = requireWorkbook();
  int sheet = activeSheet_;
  if (sheet < 1 || static_cast<std::size_t>(sheet) > wb.sheets().size())
    throw Error("Invalid sheet index (" + std::to_string(sheet) + ")");
  try {
    wb.setCell(static_cast<std::size_t>(sheet - 1), static_cast<std::uint16_t>(aRow - 1), static_cast<std::uint16_t>(aCol - 1),
               cellValueFromText(Text));
  } catch (const NotWorksheetError&) {
    throw Error(notWorksheetText(fileName_, sheet));
  } catch (const FormatError&) {
    throw Error(kTextRecordsInvalid);
  }
}

std::function<void()> TXLSFile::requireWholeFile() const {
  // The pieces written view the file as read: had another program shortened it meanwhile, they
  // hold zeros where its end was, and the save must not replace anything with them.
  return [file = file_, name = fileName_] {
    if (file) file->requireWhole(name);
  };
}

void TXLSFile::Save(bool AutoClose, const std::string& FileName) {
  if (!workbook_ && !compound_ && !xlsx_) throw Error("No workbook is open");
  if (readOnly_) throw Error("The workbook was opened for reading only");
  if (!allowOverwriting_ && std::filesystem::exists(std::filesystem::path(FileName)))
    throw Error("File \"" + FileName + "\" already exists");
  if (lock_ && FileName == fileName_) lock_->throwIfBusy(FileName);
  if (xlsx_) {
    // The pieces view the file as read and the parts the engine wrote anew, all held by xlsx_.
    const PieceList archive = xlsx::saveXlsx(*xlsx_);
    writeFile(AutoClose, FileName, archive.views());
    return;
  }
  // The file is written as pieces: what did not change is written from the bytes as read, so
  // neither the new Workbook stream nor the new file is built in memory.
  PieceList stream;
  if (workbook_) {
    try {
      stream = workbook_->toPieces();
    } catch (const FormatError&) {
      throw Error(kTextRecordsInvalid);
    }
  } else {
    stream.view(compound_->streamView(workbookEntry_));
  }
  PieceList file = compound_->serializeReplacing(workbookEntry_, stream);
  const std::vector<ByteView> pieces = file.views();
  // The pieces need the file as read and nothing of the workbook's records: a save that closes
  // lets them go before the file is written, so that they and the written pages are not held
  // together. A failed save then closes as well, leaving nothing open that lacks the changes.
  if (AutoClose) workbook_.reset();
  writeFile(AutoClose, FileName, pieces);
}

void TXLSFile::writeFile(bool AutoClose, const std::string& FileName, const std::vector<ByteView>& pieces) {
  try {
    saveFileAtomically(FileName, pieces, requireWholeFile());
  } catch (...) {
    if (AutoClose) Disconnect();
    throw;
  }
  if (AutoClose) Disconnect();
}

}  // namespace workbook
