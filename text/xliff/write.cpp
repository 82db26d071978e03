/*
 * Writes a model as XLIFF 1.2 or 2.1 with its skeleton embedded, and computes the CRC-32 of a byte
 * string. Writer builds the document as a pugixml tree, then adds line breaks between the
 * structural elements and saves the tree raw, so that formatting cannot get into translatable
 * text. For each unit the segments are made first, WholePairs then decides which pairs can be one
 * element, and the inline writers follow that decision to keep their stacks of open elements
 * balanced. Code ids are the code's index plus one in both versions, which is how the reader finds
 * the codes again.
 */
#include <pugixml.hpp>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "xliff/xliff.h"
#include "xliff/xml_common.h"

namespace zamwp::xliff {

namespace {

// The XML of the tagged text's skeleton: its text through the code page.
std::string SkeletonText(const Model& m) {
  std::string text = BytesToXml(m.tagged, m.codePage);
  // Merge rebuilds the document from this text, so a byte that decodes to a character and encodes
  // back to a different byte would change the document unnoticed. Comparing here stops the
  // extraction instead.
  if (XmlToBytes(text, m.codePage) != m.tagged) {
    throw Error("the tagged text does not come back unchanged through code page " + std::to_string(m.codePage));
  }
  return text;
}

// For every Open code: whether its pair can be one element (both codes in
// one segment, nested with every other pair).
std::vector<bool> WholePairs(const Unit& u, const std::vector<Segment>& segments) {
  std::vector<bool> whole(u.codes.size(), false);
  for (const Segment& s : segments) {
    std::vector<int> stack;
    for (const Item& i : s.items) {
      if (i.IsText()) continue;
      const Code& c = u.codes[static_cast<std::size_t>(i.code)];
      if (c.kind == CodeKind::Open) {
        // True for now: a crossing close or the end of the segment takes it back.
        whole[static_cast<std::size_t>(i.code)] = true;
        stack.push_back(i.code);
      } else if (c.kind == CodeKind::Close) {
        if (!stack.empty() && stack.back() == c.partner) {
          stack.pop_back();
          continue;
        }
        // Crossing or out of this segment: the pair and every open one it crosses.
        whole[static_cast<std::size_t>(c.partner)] = false;
        // All pairs open at this point are given up, those opened before the partner too. With
        // opens 0, 1, 2 and then the close of 1, the pairs of 0, 1 and 2 are all written as
        // separate codes. Taking the partner off the stack lets 0 and 2 still meet their closes,
        // but their flags stay false.
        for (const int o : stack) whole[static_cast<std::size_t>(o)] = false;
        stack.erase(std::remove(stack.begin(), stack.end(), c.partner), stack.end());
      }
    }
    for (const int o : stack) whole[static_cast<std::size_t>(o)] = false;  // closes in a later segment
  }
  return whole;
}

// The reader's Lookup takes the one off again and refuses 0.
std::string CodeId(int code) { return std::to_string(code + 1); }

std::string TagText(const Model& m, std::size_t begin, std::size_t end) {
  return BytesToXml(std::string_view(m.tagged).substr(begin, end - begin), m.codePage);
}

// What a code's data holds: its tags; for a code with text, its start and end tags alone.
std::string DataOf(const Model& m, const Unit& u, const Code& c) {
  // For a code with text at bytes 10 to 50 whose units span 18 to 30 and 32 to 44, the data is
  // bytes 10 to 18, an ellipsis, and bytes 44 to 50. This needs at least one sub-unit, and the
  // indexes in document order.
  if (c.kind != CodeKind::SubFlow) return TagText(m, c.begin, c.end);
  const Unit& first = m.units[static_cast<std::size_t>(c.subUnits.front())];
  const Unit& last = m.units[static_cast<std::size_t>(c.subUnits.back())];
  (void)u;
  return TagText(m, c.begin, first.begin) + "\xE2\x80\xA6" + TagText(m, last.end, c.end);
}

std::string SubFlowIds(const Model& m, const Code& c) {
  std::string ids;
  for (const int k : c.subUnits) {
    if (!ids.empty()) ids += ' ';
    ids += m.units[static_cast<std::size_t>(k)].id;
  }
  return ids;
}

// Empty text adds no node, so an element without content stays childless.
void Text(pugi::xml_node parent, const std::string& text) {
  if (!text.empty()) parent.append_child(pugi::node_pcdata).set_value(text.c_str());
}

// Null means that no subtype is written; the other attributes still show their name through disp.
const char* SubType(const Code& c) {
  if (c.ctype == "bold") return "xlf:b";
  if (c.ctype == "italic") return "xlf:i";
  if (c.ctype == "underlined") return "xlf:u";
  return nullptr;
}

class Writer {
 public:
  Writer(const Model& m, const ExtractOptions& o) : m_(m), o_(o) {}

