#pragma once
// Finding things in the XML parts of a workbook: expat reads a part and reports each element with
// where it lies in the part's bytes, so that an edit can replace exactly those bytes and keep the
// rest of the part as written. Parts with a document type declaration or entity declarations are
// refused at the declaration, before anything is expanded; workbook parts may not contain them.
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/Bytes.h"
#include "workbook/Errors.h"

namespace workbook::xlsx {

// A part that is no well-formed XML, or that declares a DTD or entities. what() is the reason.
class XmlError : public FormatError {
 public:
  using FormatError::FormatError;
};

// The namespaces a workbook's elements come in: SpreadsheetML and the package's relationships,
// each in its transitional and its Strict form.
bool isSpreadsheetNs(std::string_view uri);
bool isRelationshipNs(std::string_view uri);
bool isPackageRelationshipsNs(std::string_view uri);
bool isContentTypesNs(std::string_view uri);

struct XmlStart {
  std::string_view ns;     // namespace URI, empty for none
  std::string_view local;  // the name without its prefix
  const char** attrs;      // expat's list: name, value, name, value, ..., nullptr; names "uri local"
  std::size_t offset;      // of its "<" in the part
  std::string_view raw;    // the start tag as written, "<" to ">" (an empty element's "/>" included)

  // The value of an attribute without namespace, or of one in the namespace `nsTest` accepts.
  const char* attr(std::string_view name) const;
  const char* attrIn(bool (*nsTest)(std::string_view), std::string_view name) const;
};

class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  virtual void start(const XmlStart& tag) = 0;
  // `length` is 0 for an empty-element tag (<c/>), whose start() raw already holds all of it.
  virtual void end(std::string_view ns, std::string_view local, std::size_t offset, std::size_t length) = 0;
  // Character data, in pieces, while wantText is set (entities and _x escapes are not undone).
  virtual void text(std::string_view) {}
  bool wantText = false;
};

// Parses `xml` (the part `partName`), reporting its elements to `events` in document order.
// XmlError for a malformed part or one with a DTD; an exception thrown by `events` ends the scan
// and is passed on.
void scanXml(ByteView xml, XmlEvents& events, const std::string& partName);

// One attribute of a start tag as written: where its name and its value (without the quotes) lie
// in the tag, and where the blank before it starts.
struct RawAttr {
  std::string_view name;
  std::size_t begin = 0;  // of the white space before the name
  std::size_t valueBegin = 0, valueEnd = 0;
};
// The attributes of a well-formed start tag (one that scanXml reported) in their written order.
std::vector<RawAttr> rawAttributes(std::string_view tag);
// The tag's element name as written, with its prefix ("x:c").
std::string_view rawName(std::string_view tag);
// The prefix with its colon ("x:"), or empty.
std::string_view rawPrefix(std::string_view tag);

// The tag with the given attributes set to new values (appended when missing) and the named ones
// removed; every other byte stays. Values must already be escaped for an attribute.
std::string rewriteTag(std::string_view tag, const std::vector<std::pair<std::string, std::string>>& set,
                       const std::vector<std::string>& remove = {});

// Text escaped for element content or an attribute value.
std::string escapeXml(std::string_view text);

}  // namespace workbook::xlsx
