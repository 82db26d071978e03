/*
 * Turns an XLIFF file that comes back from translation into a model and one target per unit.
 * ReadXliff parses the XML, gathers the file's facts, hands them to the caller's prepare and then
 * rebuilds the model from the embedded skeleton or the original. Units are read after that, since
 * their ids and code numbers have a meaning just against the rebuilt model. InlineReader turns
 * inline elements into indexes of the unit's codes, and its Check runs once the whole unit is
 * gathered, because a pair may open in one segment and close in another.
 */
#include <pugixml.hpp>

#include <map>
#include <unicode/unistr.h>

#include "xliff/xliff.h"
#include "xliff/xml_common.h"

namespace zamwp::xliff {

namespace {

std::string_view Name(pugi::xml_node n) { return LocalName(n.name()); }

// A null node comes back when nothing matches, and a null node has no children, so calls can be
// nested as for the 1.2 skeleton without a test at each level.
pugi::xml_node Child(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node c : parent.children()) {
    if (c.type() == pugi::node_element && Name(c) == name) return c;
  }
  return {};
}

// Matching by local name lets "codepage" find zamwp:codepage whatever prefix the file binds.
// Namespace declarations are passed over, since xmlns:size would otherwise answer to "size". A
// missing attribute comes back null, and its value() reads as "".
pugi::xml_attribute Attribute(pugi::xml_node n, std::string_view name) {
  for (pugi::xml_attribute a : n.attributes()) {
    if (LocalName(a.name()) == name && std::string_view(a.name()).rfind("xmlns", 0) != 0) return a;
  }
  return {};
}

// The text of an element, its CDATA and its children's text alike.
std::string AllText(pugi::xml_node n) {
  std::string text;
  // CDATA sections split a text into several nodes, so the pieces are joined in document order.
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  }
  return text;
}

void LineAndColumn(std::string_view xml, std::size_t offset, std::size_t* line, std::size_t* column) {
  *line = 1;
  *column = 1;
  for (std::size_t i = 0; i < offset && i < xml.size(); ++i) {
    if (xml[i] == '\n') {
      ++*line;
      *column = 1;
    } else if ((static_cast<unsigned char>(xml[i]) & 0xC0) != 0x80) {
      ++*column;
    }
  }
}

// Reads the inline content of one unit's target (or source) into items.
class InlineReader {
 public:
  static constexpr int kMaxDepth = 200;
  InlineReader(const Unit& u, Version v) : u_(u), v_(v) {}