  std::string Write() {
    // Done before the tree is begun, so a text that fails the round trip throws before anything is
    // built.
    const std::string skeleton = SkeletonText(m_);
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("xliff");
    if (o_.version == Version::V12) {
      root.append_attribute("version") = "1.2";
      root.append_attribute("xmlns") = kNs12;
      root.append_attribute("xmlns:zamwp") = kNsZamwp;
      pugi::xml_node file = root.append_child("file");
      file.append_attribute("original") = o_.original.c_str();
      file.append_attribute("source-language") = o_.sourceLanguage.c_str();
      if (!o_.targetLanguage.empty()) file.append_attribute("target-language") = o_.targetLanguage.c_str();
      file.append_attribute("datatype") = "x-wordperfect";
      file.append_attribute("tool-id") = "zamwp";
      Facts(file);
      pugi::xml_node header = file.append_child("header");
      pugi::xml_node internal = header.append_child("skl").append_child("internal-file");
      internal.append_attribute("form") = kSkeletonForm;
      Text(internal, skeleton);
      pugi::xml_node tool = header.append_child("tool");
      tool.append_attribute("tool-id") = "zamwp";
      tool.append_attribute("tool-name") = "zamwp";
      pugi::xml_node body = file.append_child("body");
      for (const Unit& u : m_.units) Unit12(body, u);
    } else {
      root.append_attribute("xmlns") = kNs20;
      root.append_attribute("xmlns:zamwp") = kNsZamwp;
      root.append_attribute("version") = "2.1";
      root.append_attribute("srcLang") = o_.sourceLanguage.c_str();
      if (!o_.targetLanguage.empty()) root.append_attribute("trgLang") = o_.targetLanguage.c_str();
      pugi::xml_node file = root.append_child("file");
      file.append_attribute("id") = "f1";
      file.append_attribute("original") = o_.original.c_str();
      Facts(file);
      Text(file.append_child("skeleton"), skeleton);
      for (const Unit& u : m_.units) Unit21(file, u);
    }
    // The indentation has to be in the tree before saving, as format_raw writes the nodes as they
    // stand and adds no white space of its own.
    Indent(root, 1);
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    out << "\n";
    return out.str();
  }

 private:
  void Facts(pugi::xml_node file) {
    // Written in every file, because the reader refuses one without a code page; size and checksum
    // follow when the original is known.
    file.append_attribute(kCodePageAttribute) = std::to_string(m_.codePage).c_str();
    if (!o_.originalKnown) return;
    char crc[16];
    // Padded to eight lower-case digits, the one form the reader accepts: 0x1a2b becomes 00001a2b.
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(o_.originalCrc));
    file.append_attribute("zamwp:size") = std::to_string(o_.originalSize).c_str();
    file.append_attribute("zamwp:crc32") = crc;
  }

  // Line breaks and indentation between the elements that hold no text.
  static void Indent(pugi::xml_node node, int depth) {
    // Elements such as source, seg-source, internal-file and skeleton are not in the set, because
    // white space added there would become part of the text or of the rebuilt document.
    static const std::set<std::string_view> structural = {"xliff",        "file",    "header",     "skl",
                                                          "body",         "group",   "trans-unit", "unit",
                                                          "originalData", "segment", "ignorable"};
    if (structural.count(node.name()) == 0 || !node.first_child()) return;
    // The children stand one level deeper than the closing tag: at depth 2 they get four spaces
    // and the closing tag two.
    const std::string inner = "\n" + std::string(static_cast<std::size_t>(depth) * 2, ' ');
    const std::string outer = "\n" + std::string(static_cast<std::size_t>(depth - 1) * 2, ' ');
    // The children are listed before any text node goes in, so the walk does not meet the nodes it
    // adds.
    std::vector<pugi::xml_node> kids;
    for (pugi::xml_node k : node.children()) kids.push_back(k);
    for (pugi::xml_node k : kids) {
      node.insert_child_before(pugi::node_pcdata, k).set_value(inner.c_str());
      Indent(k, depth + 1);
    }
    node.append_child(pugi::node_pcdata).set_value(outer.c_str());
  }

