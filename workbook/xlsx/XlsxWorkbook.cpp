// Opening a package: [Content_Types].xml, the package relationships to the workbook part (any
// name), the workbook's <sheets> in their order and, through the workbook's relationships, each
// sheet's part and kind. Relationship targets are resolved against the folder of the part that
// holds them, or from the package root when they start with "/".
#include "workbook/xlsx/XlsxWorkbook.h"

#include <algorithm>
#include <cctype>

#include "workbook/xlsx/XmlScan.h"

namespace workbook::xlsx {

namespace {

// Parts larger than this are not unpacked (a sheet of a million full rows stays far below it).
constexpr std::uint64_t kMaxPartSize = std::uint64_t{2} << 30;

std::string lastSegment(std::string_view uri) {
  const std::size_t slash = uri.rfind('/');
  return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A relationship target as a zip entry name: percent escapes undone, "." and ".." segments
// resolved against the source part's folder.
std::string resolveTarget(const std::string& sourcePart, std::string target) {
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 && hexValue(target[i + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
      i += 2;
    } else {
      decoded += target[i];
    }
  }
  std::string joined;
  if (!decoded.empty() && decoded.front() == '/') {
    joined = decoded.substr(1);
  } else {
    const std::size_t slash = sourcePart.rfind('/');
    joined = (slash == std::string::npos ? std::string() : sourcePart.substr(0, slash + 1)) + decoded;
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = joined.find('/', start);
    const std::string seg = joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (const std::string& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

std::string relsPartOf(const std::string& part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string::npos) return "_rels/" + part + ".rels";
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

}  // namespace

std::string damagedText(const std::string& path, const std::string& reason) {
  return "The file \"" + path + "\" is damaged: " + reason;
}

XlsxWorkbook::XlsxWorkbook(ByteView file, std::shared_ptr<const void> owner, std::string path)
    : file_(file), owner_(std::move(owner)), path_(std::move(path)), zip_([&] {
        try {
          return ZipArchive(file);
        } catch (const ZipError& e) {
          throw Error(damagedText(path_, e.what()));
        }
      }()) {
  try {
    if (auto mimetype = zip_.find("mimetype")) {
      const Bytes m = zip_.read(*mimetype, 4096);
      if (std::string(m.begin(), m.end()).rfind("application/vnd.oasis.opendocument", 0) == 0)
        throw Error("The file \"" + path_ +
                    "\" is an OpenDocument spreadsheet (.ods); entries go into .xls and .xlsx workbooks only");
    }
    readContentTypes();
    readWorkbook();
    // Everything not read here is checked now, so that a damaged entry is reported before the
    // entry instead of being copied on; the sheets' parts are checked when they are read.
    for (std::size_t i = 0; i < zip_.entries().size(); ++i) {
      const std::string& name = zip_.entries()[i].name;
      if (std::none_of(sheets_.begin(), sheets_.end(), [&](const XlsxSheet& s) { return s.part == name; })) zip_.verify(i);
    }
  } catch (const ZipError& e) {
    throw Error(damagedText(path_, e.what()));
  } catch (const XmlError& e) {
    throw Error(damagedText(path_, e.what()));
  }
}

Bytes XlsxWorkbook::readPart(const std::string& name) const {
  const std::optional<std::size_t> index = zip_.find(name);
  if (!index) throw ZipError("the part \"" + name + "\" is missing");
  return zip_.read(*index, kMaxPartSize);
}

std::vector<XlsxWorkbook::Rel> XlsxWorkbook::readRels(const std::string& part) const {
  const std::string relsPart = part.empty() ? "_rels/.rels" : relsPartOf(part);
  std::vector<Rel> rels;
  if (!zip_.find(relsPart)) return rels;
  struct Events : XmlEvents {
    const std::string& source;
    std::vector<Rel>& rels;
    Events(const std::string& s, std::vector<Rel>& r) : source(s), rels(r) {}
    void start(const XmlStart& t) override {
      if (t.local != "Relationship" || !isPackageRelationshipsNs(t.ns)) return;
      Rel rel;
      const char* id = t.attr("Id");
      const char* type = t.attr("Type");
      const char* target = t.attr("Target");
      const char* mode = t.attr("TargetMode");
      rel.id = id ? id : "";
      rel.type = lastSegment(type ? type : "");
      rel.external = mode && std::string_view(mode) == "External";
      rel.target = rel.external || !target ? std::string(target ? target : "") : resolveTarget(source, target);
      rels.push_back(std::move(rel));
    }
    void end(std::string_view, std::string_view, std::size_t, std::size_t) override {}
  } events(part, rels);
  const Bytes xml = readPart(relsPart);
  scanXml(xml, events, relsPart);
  return rels;
}

void XlsxWorkbook::readContentTypes() {
  if (!zip_.find("[Content_Types].xml")) throw NotWorkbookError("no [Content_Types].xml");
  const std::vector<Rel> rels = readRels("");
  for (const Rel& r : rels) {
    if (r.type == "officeDocument" && !r.external) {
      workbookPart_ = r.target;
      break;
    }
  }
  if (workbookPart_.empty() || !zip_.find(workbookPart_)) throw NotWorkbookError("no office document");
  // The workbook part's content type tells a binary workbook (.xlsb) from an XML one.
  struct Events : XmlEvents {
    std::string part, extension, overrideType, defaultType;
    void start(const XmlStart& t) override {
      if (!isContentTypesNs(t.ns)) return;
      const char* type = t.attr("ContentType");
      if (t.local == "Override") {
        const char* name = t.attr("PartName");
        if (name && type && std::string_view(name).size() == part.size() + 1 && name[0] == '/' &&
            std::equal(part.begin(), part.end(), name + 1, [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
          overrideType = type;
      } else if (t.local == "Default") {
        const char* ext = t.attr("Extension");
        if (ext && type && extension == ext) defaultType = type;
      }
    }
    void end(std::string_view, std::string_view, std::size_t, std::size_t) override {}
  } events;
  events.part = workbookPart_;
  const std::size_t dot = workbookPart_.rfind('.');
  events.extension = dot == std::string::npos ? "" : workbookPart_.substr(dot + 1);
  const Bytes xml = readPart("[Content_Types].xml");
  scanXml(xml, events, "[Content_Types].xml");
  const std::string type = events.overrideType.empty() ? events.defaultType : events.overrideType;
  if (type.find("sheet.binary") != std::string::npos || events.extension == "bin")
    throw Error("The file \"" + path_ + "\" is a binary Excel workbook (.xlsb); entries go into .xls and .xlsx workbooks only");
}

void XlsxWorkbook::readWorkbook() {
  struct Events : XmlEvents {
    bool workbook = false, inSheets = false;
    int depth = 0;
    std::vector<XlsxSheet> sheets;
    std::vector<std::string> ids;
    void start(const XmlStart& t) override {
      ++depth;
      if (depth == 1) workbook = t.local == "workbook" && isSpreadsheetNs(t.ns);
      if (!workbook || !isSpreadsheetNs(t.ns)) return;
      if (depth == 2 && t.local == "sheets") inSheets = true;
      if (depth == 3 && inSheets && t.local == "sheet") {
        XlsxSheet s;
        const char* name = t.attr("name");
        const char* state = t.attr("state");
        const char* sheetId = t.attr("sheetId");
        const char* id = t.attrIn(isRelationshipNs, "id");
        s.name = name ? name : "";
        s.state = state ? state : "visible";
        s.sheetId = sheetId ? sheetId : "";
        sheets.push_back(std::move(s));
        ids.push_back(id ? id : "");
      }
    }
    void end(std::string_view, std::string_view local, std::size_t, std::size_t) override {
      if (depth == 2 && local == "sheets") inSheets = false;
      --depth;
    }
  } events;
  const Bytes xml = readPart(workbookPart_);
  scanXml(xml, events, workbookPart_);
  if (!events.workbook) throw NotWorkbookError("the office document is no workbook");
  const std::vector<Rel> rels = readRels(workbookPart_);
  for (const Rel& r : rels) {
    if (r.type == "sharedStrings" && !r.external && zip_.find(r.target)) sharedStringsPart_ = r.target;
    if (r.type == "calcChain" && !r.external && zip_.find(r.target)) {
      calcChainPart_ = r.target;
      calcChainRelId_ = r.id;
    }
  }
  for (std::size_t i = 0; i < events.sheets.size(); ++i) {
    XlsxSheet& s = events.sheets[i];
    for (const Rel& r : rels) {
      if (r.id != events.ids[i] || r.external) continue;
      s.part = zip_.find(r.target) ? r.target : "";
      if (r.type == "worksheet") s.type = SheetType::Worksheet;
      else if (r.type == "chartsheet") s.type = SheetType::Chartsheet;
      else if (r.type == "dialogsheet") s.type = SheetType::Dialogsheet;
      else if (r.type == "xlMacrosheet" || r.type == "xlIntlMacrosheet") s.type = SheetType::Macrosheet;
    }
    if (s.part.empty()) s.type = SheetType::Other;
  }
  sheets_ = std::move(events.sheets);
}

void XlsxWorkbook::setCell(std::size_t sheet, std::uint32_t row, std::uint32_t col, const CellValue& value) {
  if (sheet >= sheets_.size()) throw Error("Invalid sheet index (" + std::to_string(sheet + 1) + ")");
  if (sheets_[sheet].type != SheetType::Worksheet) throw NotWorksheetError("no worksheet");
  pending_[sheet][{row, col}] = value;
}

}  // namespace workbook::xlsx