  // Appends to items and does not clear them, so that Content21 can gather several segments into
  // one list. Markers count towards the depth just as pairs do.
  void Read(pugi::xml_node parent, std::vector<Item>* items, int depth = 0) {
    // Deeper than any tool nests, and shallow enough for the stack.
    if (depth > kMaxDepth)
      throw Error("unit " + u_.id + ": inline elements nested deeper than " + std::to_string(kMaxDepth));
    for (pugi::xml_node n : parent.children()) {
      if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
        AddText(items, n.value());
        continue;
      }
      if (n.type() != pugi::node_element) continue;
      const std::string_view name = Name(n);
      if (name == "mrk" || name == "sm" || name == "em") {
        Read(n, items, depth + 1);  // markers: their content is text of the unit
      } else if (v_ == Version::V12 ? name == "g" : name == "pc") {
        // One element stands for two codes: the Open goes in before the content and its partner
        // after it. If codes 0 and 1 are a pair, an element with id 1 around "x" gives code 0,
        // "x", code 1.
        const int open = Lookup(n, "id", CodeKind::Open, name);
        Add(items, open);
        Read(n, items, depth + 1);
        Add(items, u_.codes[static_cast<std::size_t>(open)].partner);
      } else if (v_ == Version::V12 ? (name == "bpt" || name == "bx") : name == "sc") {
        Add(items, Lookup(n, "id", CodeKind::Open, name));
      } else if (v_ == Version::V12 ? (name == "ept" || name == "ex") : name == "ec") {
        // A closing element names the Open of its pair, by the shared id in 1.2 and by startRef in
        // 2.1. The lookup therefore asks for an Open code, and the partner is what goes into the
        // items.
        const int open = Lookup(n, v_ == Version::V12 ? "id" : "startRef", CodeKind::Open, name);
        Add(items, u_.codes[static_cast<std::size_t>(open)].partner);
      } else if (v_ == Version::V12 ? (name == "x" || name == "ph") : name == "ph") {
        Add(items, Lookup(n, "id", CodeKind::Placeholder, name));
      } else if (v_ == Version::V21 && name == "cp") {
        AddCodePoint(n, items);
      } else {
        throw Error("unit " + u_.id + ": unknown inline element <" + std::string(n.name()) + ">");
      }
    }
  }

  // Every paired code and every code with text exactly once, opens before closes.
  void Check(const std::vector<Item>& items) const {
    // Placeholders are exempt, so a translation may drop or repeat them. Pairs are tested for
    // order alone and not for nesting, so two pairs may cross in a target.
    std::vector<int> count(u_.codes.size(), 0);
    std::vector<int> seenAt(u_.codes.size(), -1);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].IsText()) continue;
      ++count[static_cast<std::size_t>(items[i].code)];
      seenAt[static_cast<std::size_t>(items[i].code)] = static_cast<int>(i);
    }
    for (std::size_t k = 0; k < u_.codes.size(); ++k) {
      const Code& c = u_.codes[k];
      if (c.kind == CodeKind::Placeholder) continue;
      const std::string what = "code " + std::to_string(k + 1) + " (" + c.disp + ")";
      if (count[k] == 0) throw Error("unit " + u_.id + ": the target lacks " + what);
      if (count[k] > 1) throw Error("unit " + u_.id + ": the target holds " + what + " more than once");
      if (c.kind == CodeKind::Open && seenAt[k] > seenAt[static_cast<std::size_t>(c.partner)]) {
        throw Error("unit " + u_.id + ": the target ends " + what + " before it begins");
      }
    }
  }

 private:
  // Ids are the code's index plus one, so id "3" gives index 2, and "0", "", "12a" or a number
  // past the last code throws. Fewer than eight digits are accepted, which keeps stoul from
  // overflowing.
  int Lookup(pugi::xml_node n, const char* attribute, CodeKind want, std::string_view element) const {
    const std::string id = Attribute(n, attribute).value();
    std::size_t k = 0;
    bool number = !id.empty() && id.size() < 8;
    for (const char c : id) number = number && c >= '0' && c <= '9';
    if (number) k = static_cast<std::size_t>(std::stoul(id));
    const std::string where = "unit " + u_.id + ": <" + std::string(element) + "> with " + attribute + " '" + id + "'";
    if (!number || k == 0 || k > u_.codes.size()) throw Error(where + " names no code of the unit");
    const Code& c = u_.codes[k - 1];
    // A Close is not accepted under its own number: it is reached through its Open. If codes 0 and
    // 1 are a pair, a placeholder element with id 2 is refused.
    const bool fits = want == CodeKind::Open ? c.kind == CodeKind::Open
                                             : (c.kind == CodeKind::Placeholder || c.kind == CodeKind::SubFlow);
    if (!fits) throw Error(where + " names code " + id + " (" + c.disp + "), which is not of that kind");
    return static_cast<int>(k - 1);
  }

  // Neighbouring texts are joined, so a text cut by a marker, a segment border or a <cp> becomes
  // one item again.
  static void AddText(std::vector<Item>* items, const std::string& text) {
    if (text.empty()) return;
    if (!items->empty() && items->back().IsText()) {
      items->back().text += text;
    } else {
      items->push_back({-1, text});
    }
  }
  static void Add(std::vector<Item>* items, int code) { items->push_back({code, {}}); }

  void AddCodePoint(pugi::xml_node n, std::vector<Item>* items) const {
    const std::string hex = Attribute(n, "hex").value();
    char* end = nullptr;
    // strtoul stops at the first character that is no hex digit, so end must stand on the
    // terminating zero: "1F" passes and "1G" does not.
    const unsigned long c = std::strtoul(hex.c_str(), &end, 16);
    if (hex.empty() || *end != '\0' || c > 0x10FFFF) throw Error("unit " + u_.id + ": <cp> with hex '" + hex + "'");
    std::string utf8;
    icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(utf8);
    AddText(items, utf8);
  }

  const Unit& u_;
  Version v_;
};

void CollectUnits(pugi::xml_node n, std::string_view name, std::vector<pugi::xml_node>* out) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    if (Name(c) == name) {
      out->push_back(c);
    } else if (Name(c) == "group" || Name(c) == "body") {
      CollectUnits(c, name, out);
    }
  }
}

// The content of a 2.1 unit's segments and ignorables, each from its
// target or, lacking one, its source; whether any target was there.
bool Content21(pugi::xml_node unit, InlineReader* reader, std::vector<Item>* items) {
  bool any = false;
  for (pugi::xml_node part : unit.children()) {
    if (part.type() != pugi::node_element || (Name(part) != "segment" && Name(part) != "ignorable")) continue;
    pugi::xml_node target = Child(part, "target");
    // An empty target element counts as a translation; a missing one does not. When no part has a
    // target, items still end up holding the source, so callers must go by the returned flag.
    any = any || target;
    reader->Read(target ? target : Child(part, "source"), items);
  }
  return any;
}

}  // namespace