  void Unit12(pugi::xml_node body, const Unit& u) {
    const std::vector<Segment> segments = SegmentUnit(u, o_.segmentation, o_.sourceLanguage);
    // Decided on the segments but used for the source as well, so a code has the same form in
    // source and seg-source. A pair that spans two segments is therefore bpt and ept in both.
    const std::vector<bool> whole = WholePairs(u, segments);
    pugi::xml_node tu = body.append_child("trans-unit");
    tu.append_attribute("id") = u.id.c_str();
    if (u.kind != "body") tu.append_attribute("restype") = ("x-" + u.kind).c_str();
    tu.append_attribute("xml:space") = "preserve";
    pugi::xml_node source = tu.append_child("source");
    std::vector<Item> all;
    for (const Segment& s : segments) {
      all.insert(all.end(), s.items.begin(), s.items.end());
      // The source holds the unit's full text, so the space that segmentation set aside goes back
      // between the sentences.
      if (!s.trailingSpace.empty()) all.push_back({-1, s.trailingSpace});
    }
    Inline12(source, u, all, whole);
    // In this mode the unit is a single segment, and a seg-source would just repeat the source.
    if (o_.segmentation == Segmentation::Paragraph) return;
    pugi::xml_node segSource = tu.append_child("seg-source");
    for (std::size_t i = 0; i < segments.size(); ++i) {
      pugi::xml_node mrk = segSource.append_child("mrk");
      mrk.append_attribute("mtype") = "seg";
      mrk.append_attribute("mid") = std::to_string(i + 1).c_str();
      Inline12(mrk, u, segments[i].items, whole);
      // The space stands between the mrk elements, outside both sentences.
      Text(segSource, segments[i].trailingSpace);
    }
  }

  void Inline12(pugi::xml_node parent, const Unit& u, const std::vector<Item>& items, const std::vector<bool>& whole) {
    // The last node is the element now being filled, and parent stays at the bottom. A pop happens
    // just for a close whose pair is whole, which WholePairs grants when its open came earlier in
    // the same segment, so parent is not popped.
    std::vector<pugi::xml_node> stack{parent};
    for (const Item& i : items) {
      if (i.IsText()) {
        Text(stack.back(), i.text);
        continue;
      }
      const Code& c = u.codes[static_cast<std::size_t>(i.code)];
      // Both halves of a pair carry the number of the Open: for codes 2 and 5, bpt and ept both
      // get id 3. The reader looks up that Open and takes its partner for the ept.
      const std::size_t pairOpen = static_cast<std::size_t>(c.kind == CodeKind::Close ? c.partner : i.code);
      if (c.kind == CodeKind::Open && whole[pairOpen]) {
        pugi::xml_node g = stack.back().append_child("g");
        g.append_attribute("id") = CodeId(i.code).c_str();
        g.append_attribute("ctype") = c.ctype.c_str();
        stack.push_back(g);
      } else if (c.kind == CodeKind::Close && whole[pairOpen]) {
        stack.pop_back();
      } else if (c.kind == CodeKind::Open || c.kind == CodeKind::Close) {
        pugi::xml_node b = stack.back().append_child(c.kind == CodeKind::Open ? "bpt" : "ept");
        b.append_attribute("id") = CodeId(static_cast<int>(pairOpen)).c_str();
        if (c.kind == CodeKind::Open) b.append_attribute("ctype") = c.ctype.c_str();
        // The tag's own text is there for the translator to see; the reader does not descend into
        // bpt or ept, so it cannot end up in a target.
        Text(b, TagText(m_, c.begin, c.end));
      } else {
        pugi::xml_node x = stack.back().append_child("x");
        x.append_attribute("id") = CodeId(i.code).c_str();
        x.append_attribute("ctype") = c.ctype.c_str();
        if (c.kind == CodeKind::SubFlow) {
          // xid has room for one unit, so the first sub-unit stands for all of them; 2.1 lists
          // every one in subFlows.
          x.append_attribute("xid") = m_.units[static_cast<std::size_t>(c.subUnits.front())].id.c_str();
        }
        x.append_attribute("equiv-text") = c.disp.c_str();
      }
    }
  }

  // What merge holds a tool to: pairs and codes with text stay, once.
  static void Keep(pugi::xml_node e) {
    // Tools that respect these attributes cannot produce the missing or doubled codes that the
    // reader's Check refuses.
    e.append_attribute("canCopy") = "no";
    e.append_attribute("canDelete") = "no";
  }

