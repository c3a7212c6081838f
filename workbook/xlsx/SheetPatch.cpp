// The save of an .xlsx entry. The sheet's part is scanned once; the scan notes where the target
// rows and cells lie (or where a new row or cell goes in row and column order), the <dimension>,
// the column styles, every array formula's range and the shared-formula groups a target anchors.
// The edit is then a list of (offset, length, new text) applied in one pass, and only the parts
// it touches are deflated again:
//   - a target cell is replaced by <c> with its attributes as written (its s kept, t set or
//     removed, cm and vm dropped with the value they described) and the new value; a new cell
//     takes the row's style (customFormat), else its column's, else none;
//   - a text goes into the shared strings part when the workbook has one (an identical plain entry
//     is reused; count and uniqueCount are moved by what changed), else in as an inline string;
//   - a target that held a formula drops the calculation chain (part, relationship, content type),
//     which Excel then rebuilds; a shared formula's anchor hands the formula and its range on to
//     the group's next cell;
//   - a cell in an array formula's range, a table's header row or a pivot table's report area is
//     refused before anything is written.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "workbook/xlsx/CellRef.h"
#include "workbook/xlsx/FormulaShift.h"
#include "workbook/xlsx/XlsxWorkbook.h"
#include "workbook/xlsx/XmlScan.h"