MergeInput ReadXliff(std::string_view xml, const OriginalText& original, const PrepareHost& prepare) {
  pugi::xml_document doc;
  // By default pugixml drops text nodes made of white space alone. parse_ws_pcdata keeps them, or
  // a space between two codes or in an ignorable would be lost.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!parsed) {
    std::size_t line = 0;
    std::size_t column = 0;
    LineAndColumn(xml, static_cast<std::size_t>(parsed.offset), &line, &column);
    throw XliffError(std::string("the XML is not well formed: ") + parsed.description(), line, column);
  }
  pugi::xml_node root = doc.document_element();
  if (Name(root) != "xliff")
    throw XliffError("the file is not XLIFF: its root element is <" + std::string(root.name()) + ">");
  MergeInput in;
  FileFacts& facts = in.facts;
  const std::string version = Attribute(root, "version").value();
  if (version == "1.2") {
    facts.version = Version::V12;
  } else if (version.rfind("2.", 0) == 0) {
    facts.version = Version::V21;
  } else {
    throw XliffError("XLIFF version '" + version + "' is not 1.2 or 2.x");
  }
  std::vector<pugi::xml_node> files;
  CollectUnits(root, "file", &files);
  if (files.size() != 1)
    throw XliffError("the file holds " + std::to_string(files.size()) +
                     " <file> elements; zamwp writes one per document");
  pugi::xml_node file = files.front();
  facts.original = Attribute(file, "original").value();
  facts.targetLanguage =
      facts.version == Version::V12 ? Attribute(file, "target-language").value() : Attribute(root, "trgLang").value();

  const std::string codePageText = Attribute(file, "codepage").value();
  // A wrong character sets 1000000, and as that is no longer below 100000 the value stays there
  // for the rest of the text. "437" goes 4, 43, 437; "43a7" ends at 1000000 and is refused by the
  // range test below.
  unsigned codePage = 0;
  for (const char c : codePageText)
    codePage = (c >= '0' && c <= '9' && codePage < 100000) ? codePage * 10 + static_cast<unsigned>(c - '0') : 1000000;
  if (codePageText.empty() || codePage == 0 || codePage > 65535) {
    throw XliffError("the <file> element lacks this tool's code page (zamwp:codepage)");
  }
  facts.codePage = codePage;
  const std::string size = Attribute(file, "size").value();
  const std::string crc = Attribute(file, "crc32").value();
  // Size and checksum count only as a pair and only in the form the writer gives them; anything
  // else leaves the original unknown and is no error. Twelve digits are well within what stoull
  // can hold.
  if (!size.empty() && size.size() <= 12 && size.find_first_not_of("0123456789") == std::string::npos &&
      crc.size() == 8 && crc.find_first_not_of("0123456789abcdef") == std::string::npos) {
    facts.originalKnown = true;
    facts.originalSize = std::stoull(size);
    facts.originalCrc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
  }
  pugi::xml_node skeleton = facts.version == Version::V12 ? Child(Child(Child(file, "header"), "skl"), "internal-file")
                                                          : Child(file, "skeleton");
  facts.hasSkeleton = skeleton;
  // prepare sees the complete facts before any tagged text is decoded or asked for, and anything
  // it throws ends the reading here.
  if (prepare) prepare(facts);
  try {
    // An embedded skeleton wins over the original, which is asked for just when the file has none.
    if (skeleton) {
      in.model = BuildModel(XmlToBytes(AllText(skeleton), codePage), codePage);
    } else if (original) {
      in.model = BuildModel(original(facts), codePage);
    } else {
      throw Error("the file carries no skeleton, which merge rebuilds the document from");
    }
  } catch (const XliffError&) {
    // An XliffError passes unchanged, with any position it carries. This handler has to stand
    // before the one for Error, which would wrap it anew.
    throw;
  } catch (const Error& e) {
    throw XliffError(e.what());
  }
  in.targets.resize(in.model.units.size());

  std::map<std::string, std::size_t> index;
  // The file's ids are matched with those BuildModel gives the rebuilt units, so merge depends on
  // extract and merge numbering the same tagged text alike.
  for (std::size_t i = 0; i < in.model.units.size(); ++i) index[in.model.units[i].id] = i;
  std::vector<pugi::xml_node> units;
  CollectUnits(file, facts.version == Version::V12 ? "trans-unit" : "unit", &units);
  std::vector<bool> seen(in.model.units.size(), false);
  for (pugi::xml_node n : units) {
    const std::string id = Attribute(n, "id").value();
    const auto it = index.find(id);
    if (it == index.end()) throw XliffError("unit '" + id + "' is not a unit of the document");
    if (seen[it->second]) throw XliffError("unit " + id + " is there twice");
    seen[it->second] = true;
    const Unit& u = in.model.units[it->second];
    Target& t = in.targets[it->second];
    InlineReader reader(u, facts.version);
    try {
      if (facts.version == Version::V12) {
        pugi::xml_node target = Child(n, "target");
        if (target) {
          t.present = true;
          reader.Read(target, &t.items);
        }
      } else {
        t.present = Content21(n, &reader, &t.items);
      }
      // Sources are not checked: a 2.1 unit without targets keeps its gathered source in items
      // while present stays false.
      if (t.present) reader.Check(t.items);
    } catch (const XliffError&) {
      throw;
    } catch (const Error& e) {
      throw XliffError(e.what());
    }
  }
  // Units the file leaves out count as untranslated too, since their targets were never marked
  // present.
  for (const Target& t : in.targets) in.untranslated += t.present ? 0 : 1;
  return in;
}

}  // namespace zamwp::xliff