  void Unit21(pugi::xml_node file, const Unit& u) {
    const std::vector<Segment> segments = SegmentUnit(u, o_.segmentation, o_.sourceLanguage);
    const std::vector<bool> whole = WholePairs(u, segments);
    pugi::xml_node unit = file.append_child("unit");
    unit.append_attribute("id") = u.id.c_str();
    if (u.kind != "body") unit.append_attribute("type") = ("zamwp:" + u.kind).c_str();
    unit.append_attribute("xml:space") = "preserve";
    // 2.1 wants at least one data element inside originalData, so a unit without codes gets none.
    if (!u.codes.empty()) {
      pugi::xml_node od = unit.append_child("originalData");
      // Each code has data of its own, the Close of a pair as well: a pair at 0 and 1 gets d1 and
      // d2, and the inline elements refer to these names.
      for (std::size_t k = 0; k < u.codes.size(); ++k) {
        pugi::xml_node d = od.append_child("data");
        d.append_attribute("id") = ("d" + CodeId(static_cast<int>(k))).c_str();
        Text(d, DataOf(m_, u, u.codes[k]));
      }
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
      pugi::xml_node seg = unit.append_child("segment");
      seg.append_attribute("id") = ("s" + std::to_string(i + 1)).c_str();
      Inline21(seg.append_child("source"), u, segments[i].items, whole);
      if (!segments[i].trailingSpace.empty()) {
        // An ignorable keeps the space in the file at its place between the segments. The reader
        // takes it from there, from the source when it has no target, or the sentences would run
        // together in the merged text.
        Text(unit.append_child("ignorable").append_child("source"), segments[i].trailingSpace);
      }
    }
  }

  void Inline21(pugi::xml_node parent, const Unit& u, const std::vector<Item>& items, const std::vector<bool>& whole) {
    std::vector<pugi::xml_node> stack{parent};
    for (const Item& i : items) {
      if (i.IsText()) {
        Text(stack.back(), i.text);
        continue;
      }
      const Code& c = u.codes[static_cast<std::size_t>(i.code)];
      const std::string data = "d" + CodeId(i.code);
      if (c.kind == CodeKind::Open) {
        const bool pc = whole[static_cast<std::size_t>(i.code)];
        pugi::xml_node e = stack.back().append_child(pc ? "pc" : "sc");
        e.append_attribute("id") = CodeId(i.code).c_str();
        // A pc covers two codes, so it names the data of both; sc names its own and leaves that of
        // the Close to the ec.
        if (pc) {
          e.append_attribute("dataRefStart") = data.c_str();
          e.append_attribute("dataRefEnd") = ("d" + CodeId(c.partner)).c_str();
          e.append_attribute("dispStart") = c.disp.c_str();
        } else {
          e.append_attribute("dataRef") = data.c_str();
          e.append_attribute("disp") = c.disp.c_str();
        }
        Keep(e);
        // subType is allowed only next to type, so both are written or neither.
        if (const char* sub = SubType(c)) {
          e.append_attribute("subType") = sub;
          e.append_attribute("type") = "fmt";
        }
        if (pc) stack.push_back(e);
      } else if (c.kind == CodeKind::Close) {
        if (whole[static_cast<std::size_t>(c.partner)]) {
          stack.pop_back();
          continue;
        }
        pugi::xml_node e = stack.back().append_child("ec");
        e.append_attribute("dataRef") = data.c_str();
        // An ec has no id here: startRef gives the number of the Open, which is what the reader
        // looks up.
        e.append_attribute("startRef") = CodeId(c.partner).c_str();
        Keep(e);
      } else {
        pugi::xml_node e = stack.back().append_child("ph");
        e.append_attribute("id") = CodeId(i.code).c_str();
        e.append_attribute("dataRef") = data.c_str();
        e.append_attribute("disp") = c.disp.c_str();
        // Plain placeholders go without Keep, in line with Check, which lets them be dropped or
        // repeated. A code with text must stay, because its units hang on it.
        if (c.kind == CodeKind::SubFlow) {
          Keep(e);
          e.append_attribute("subFlows") = SubFlowIds(m_, c).c_str();
        }
      }
    }
  }

  // References, not copies: model and options must outlive the Writer, as they do in WriteXliff,
  // where it lives for one expression.
  const Model& m_;
  const ExtractOptions& o_;
};

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt at a time.
  for (std::size_t at = 0; at < bytes.size();) {
    // Pieces of at most 1 GiB fit a uInt, and handing the running value to the next call gives the
    // same checksum as a single pass. Empty input skips the loop and gives 0.
    const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
    at += n;
  }
  return static_cast<std::uint32_t>(crc);
}

std::string WriteXliff(const Model& model, const ExtractOptions& options) { return Writer(model, options).Write(); }

}  // namespace zamwp::xliff
