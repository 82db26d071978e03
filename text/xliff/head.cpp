/*
 * Reads just enough of an XML file to tell whether it is XLIFF, and which version, original name
 * and target language it states. A streaming reader goes from start tag to start tag: the root
 * settles the version, and the first file element completes the result. Failures come back as
 * words in the result's why field.
 */
#include <libxml/xmlreader.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "xliff/xliff.h"
#include "xliff/xml_common.h"

namespace zamwp::xliff {

namespace {

struct FreeReader {
  void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};
struct FreeString {
  void operator()(xmlChar* text) const { xmlFree(text); }
};

// Borrows the reader's string without copying it; a null pointer, as for an element with no
// namespace, becomes an empty view.
std::string_view View(const xmlChar* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

std::string Attribute(xmlTextReaderPtr reader, const char* name) {
  // libxml2 allocates the attribute's value for the caller, so it is copied and then freed here. A
  // missing attribute gives an empty string.
  const std::unique_ptr<xmlChar, FreeString> value(
      xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name)));
  return std::string(View(value.get()));
}

// The reader's errors go into the result, not to standard error.
void Quiet(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

}  // namespace

XliffHead ReadXliffHead(const std::string& path) {
  XliffHead head;
  // No network, no external DTD, no entities expanded: only the start tags
  // are wanted.
  const std::unique_ptr<xmlTextReader, FreeReader> reader(
      xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!reader) {
    head.why = "cannot be read as XML";
    return head;
  }
  xmlTextReaderSetErrorHandler(reader.get(), Quiet, nullptr);
  bool rootSeen = false;
  int got = 0;
  // The reader returns 1 for a node, 0 at the end and -1 on an error; the last value is kept to
  // choose the message after the loop.
  while ((got = xmlTextReaderRead(reader.get())) == 1) {
    if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT) continue;
    const std::string_view name = View(xmlTextReaderConstLocalName(reader.get()));
    if (!rootSeen) {
      rootSeen = true;
      if (name != "xliff") {
        head.why = "its root element is <" + std::string(View(xmlTextReaderConstName(reader.get()))) + ">, not <xliff>";
        return head;
      }
      const std::string_view ns = View(xmlTextReaderConstNamespaceUri(reader.get()));
      head.namespaced = ns == kNs12 || ns == kNs20;
      // Every version but "1.2", a missing one included, is taken as V21. The version also decides
      // where the target language stands: on the root for V21, on the file element for V12.
      head.version = Attribute(reader.get(), "version") == "1.2" ? Version::V12 : Version::V21;
      if (head.version == Version::V21) head.targetLanguage = Attribute(reader.get(), "trgLang");
      continue;
    }
    if (name == "file") {
      head.original = Attribute(reader.get(), "original");
      if (head.version == Version::V12) head.targetLanguage = Attribute(reader.get(), "target-language");
      // Set only here, once both a root named xliff and a file element have been met. What follows
      // that start tag is not read.
      head.xliff = true;
      return head;
    }
  }
  head.why = got < 0    ? "it is not well-formed XML"
             : rootSeen ? "it holds no <file> element"
                        : "it holds no XML element";
  return head;
}

}  // namespace zamwp::xliff
