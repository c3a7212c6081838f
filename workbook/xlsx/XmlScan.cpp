// expat drives the scan: its handlers learn from XML_GetCurrentByteIndex and XML_GetCurrentByteCount
// where each tag lies. The whole part is given in one final XML_Parse call, which expat parses where
// it lies, without copying it. Exceptions never cross expat's C frames: a handler's exception is kept,
// the parser stopped, and the exception thrown again once XML_Parse has returned.
#include "workbook/xlsx/XmlScan.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <memory>

namespace workbook::xlsx {

namespace {

constexpr char kSeparator = ' ';  // between namespace URI and local name; neither can hold a blank

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::pair<std::string_view, std::string_view> splitName(const char* name) {
  std::string_view n(name);
  const std::size_t sep = n.rfind(kSeparator);
  if (sep == std::string_view::npos) return {{}, n};
  return {n.substr(0, sep), n.substr(sep + 1)};
}

struct Scan {
  XML_Parser parser;
  XmlEvents& events;
  ByteView xml;
  std::exception_ptr failure;
  std::string refused;  // why the part was refused (a DTD), empty otherwise

  void stop() { XML_StopParser(parser, XML_FALSE); }
  std::size_t offset() const { return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser)); }
  std::size_t count() const { return static_cast<std::size_t>(XML_GetCurrentByteCount(parser)); }
};

template <typename F>
void guarded(void* data, F&& f) {
  Scan& s = *static_cast<Scan*>(data);
  if (s.failure || !s.refused.empty()) return;
  try {
    f(s);
  } catch (...) {
    s.failure = std::current_exception();
    s.stop();
  }
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  guarded(data, [&](Scan& s) {
    const auto [ns, local] = splitName(name);
    const std::size_t at = s.offset();
    const std::size_t n = s.count();
    if (at > s.xml.size() || n > s.xml.size() - at) throw XmlError("the XML parser reported a tag outside the part");
    XmlStart tag{ns, local, attrs, at, std::string_view(reinterpret_cast<const char*>(s.xml.data()) + at, n)};
    s.events.start(tag);
  });
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
  guarded(data, [&](Scan& s) {
    const auto [ns, local] = splitName(name);
    s.events.end(ns, local, s.offset(), s.count());
  });
}

void XMLCALL onText(void* data, const XML_Char* text, int len) {
  guarded(data, [&](Scan& s) {
    if (s.events.wantText) s.events.text(std::string_view(text, static_cast<std::size_t>(len)));
  });
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Scan& s = *static_cast<Scan*>(data);
  s.refused = "declares a document type (DTD), which a workbook part may not";
  s.stop();
}

void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                      const XML_Char*, const XML_Char*) {
  Scan& s = *static_cast<Scan*>(data);
  s.refused = "declares entities, which a workbook part may not";
  s.stop();
}

}  // namespace

bool isSpreadsheetNs(std::string_view uri) {
  return uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
         uri == "http://purl.oclc.org/ooxml/spreadsheetml/main";
}
bool isRelationshipNs(std::string_view uri) {
  return uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
         uri == "http://purl.oclc.org/ooxml/officeDocument/relationships";
}
bool isPackageRelationshipsNs(std::string_view uri) {
  return uri == "http://schemas.openxmlformats.org/package/2006/relationships";
}
bool isContentTypesNs(std::string_view uri) {
  return uri == "http://schemas.openxmlformats.org/package/2006/content-types";
}

const char* XmlStart::attr(std::string_view name) const {
  for (const char** a = attrs; *a; a += 2)
    if (name == *a) return a[1];
  return nullptr;
}

const char* XmlStart::attrIn(bool (*nsTest)(std::string_view), std::string_view name) const {
  for (const char** a = attrs; *a; a += 2) {
    const auto [ns, local] = splitName(*a);
    if (local == name && nsTest(ns)) return a[1];
  }
  return nullptr;
}