namespace workbook::xlsx {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Edit {
  std::size_t offset, length;
  std::string text;
};

// The part with the edits applied, as views of `original` and of the edits' texts.
std::vector<ByteView> applyEdits(ByteView original, std::vector<Edit>& edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
  std::vector<ByteView> out;
  std::size_t pos = 0;
  for (const Edit& e : edits) {
    if (e.offset < pos || e.offset > original.size()) throw FormatError("overlapping edits of a part");
    out.push_back(original.subspan(pos, e.offset - pos));
    out.push_back(ByteView(reinterpret_cast<const std::uint8_t*>(e.text.data()), e.text.size()));
    pos = e.offset + e.length;
  }
  out.push_back(original.subspan(pos));
  return out;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isEscapeAt(std::string_view s, std::size_t i) {
  return i + 6 < s.size() && s[i] == '_' && s[i + 1] == 'x' && isHex(s[i + 2]) && isHex(s[i + 3]) && isHex(s[i + 4]) &&
         isHex(s[i + 5]) && s[i + 6] == '_';
}

// SpreadsheetML's own escape for characters XML cannot hold: _xHHHH_; a literal "_xHHHH_" keeps
// its meaning by escaping its underscore.
std::string ooxmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    char buf[8];
    if (isEscapeAt(s, i)) {
      out += "_x005F_";
    } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      std::snprintf(buf, sizeof buf, "_x%04X_", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ooxmlUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (isEscapeAt(s, i)) {
      appendUtf8(out, static_cast<std::uint32_t>(std::stoul(std::string(s.substr(i + 2, 4)), nullptr, 16)));
      i += 6;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string numberText(double v) {
  char buf[64];
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    return std::string(buf, end);
  }
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// The start tag written as an open one: "<c .../>" -> "<c ...>".
std::string openForm(std::string_view tag) {
  if (tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>") return std::string(tag.substr(0, tag.size() - 2)) + ">";
  return std::string(tag);
}

std::string closeTag(std::string_view startTag) { return "</" + std::string(rawName(startTag)) + ">"; }

bool truthy(const char* v) { return v && (std::string_view(v) == "1" || std::string_view(v) == "true"); }

std::optional<std::uint64_t> parseCount(const char* v) {
  if (!v) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(v, v + std::strlen(v), n);
  if (ec != std::errc() || *end) return std::nullopt;
  return n;
}

// ---- shared strings ----------------------------------------------------------------------------

// Scans the shared strings part: counts its items, finds plain items (one <t>, nothing else) equal
// to wanted texts, notes the <sst> tag and where new items go; with `all`, collects every item's
// text (for reading).
struct SstScan : XmlEvents {
  std::map<std::string, std::uint64_t> wanted;  // escaped text -> index found (kNone: none)
  bool all = false;
  std::vector<std::string> texts;
  std::uint64_t items = 0;
  std::size_t sstOffset = kNone, endOffset = kNone;
  std::string_view sstTag;
  bool selfClosing = false;
  int depth = 0;
  // The item being read.
  std::string item;
  int children = 0;
  bool plain = true, inT = false, inPhonetic = false;

  void start(const XmlStart& t) override {
    ++depth;
    if (!isSpreadsheetNs(t.ns)) return;
    if (depth == 1 && t.local == "sst") {
      sstOffset = t.offset;
      sstTag = t.raw;
    } else if (depth == 2 && t.local == "si") {
      item.clear();
      children = 0;
      plain = true;
    } else if (depth == 3) {
      ++children;
      if (t.local == "rPh") inPhonetic = true;
      if (t.local != "t") plain = false;
      if (t.local == "t") inT = true;
    } else if (depth == 4 && t.local == "t" && !inPhonetic) {
      inT = true;
    }
    wantText = inT;
  }
  void end(std::string_view ns, std::string_view local, std::size_t offset, std::size_t length) override {
    if (isSpreadsheetNs(ns)) {
      if (depth == 1 && local == "sst") {
        endOffset = offset;
        selfClosing = length == 0;
      }
      if (depth == 2 && local == "si") {
        if (plain && children == 1) {
          auto it = wanted.find(item);
          if (it != wanted.end() && it->second == kNone) it->second = items;
        }
        if (all) texts.push_back(ooxmlUnescape(item));
        ++items;
      }
      if ((depth == 3 || depth == 4) && local == "t") inT = false;
      if (depth == 3 && local == "rPh") inPhonetic = false;
    }
    --depth;
    wantText = inT;
  }
  void text(std::string_view s) override { item.append(s); }
};

// ---- the sheet ---------------------------------------------------------------------------------

struct Member {  // a shared formula's non-anchor cell
  CellPos pos;
  std::size_t fStart = 0, fEnd = 0;
  std::string_view fTag;
};

struct TargetCell {
  std::uint32_t col = 0;
  CellValue value;
  bool exists = false;
  std::size_t start = 0, end = 0, insertBefore = kNone;
  std::string_view tag;
  bool hadFormula = false, wasShared = false;
  std::string anchorSi, anchorFormula;
};

struct TargetRow {
  std::uint32_t row = 0;
  std::vector<TargetCell> cells;  // by column
  bool exists = false, selfClosing = false;
  std::size_t start = 0, endTag = 0, insertBefore = kNone;
  std::string_view tag;
  std::optional<std::string> style;  // s of a row with customFormat
};

struct SheetScan : XmlEvents {
  std::vector<TargetRow>& rows;
  explicit SheetScan(std::vector<TargetRow>& r) : rows(r) {}

  int depth = 0;
  bool worksheet = false, inCols = false, inSheetData = false;
  std::size_t dimOffset = kNone;
  std::string_view dimTag;
  std::string dimRef;
  struct Col {
    std::uint32_t min, max;
    std::string style;
  };
  std::vector<Col> cols;
  std::size_t sdOffset = kNone, sdEnd = kNone;
  std::string_view sdTag;
  bool sdSelfClosing = false;
  std::vector<CellRange> arrays;
  std::set<std::string> watched;  // shared formula groups a target anchors
  std::map<std::string, std::vector<Member>> members;

  std::size_t nextRow = 0;  // first target row not yet passed
  std::int64_t lastRow = -1, lastCol = -1;
  TargetRow* row = nullptr;
  TargetCell* cell = nullptr;
  CellPos pos;
  Member* member = nullptr;
  bool collectFormula = false;

  void start(const XmlStart& t) override {
    ++depth;
    if (!isSpreadsheetNs(t.ns)) return;
    if (depth == 1) {
      worksheet = t.local == "worksheet";
    } else if (depth == 2) {
      if (t.local == "dimension") {
        dimOffset = t.offset;
        dimTag = t.raw;
        const char* ref = t.attr("ref");
        dimRef = ref ? ref : "";
      } else if (t.local == "cols") {
        inCols = true;
      } else if (t.local == "sheetData") {
        inSheetData = true;
        sdOffset = t.offset;
        sdTag = t.raw;
      }
    } else if (depth == 3 && inCols && t.local == "col") {
      const char* style = t.attr("style");
      const auto min = parseCount(t.attr("min")), max = parseCount(t.attr("max"));
      if (style && min && max) cols.push_back({static_cast<std::uint32_t>(*min), static_cast<std::uint32_t>(*max), style});
    } else if (depth == 3 && inSheetData && t.local == "row") {
      const auto r = parseCount(t.attr("r"));
      lastRow = r ? static_cast<std::int64_t>(*r) - 1 : lastRow + 1;
      lastCol = -1;
      while (nextRow < rows.size() && rows[nextRow].row < lastRow) {
        if (!rows[nextRow].exists && rows[nextRow].insertBefore == kNone) rows[nextRow].insertBefore = t.offset;
        ++nextRow;
      }
      row = nullptr;
      if (nextRow < rows.size() && rows[nextRow].row == lastRow) {
        row = &rows[nextRow];
        row->exists = true;
        row->start = t.offset;
        row->tag = t.raw;
        if (truthy(t.attr("customFormat")) && t.attr("s")) row->style = t.attr("s");
      }
    } else if (depth == 4 && lastRow >= 0 && t.local == "c") {
      const char* r = t.attr("r");
      const auto p = r ? parseCellRef(r) : std::nullopt;
      lastCol = p ? p->col : lastCol + 1;
      pos = {static_cast<std::uint32_t>(lastRow), static_cast<std::uint32_t>(lastCol)};
      cell = nullptr;
      member = nullptr;
      if (row) {
        for (TargetCell& c : row->cells) {
          if (c.col == lastCol) {
            cell = &c;
            c.exists = true;
            c.start = t.offset;
            c.tag = t.raw;
            const char* type = t.attr("t");
            c.wasShared = type && std::string_view(type) == "s";
          } else if (c.col < lastCol && !c.exists && c.insertBefore == kNone) {
            c.insertBefore = t.offset;
          }
        }
      }
    } else if (depth == 5 && t.local == "f") {
      const char* type = t.attr("t");
      const char* ref = t.attr("ref");
      const char* si = t.attr("si");
      const std::string_view kind = type ? type : "";
      if ((kind == "array" || kind == "dataTable") && ref) {
        if (auto range = parseRange(ref)) arrays.push_back(*range);
      }
      if (cell) {
        cell->hadFormula = true;
        if (kind == "shared" && ref && si) {
          cell->anchorSi = si;
          watched.insert(si);
          collectFormula = true;
          wantText = true;
        }
      } else if (kind == "shared" && !ref && si && watched.count(si)) {
        auto& list = members[si];
        list.push_back({pos, t.offset, t.offset + t.raw.size(), t.raw});
        member = &list.back();
      }
    }
  }

  void end(std::string_view ns, std::string_view local, std::size_t offset, std::size_t length) override {
    if (isSpreadsheetNs(ns)) {
      if (depth == 2 && local == "cols") inCols = false;
      if (depth == 2 && local == "sheetData") {
        inSheetData = false;
        sdEnd = offset;
        sdSelfClosing = length == 0;
      } else if (depth == 3 && local == "row" && lastRow >= 0) {
        if (row) {
          row->selfClosing = length == 0;
          row->endTag = offset;
          for (TargetCell& c : row->cells)
            if (!c.exists && c.insertBefore == kNone) c.insertBefore = offset;
          ++nextRow;
        }
        row = nullptr;
      } else if (depth == 4 && local == "c") {
        if (cell) cell->end = length == 0 ? cell->start + cell->tag.size() : offset + length;
        cell = nullptr;
      } else if (depth == 5 && local == "f") {
        if (member && length) member->fEnd = offset + length;
        member = nullptr;
        collectFormula = false;
        wantText = false;
      }
    }
    --depth;
  }

  void text(std::string_view s) override {
    if (collectFormula && cell) cell->anchorFormula.append(s);
  }
};

// A zip entry's parts that name another part: removes the elements `drop` picks.
std::vector<Edit> removeElements(ByteView xml, const std::string& part,
                                 const std::function<bool(const XmlStart&)>& drop) {
  struct Events : XmlEvents {
    const std::function<bool(const XmlStart&)>& drop;
    std::vector<Edit> edits;
    std::size_t from = kNone;
    int depth = 0, dropDepth = 0;
    explicit Events(const std::function<bool(const XmlStart&)>& d) : drop(d) {}
    void start(const XmlStart& t) override {
      ++depth;
      if (from == kNone && drop(t)) {
        from = t.offset;
        dropDepth = depth;
      }
    }
    void end(std::string_view, std::string_view, std::size_t offset, std::size_t length) override {
      if (from != kNone && depth == dropDepth) {
        // expat reports an empty-element tag's end just after it, with length 0.
        edits.push_back({from, length ? offset + length - from : offset - from, ""});
        from = kNone;
      }
      --depth;
    }
  } events(drop);
  scanXml(xml, events, part);
  return events.edits;
}

std::string describe(CellPos p) { return cellRef(p); }

}  // namespace

PieceList XlsxWorkbook::save() {
  written_.clear();
  std::map<std::size_t, const NewEntryData*> replaced;
  std::set<std::size_t> removed;
  const auto keep = [&](std::size_t entry, NewEntryData data) {
    written_.push_back(std::make_unique<NewEntryData>(std::move(data)));
    replaced[entry] = written_.back().get();
  };
  try {
    bool dropCalcChain = false;
    for (auto& [sheetIndex, cellsToSet] : pending_) {
      const XlsxSheet& sheet = sheets_.at(sheetIndex);
      // What may not be overwritten: tables' header rows and pivot tables' report areas.
      struct Area {
        CellRange range;
        std::string what;
      };
      std::vector<Area> refused;
      for (const Rel& rel : readRels(sheet.part)) {
        if (rel.external || (rel.type != "table" && rel.type != "pivotTable") || !zip_.find(rel.target)) continue;
        struct Events : XmlEvents {
          std::string ref, name, header = "1", location;
          void start(const XmlStart& t) override {
            if (!isSpreadsheetNs(t.ns)) return;
            if (t.local == "table") {
              if (const char* v = t.attr("ref")) ref = v;
              if (const char* v = t.attr("displayName")) name = v;
              if (const char* v = t.attr("headerRowCount")) header = v;
            } else if (t.local == "pivotTableDefinition") {
              if (const char* v = t.attr("name")) name = v;
            } else if (t.local == "location") {
              if (const char* v = t.attr("ref")) location = v;
            }
          }
          void end(std::string_view, std::string_view, std::size_t, std::size_t) override {}
        } events;
        const Bytes xml = readPart(rel.target);
        scanXml(xml, events, rel.target);
        if (rel.type == "table") {
          const auto range = parseRange(events.ref);
          if (range && events.header != "0")
            refused.push_back({{range->first, {range->first.row, range->last.col}},
                               "the header row of the table \"" + events.name + "\""});
        } else if (const auto range = parseRange(events.location)) {
          refused.push_back({*range, "the pivot table \"" + events.name + "\""});
        }
      }
      for (const auto& [at, value] : cellsToSet) {
        for (const Area& a : refused) {
          if (a.range.contains({at.first, at.second}))
            throw Error("The cell " + describe({at.first, at.second}) + " of \"" + path_ + "\" is in " + a.what +
                        ", which an entry does not overwrite");
        }
      }

      // Texts: shared strings when the workbook has them, else inline.
      std::map<std::string, std::uint64_t> stringIndex;
      SstScan sst;
      Bytes sstXml;
      const bool shared = !sharedStringsPart_.empty();
      if (shared) {
        for (const auto& [at, value] : cellsToSet)
          if (value.kind == CellValue::Kind::Text) sst.wanted[ooxmlEscape(value.text)] = kNone;
        if (!sst.wanted.empty()) {
          sstXml = readPart(sharedStringsPart_);
          scanXml(sstXml, sst, sharedStringsPart_);
          if (sst.sstOffset == kNone) throw XmlError("the part \"" + sharedStringsPart_ + "\" holds no shared strings");
        }
      }
      std::vector<std::string> newItems;
      for (auto& [text, index] : sst.wanted) {
        if (index == kNone) {
          index = sst.items + newItems.size();
          newItems.push_back(text);
        }
      }

      // The sheet.
      std::vector<TargetRow> rows;
      for (const auto& [at, value] : cellsToSet) {
        if (rows.empty() || rows.back().row != at.first) rows.push_back(TargetRow{at.first, {}, false, false, 0, 0, kNone, {}, {}});
        TargetCell c;
        c.col = at.second;
        c.value = value;
        rows.back().cells.push_back(c);
      }
      const Bytes xml = readPart(sheet.part);
      SheetScan scan(rows);
      scanXml(xml, scan, sheet.part);
      if (!scan.worksheet || scan.sdOffset == kNone)
        throw XmlError("the part \"" + sheet.part + "\" holds no worksheet cells");
      for (const CellRange& a : scan.arrays) {
        for (const auto& [at, value] : cellsToSet) {
          if (a.contains({at.first, at.second}))
            throw Error("The cell " + describe({at.first, at.second}) + " of \"" + path_ + "\" is part of the array formula in " +
                        rangeRef(a) + ", which an entry does not overwrite");
        }
      }

      std::vector<Edit> edits;
      const std::string prefix(rawPrefix(scan.sdTag));
      std::uint64_t sharedRefsRemoved = 0, sharedRefsAdded = 0;
      const auto content = [&](const TargetCell& c, const std::string& p, std::optional<std::string>& type) {
        switch (c.value.kind) {
          case CellValue::Kind::Number:
            type.reset();
            return "<" + p + "v>" + numberText(c.value.number) + "</" + p + "v>";
          case CellValue::Kind::Boolean:
            type = "b";
            return "<" + p + "v>" + std::string(c.value.boolean ? "1" : "0") + "</" + p + "v>";
          case CellValue::Kind::Text:
            break;
        }
        const std::string escaped = ooxmlEscape(c.value.text);
        if (shared) {
          type = "s";
          ++sharedRefsAdded;
          return "<" + p + "v>" + std::to_string(sst.wanted.at(escaped)) + "</" + p + "v>";
        }
        type = "inlineStr";
        const bool space = !escaped.empty() && (std::isspace(static_cast<unsigned char>(escaped.front())) ||
                                                std::isspace(static_cast<unsigned char>(escaped.back())));
        return "<" + p + "is><" + p + "t" + (space ? " xml:space=\"preserve\"" : "") + ">" + escapeXml(escaped) + "</" + p +
               "t></" + p + "is>";
      };
      const auto newCell = [&](const TargetRow& r, const TargetCell& c, const std::string& p) {
        std::optional<std::string> style = r.style;
        if (!style) {
          for (const SheetScan::Col& col : scan.cols)
            if (c.col + 1 >= col.min && c.col + 1 <= col.max) style = col.style;
        }
        std::optional<std::string> type;
        const std::string inner = content(c, p, type);
        return "<" + p + "c r=\"" + cellRef({r.row, c.col}) + "\"" + (style && *style != "0" ? " s=\"" + *style + "\"" : "") +
               (type ? " t=\"" + *type + "\"" : "") + ">" + inner + "</" + p + "c>";
      };

      std::string newRowsForEmptySheetData;
      for (TargetRow& r : rows) {
        std::string newCells;
        const std::string rowPrefix = r.exists ? std::string(rawPrefix(r.tag)) : prefix;
        for (TargetCell& c : r.cells) {
          if (c.hadFormula) dropCalcChain = true;
          if (c.exists) {
            if (c.wasShared) ++sharedRefsRemoved;
            const std::string p(rawPrefix(c.tag));
            std::optional<std::string> type;
            const std::string inner = content(c, p, type);
            std::vector<std::pair<std::string, std::string>> set;
            std::vector<std::string> drop{"cm", "vm"};
            if (type) set.emplace_back("t", *type);
            else drop.push_back("t");
            edits.push_back({c.start, c.end - c.start, openForm(rewriteTag(c.tag, set, drop)) + inner + closeTag(c.tag)});
          } else if (r.exists && !r.selfClosing) {
            edits.push_back({c.insertBefore, 0, newCell(r, c, rowPrefix)});
          } else {
            newCells += newCell(r, c, rowPrefix);
          }
        }
        if (r.exists && r.selfClosing && !newCells.empty()) {
          edits.push_back({r.start, r.tag.size(), openForm(r.tag) + newCells + closeTag(r.tag)});
        } else if (!r.exists) {
          const std::string rowXml = "<" + prefix + "row r=\"" + std::to_string(r.row + 1) + "\">" + newCells + "</" + prefix + "row>";
          if (scan.sdSelfClosing) newRowsForEmptySheetData += rowXml;
          else edits.push_back({r.insertBefore != kNone ? r.insertBefore : scan.sdEnd, 0, rowXml});
        }
        // A target that anchored a shared formula hands the formula on to the group's next cell.
        for (TargetCell& c : r.cells) {
          if (c.anchorSi.empty()) continue;
          auto it = scan.members.find(c.anchorSi);
          if (it == scan.members.end() || it->second.empty()) continue;
          const std::vector<Member>& group = it->second;
          CellRange box{group.front().pos, group.front().pos};
          for (const Member& m : group) {
            box.first = {std::min(box.first.row, m.pos.row), std::min(box.first.col, m.pos.col)};
            box.last = {std::max(box.last.row, m.pos.row), std::max(box.last.col, m.pos.col)};
          }
          const Member& next = group.front();
          const std::string formula =
              shiftFormula(c.anchorFormula, static_cast<std::int64_t>(next.pos.row) - r.row,
                           static_cast<std::int64_t>(next.pos.col) - c.col);
          edits.push_back({next.fStart, next.fEnd - next.fStart,
                           openForm(rewriteTag(next.fTag, {{"ref", rangeRef(box)}})) + escapeXml(formula) + closeTag(next.fTag)});
        }
      }
      if (scan.sdSelfClosing && !newRowsForEmptySheetData.empty())
        edits.push_back({scan.sdOffset, scan.sdTag.size(), openForm(scan.sdTag) + newRowsForEmptySheetData + closeTag(scan.sdTag)});
      if (scan.dimOffset != kNone) {
        if (auto dim = parseRange(scan.dimRef)) {
          for (const auto& [at, value] : cellsToSet) {
            dim->first = {std::min(dim->first.row, at.first), std::min(dim->first.col, at.second)};
            dim->last = {std::max(dim->last.row, at.first), std::max(dim->last.col, at.second)};
          }
          const std::string ref = rangeRef(*dim);
          if (ref != scan.dimRef) edits.push_back({scan.dimOffset, scan.dimTag.size(), rewriteTag(scan.dimTag, {{"ref", ref}})});
        }
      }
      const std::size_t sheetEntry = *zip_.find(sheet.part);
      keep(sheetEntry, ZipArchive::deflateEntry(applyEdits(xml, edits), zip_.entries()[sheetEntry].method));

      if (shared && (sharedRefsAdded || sharedRefsRemoved || !newItems.empty())) {
        if (sstXml.empty()) {
          sstXml = readPart(sharedStringsPart_);
          scanXml(sstXml, sst, sharedStringsPart_);
        }
        std::vector<Edit> sstEdits;
        std::vector<std::pair<std::string, std::string>> counts;
        // Counts are kept as written when they cannot be read (they may exceed 32 bits).
        const auto rawValue = [&](std::string_view name) -> std::optional<std::uint64_t> {
          for (const RawAttr& a : rawAttributes(sst.sstTag)) {
            if (a.name != name) continue;
            const std::string v(sst.sstTag.substr(a.valueBegin, a.valueEnd - a.valueBegin));
            return parseCount(v.c_str());
          }
          return std::nullopt;
        };
        if (const auto count = rawValue("count"))
          counts.emplace_back("count", std::to_string(*count + sharedRefsAdded - std::min(*count + sharedRefsAdded, sharedRefsRemoved)));
        if (const auto unique = rawValue("uniqueCount"); unique && !newItems.empty())
          counts.emplace_back("uniqueCount", std::to_string(*unique + newItems.size()));
        std::string items;
        for (const std::string& text : newItems) {
          const std::string p(rawPrefix(sst.sstTag));
          const bool space = std::isspace(static_cast<unsigned char>(text.front())) || std::isspace(static_cast<unsigned char>(text.back()));
          items += "<" + p + "si><" + p + "t" + (space ? " xml:space=\"preserve\"" : "") + ">" + escapeXml(text) + "</" + p + "t></" + p + "si>";
        }
        const bool sstSelfClosing = sst.selfClosing;
        std::string tag = counts.empty() ? std::string(sst.sstTag) : rewriteTag(sst.sstTag, counts);
        if (sstSelfClosing && !items.empty()) {
          sstEdits.push_back({sst.sstOffset, sst.sstTag.size(), openForm(tag) + items + closeTag(sst.sstTag)});
        } else {
          if (!counts.empty()) sstEdits.push_back({sst.sstOffset, sst.sstTag.size(), tag});
          if (!items.empty()) sstEdits.push_back({sst.endOffset, 0, items});
        }
        const std::size_t entry = *zip_.find(sharedStringsPart_);
        keep(entry, ZipArchive::deflateEntry(applyEdits(sstXml, sstEdits), zip_.entries()[entry].method));
      }
    }

    // A formula replaced by a value leaves the calculation chain naming a cell without one: the
    // chain goes, with its relationship and its content type, and Excel builds it anew.
    if (dropCalcChain && !calcChainPart_.empty()) {
      removed.insert(*zip_.find(calcChainPart_));
      const std::string relsPart = [&] {
        const std::size_t slash = workbookPart_.rfind('/');
        return slash == std::string::npos ? "_rels/" + workbookPart_ + ".rels"
                                          : workbookPart_.substr(0, slash + 1) + "_rels/" + workbookPart_.substr(slash + 1) + ".rels";
      }();
      const Bytes rels = readPart(relsPart);
      std::vector<Edit> relEdits = removeElements(rels, relsPart, [&](const XmlStart& t) {
        const char* id = t.attr("Id");
        return t.local == "Relationship" && id && calcChainRelId_ == id;
      });
      const std::size_t relsEntry = *zip_.find(relsPart);
      keep(relsEntry, ZipArchive::deflateEntry(applyEdits(rels, relEdits), zip_.entries()[relsEntry].method));
      const Bytes types = readPart("[Content_Types].xml");
      std::vector<Edit> typeEdits = removeElements(types, "[Content_Types].xml", [&](const XmlStart& t) {
        const char* name = t.attr("PartName");
        return t.local == "Override" && name && std::string_view(name) == "/" + calcChainPart_;
      });
      const std::size_t typesEntry = *zip_.find("[Content_Types].xml");
      keep(typesEntry, ZipArchive::deflateEntry(applyEdits(types, typeEdits), zip_.entries()[typesEntry].method));
    }
    return zip_.write(replaced, removed);
  } catch (const ZipError& e) {
    throw Error(damagedText(path_, e.what()));
  } catch (const XmlError& e) {
    throw Error(damagedText(path_, e.what()));
  }
}

// ---- reading -----------------------------------------------------------------------------------

std::vector<XlsxCell> XlsxWorkbook::cells(std::size_t sheetIndex) const {
  const XlsxSheet& sheet = sheets_.at(sheetIndex);
  if (sheet.type != SheetType::Worksheet) return {};
  try {
    std::vector<std::string> strings;
    if (!sharedStringsPart_.empty()) {
      SstScan sst;
      sst.all = true;
      const Bytes xml = readPart(sharedStringsPart_);
      scanXml(xml, sst, sharedStringsPart_);
      strings = std::move(sst.texts);
    }
    struct Events : XmlEvents {
      const std::vector<std::string>& strings;
      std::vector<XlsxCell> cells;
      explicit Events(const std::vector<std::string>& s) : strings(s) {}
      int depth = 0;
      std::int64_t lastRow = -1, lastCol = -1;
      std::string type, value, inlineText;
      bool inV = false, inT = false, inIs = false, inPhonetic = false, hasV = false;
      void start(const XmlStart& t) override {
        ++depth;
        if (!isSpreadsheetNs(t.ns)) return;
        if (depth == 3 && t.local == "row") {
          const auto r = parseCount(t.attr("r"));
          lastRow = r ? static_cast<std::int64_t>(*r) - 1 : lastRow + 1;
          lastCol = -1;
        } else if (depth == 4 && t.local == "c" && lastRow >= 0) {
          const char* r = t.attr("r");
          const auto p = r ? parseCellRef(r) : std::nullopt;
          lastCol = p ? p->col : lastCol + 1;
          XlsxCell c;
          c.row = static_cast<std::uint32_t>(lastRow);
          c.col = static_cast<std::uint32_t>(lastCol);
          c.style = static_cast<std::uint32_t>(parseCount(t.attr("s")).value_or(0));
          type = t.attr("t") ? t.attr("t") : "n";
          value.clear();
          inlineText.clear();
          hasV = false;
          cells.push_back(c);
        } else if (depth == 5 && lastCol >= 0) {
          if (t.local == "v") inV = hasV = true;
          if (t.local == "f") cells.back().formula = true;
          if (t.local == "is") inIs = true;
        } else if (inIs && t.local == "rPh") {
          inPhonetic = true;
        } else if (inIs && t.local == "t" && !inPhonetic) {
          inT = true;
        }
        wantText = inV || inT;
      }
      void end(std::string_view ns, std::string_view local, std::size_t, std::size_t) override {
        if (isSpreadsheetNs(ns)) {
          if (depth == 5 && local == "v") inV = false;
          if (depth == 5 && local == "is") inIs = false;
          if (local == "t") inT = false;
          if (local == "rPh") inPhonetic = false;
          if (depth == 4 && local == "c" && !cells.empty()) finish(cells.back());
        }
        --depth;
        wantText = inV || inT;
      }
      void text(std::string_view s) override { (inV ? value : inlineText).append(s); }
      void finish(XlsxCell& c) {
        using K = XlsxCell::Kind;
        if (type == "s" && hasV) {
          const auto i = parseCount(value.c_str());
          c.kind = K::Text;
          c.text = i && *i < strings.size() ? strings[*i] : "";
        } else if (type == "inlineStr") {
          c.kind = K::Text;
          c.text = ooxmlUnescape(inlineText);
        } else if (type == "str" && hasV) {
          c.kind = K::Text;
          c.text = ooxmlUnescape(value);
        } else if (type == "b" && hasV) {
          c.kind = K::Boolean;
          c.boolean = value == "1" || value == "true";
        } else if (type == "e" && hasV) {
          c.kind = K::Error;
          c.text = value;
        } else if (hasV) {
          c.kind = K::Number;
          std::from_chars(value.data(), value.data() + value.size(), c.number);
        }
      }
    } events(strings);
    const Bytes xml = readPart(sheet.part);
    scanXml(xml, events, sheet.part);
    return std::move(events.cells);
  } catch (const ZipError& e) {
    throw Error(damagedText(path_, e.what()));
  } catch (const XmlError& e) {
    throw Error(damagedText(path_, e.what()));
  }
}

}  // namespace workbook::xlsx