void scanXml(ByteView xml, XmlEvents& events, const std::string& partName) {
  const auto fail = [&](const std::string& why) { throw XmlError("the part \"" + partName + "\" " + why); };
  if (xml.size() >= 2 && ((xml[0] == 0xFF && xml[1] == 0xFE) || (xml[0] == 0xFE && xml[1] == 0xFF)))
    fail("is written in UTF-16, which this program does not change");
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(XML_ParserCreateNS("UTF-8", kSeparator),
                                                                                 XML_ParserFree);
  if (!parser) throw XmlError("out of memory for the XML parser");
  Scan scan{parser.get(), events, xml, nullptr, {}};
  XML_SetUserData(parser.get(), &scan);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
  XML_SetEntityDeclHandler(parser.get(), onEntity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  const char* data = reinterpret_cast<const char*>(xml.data());
  std::size_t left = xml.size();
  XML_Status status = XML_STATUS_OK;
  do {
    const int n = static_cast<int>(std::min<std::size_t>(left, INT_MAX / 2));
    left -= static_cast<std::size_t>(n);
    status = XML_Parse(parser.get(), data, n, left == 0);
    data += n;
  } while (status == XML_STATUS_OK && left > 0);
  if (scan.failure) std::rethrow_exception(scan.failure);
  if (!scan.refused.empty()) fail(scan.refused);
  if (status != XML_STATUS_OK) {
    fail("is no well-formed XML (line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
         XML_ErrorString(XML_GetErrorCode(parser.get())) + ")");
  }
}

std::string_view rawName(std::string_view tag) {
  std::size_t end = 1;
  while (end < tag.size() && !isBlank(tag[end]) && tag[end] != '>' && tag[end] != '/') ++end;
  return tag.substr(1, end - 1);
}

std::string_view rawPrefix(std::string_view tag) {
  const std::string_view name = rawName(tag);
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1);
}

std::vector<RawAttr> rawAttributes(std::string_view tag) {
  std::vector<RawAttr> out;
  std::size_t i = 1 + rawName(tag).size();
  for (;;) {
    const std::size_t begin = i;
    while (i < tag.size() && isBlank(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') break;
    RawAttr a;
    a.begin = begin;
    const std::size_t nameStart = i;
    while (i < tag.size() && tag[i] != '=' && !isBlank(tag[i])) ++i;
    a.name = tag.substr(nameStart, i - nameStart);
    while (i < tag.size() && tag[i] != '"' && tag[i] != '\'') ++i;
    if (i >= tag.size()) break;
    const char quote = tag[i++];
    a.valueBegin = i;
    while (i < tag.size() && tag[i] != quote) ++i;
    a.valueEnd = i;
    ++i;
    out.push_back(a);
  }
  return out;
}

std::string rewriteTag(std::string_view tag, const std::vector<std::pair<std::string, std::string>>& set,
                       const std::vector<std::string>& remove) {
  const std::vector<RawAttr> attrs = rawAttributes(tag);
  std::string out;
  out.reserve(tag.size() + 32);
  std::size_t copied = 0;
  std::size_t lastEnd = 1 + rawName(tag).size();
  std::vector<bool> done(set.size(), false);
  for (const RawAttr& a : attrs) {
    lastEnd = a.valueEnd + 1;
    bool removed = false;
    for (const std::string& r : remove) removed = removed || a.name == r;
    if (removed) {
      out.append(tag.substr(copied, a.begin - copied));
      copied = a.valueEnd + 1;
      continue;
    }
    for (std::size_t k = 0; k < set.size(); ++k) {
      if (a.name != set[k].first) continue;
      out.append(tag.substr(copied, a.valueBegin - copied));
      out.append(set[k].second);
      copied = a.valueEnd;
      done[k] = true;
    }
  }
  out.append(tag.substr(copied, lastEnd - copied));
  for (std::size_t k = 0; k < set.size(); ++k)
    if (!done[k]) out.append(" " + set[k].first + "=\"" + set[k].second + "\"");
  out.append(tag.substr(lastEnd));
  return out;
}

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace workbook::xlsx
