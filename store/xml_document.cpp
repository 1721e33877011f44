/*
 * Reads, edits and writes XML documents through pugixml, holding text and attribute values as the
 * bytes they stand for. XmlDocument loads a file or bytes through FinishLoad, which rejects
 * unparsable, rootless or too deeply nested input, prepends a UTF-8 declaration and trims the tree
 * to what its own saved bytes would load as; ToBytes and SaveFile write it with Serialize.
 * XmlElement is a handle of a node pointer and its document: readers decode values with
 * DecodeXmlText, writers encode with EncodeXmlText and call MarkModified on the document only when
 * the tree really changes. Create sets modified_, while a load and a successful SaveFile clear it.
 */
#include "store/xml_document.h"

#include <algorithm>
#include <pugixml.hpp>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "platform/system_error_text.h"
#include "store/xml_text_codec.h"

namespace qm {

namespace {

// Whitespace-only text that is an element's only content is a value (a
// blank display name), not indentation, so it is kept.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

bool IsCharacterData(const pugi::xml_node& n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// Depth-first successor of n inside the subtree of top, over all node kinds.
pugi::xml_node NextNode(pugi::xml_node n, const pugi::xml_node& top) {
  // Preorder: first child, else next sibling, else the next sibling of the nearest ancestor below
  // top; climbing stops at top, so nodes beside or above it are never reached, and the null node
  // ends the walk.
  if (n.first_child()) return n.first_child();
  while (n && n != top) {
    if (n.next_sibling()) return n.next_sibling();
    n = n.parent();
  }
  return {};
}

pugi::xml_node ElementOrNext(pugi::xml_node n) {
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}

pugi::xml_node ElementOrPrevious(pugi::xml_node n) {
  while (n && n.type() != pugi::node_element) n = n.previous_sibling();
  return n;
}

pugi::xml_attribute FindAttribute(const pugi::xml_node& n, std::string_view name) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (name == a.name()) return a;
  return {};
}

// The document element's parent is the document node; NextSibling and PreviousSibling stop there,
// so a walk never reaches the declaration beside it.
bool IsDocumentElement(const pugi::xml_node& n) {
  return n.parent() && n.parent().type() == pugi::node_document;
}

// Makes a loaded value writable again: texts of other tools may hold bytes
// that are not UTF-8 or characters (from character references) that XML 1.0
// forbids. Decoding and re-encoding keeps the bytes the value stands for.
template <typename Node>
void MakeWritable(Node& n) {
  const char* v = n.value();
  if (!IsWritableXmlText(v)) n.set_value(EncodeXmlText(DecodeXmlText(v)).c_str());
}

// True when no element lies more than `limit` levels below top.
bool NestedWithin(const pugi::xml_node& top, unsigned limit) {
  // Counts levels while walking without recursion: top's children are at depth 1, and only an
  // element past limit fails, never a text. With limit 2, top > a > b > c fails at c, depth 3.
  // FinishLoad and SaveFile pass the document node, so the root element is level 1.
  unsigned depth = 1;
  for (pugi::xml_node n = top.first_child(); n;) {
    if (depth > limit && n.type() == pugi::node_element) return false;
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    while (n != top && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (n == top) break;
    n = n.next_sibling();
  }
  return true;
}

// ---- writing: the XML library's layout (a tab per level, a lone text on
// its element's line), except that indentation stops growing past
// kMaxIndentLevels, so a file's size follows its content, not the square of
// its depth.

constexpr unsigned kMaxIndentLevels = 8;

// An empty name is written as ":anonymous" so no tag comes out nameless.
const char* NameOf(const char* name) { return *name ? name : ":anonymous"; }

// Markup characters and control characters as references. In texts, tab and
// line feed stay; a carriage return does not, as every reader would turn it
// into a line feed.
void AppendEscaped(std::string& out, const char* s, bool attribute) {
  // "&" and "<" always; ">" in texts, which keeps "]]>" out of character data; the double quote in
  // attributes, whose values are quoted with it. Control bytes become two-digit decimal
  // references, as 13 gives "&#13;"; attributes escape tab and line feed too, since a reader turns
  // them into spaces there.
  for (; *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>' && !attribute) {
      out += "&gt;";
    } else if (c == '"' && attribute) {
      out += "&quot;";
    } else if (c < 32 && (attribute || (c != '\t' && c != '\n'))) {
      out += "&#";
      out += static_cast<char>('0' + c / 10);
      out += static_cast<char>('0' + c % 10);
      out += ';';
    } else {
      out += static_cast<char>(c);
    }
  }
}

void AppendAttributes(std::string& out, const pugi::xml_node& n) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    out += ' ';
    out += NameOf(a.name());
    out += "=\"";
    AppendEscaped(out, a.value(), true);
    out += '"';
  }
}

// "]]>" cannot stand inside a section, so it is split across two.
void AppendCData(std::string& out, const char* s) {
  // Each "]]>" ends one section after its "]]" and its ">" opens the next: "a]]>b" gives
  // "<![CDATA[a]]]]><![CDATA[>b]]>", which reads back as "a]]>b". An empty text still gives one
  // empty section.
  do {
    out += "<![CDATA[";
    const char* start = s;
    while (*s && !(s[0] == ']' && s[1] == ']' && s[2] == '>')) ++s;
    if (*s) s += 2;
    out.append(start, static_cast<size_t>(s - start));
    out += "]]>";
  } while (*s);
}

void AppendIndent(std::string& out, unsigned depth) { out.append(std::min(depth, kMaxIndentLevels), '\t'); }

// Walks without recursion, so any depth is written.
std::string Serialize(const pugi::xml_node& root) {
  enum : unsigned { kNewline = 1, kIndent = 2 };
  std::string out;
  // layout says what is due before the next markup: a newline (kNewline), indentation (kIndent),
  // or neither after text, so a closing tag or element right after text stays on the text's line.
  // The document node asks only for indentation, so the declaration opens the file without a blank
  // line. An element with children opens and descends; a childless one closes as " />".
  unsigned layout = kIndent, depth = 0;
  pugi::xml_node n = root;
  do {
    const pugi::xml_node_type type = n.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) {
      if (type == pugi::node_pcdata)
        AppendEscaped(out, n.value(), false);
      else
        AppendCData(out, n.value());
      layout = 0;  // text, and what follows it, stays on its line
    } else {
      if (layout & kNewline) out += '\n';
      if (layout & kIndent) AppendIndent(out, depth);
      layout = kNewline | kIndent;
      if (type == pugi::node_element) {
        out += '<';
        out += NameOf(n.name());
        AppendAttributes(out, n);
        if (n.first_child()) {
          out += '>';
          n = n.first_child();
          ++depth;
          continue;
        }
        out += " />";
      } else if (type == pugi::node_document) {
        layout = kIndent;
        if (n.first_child()) {
          n = n.first_child();
          continue;
        }
      } else if (type == pugi::node_declaration) {
        out += "<?";
        out += NameOf(n.name());
        AppendAttributes(out, n);
        out += "?>";
      }
      // Comments, instructions and document types are not loaded, so no
      // document of ours holds one.
    }
    // Climbs until a sibling is found, writing the end tag of each element left on the way at the
    // depth of its start tag; reaching root ends the walk. A root element holding one empty "b" is
    // thus written "<a>", newline, tab, "<b />", newline, "</a>".
    while (n != root) {
      if (n.next_sibling()) {
        n = n.next_sibling();
        break;
      }
      n = n.parent();
      if (n.type() == pugi::node_element) {
        --depth;
        if (layout & kNewline) out += '\n';
        if (layout & kIndent) AppendIndent(out, depth);
        out += "</";
        out += NameOf(n.name());
        out += '>';
        layout = kNewline | kIndent;
      }
    }
  } while (n != root);
  if (layout & kNewline) out += '\n';
  return out;
}

// Blanks beside other nodes only, which came as character references: saved
// as plain blanks, they would read back as layout and be dropped.
bool IsLayoutOnSave(const pugi::xml_node& n) {
  // Only blank text that has a sibling and no text on either side is dropped, since
  // parse_ws_pcdata_single keeps blanks only as an element's lone child. A missing neighbour is
  // the null node, whose type is not text, so it counts like markup.
  if (std::string_view(n.value()).find_first_not_of(" \t\n") != std::string_view::npos) return false;
  const pugi::xml_node before = n.previous_sibling(), after = n.next_sibling();
  return (before || after) && before.type() != pugi::node_pcdata && after.type() != pugi::node_pcdata;
}

// Removes the text nodes (a reference to character 0 can leave one empty)
// for which the predicate holds.
template <typename Predicate>
void RemoveTexts(const pugi::xml_node& top, Predicate predicate) {
  std::vector<pugi::xml_node> doomed;
  // Collects first and removes afterwards, because removing a node during the walk would take away
  // the node NextNode goes on from.
  for (pugi::xml_node n = top.first_child(); n; n = NextNode(n, top))
    if (n.type() == pugi::node_pcdata && predicate(n)) doomed.push_back(n);
  for (pugi::xml_node& n : doomed) n.parent().remove_child(n);
}

void AddDeclaration(pugi::xml_document& doc) {
  pugi::xml_node decl = doc.prepend_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
}

}  // namespace

// ---- XmlElement ----

std::string XmlElement::Name() const { return node_ ? pugi::xml_node(node_).name() : std::string(); }

// Concatenates the decoded text of every text and CDATA node in the whole subtree in document
// order: "<a>x<b>y</b>z</a>" gives "xyz".
std::string XmlElement::Text() const {
  std::string out;
  const pugi::xml_node top(node_);
  for (pugi::xml_node n = top.first_child(); n; n = NextNode(n, top))
    if (IsCharacterData(n)) out += DecodeXmlText(n.value());
  return out;
}

void XmlElement::SetText(std::string_view bytes) {
  if (!node_) return;
  pugi::xml_node n(node_);
  const std::string encoded = EncodeXmlText(bytes);
  const pugi::xml_node first = n.first_child();
  // Unchanged means no children for empty text, else exactly one plain text child with the same
  // encoded bytes. Only then is nothing touched; otherwise every child, child elements included,
  // is replaced by the one text.
  const bool same = encoded.empty() ? !first
                                    : (first && !first.next_sibling() && first.type() == pugi::node_pcdata &&
                                       encoded == first.value());
  if (same) return;
  n.remove_children();
  if (!encoded.empty()) n.append_child(pugi::node_pcdata).set_value(encoded.c_str());
  doc_->MarkModified();
}

bool XmlElement::HasAttribute(std::string_view name) const {
  return node_ && FindAttribute(pugi::xml_node(node_), name);
}

std::string XmlElement::Attribute(std::string_view name, std::string_view defaultValue) const {
  if (!node_) return std::string(defaultValue);
  const pugi::xml_attribute a = FindAttribute(pugi::xml_node(node_), name);
  return a ? DecodeXmlText(a.value()) : std::string(defaultValue);
}

void XmlElement::SetAttribute(std::string_view name, std::string_view bytes) {
  if (!node_) return;
  pugi::xml_node n(node_);
  const std::string encoded = EncodeXmlText(bytes);
  pugi::xml_attribute a = FindAttribute(n, name);
  // Encoded bytes are compared, so writing the current value changes and marks nothing; a new
  // attribute goes after the existing ones.
  if (a && encoded == a.value()) return;
  if (!a) a = n.append_attribute(std::string(name).c_str());
  a.set_value(encoded.c_str());
  doc_->MarkModified();
}

XmlElement XmlElement::Parent() const {
  if (!node_) return {};
  const pugi::xml_node p = pugi::xml_node(node_).parent();
  // The document element has the document node as parent, so it gets an empty handle.
  if (!p || p.type() != pugi::node_element) return {};
  return {p.internal_object(), doc_};
}

XmlElement XmlElement::FirstChild() const {
  if (!node_) return {};
  return {ElementOrNext(pugi::xml_node(node_).first_child()).internal_object(), doc_};
}

XmlElement XmlElement::Child(std::string_view name) const {
  for (XmlElement c = FirstChild(); c; c = c.NextSibling())
    if (name == pugi::xml_node(c.node_).name()) return c;
  return {};
}

XmlElement XmlElement::NextSibling() const {
  if (!node_ || IsDocumentElement(pugi::xml_node(node_))) return {};
  return {ElementOrNext(pugi::xml_node(node_).next_sibling()).internal_object(), doc_};
}

XmlElement XmlElement::PreviousSibling() const {
  if (!node_ || IsDocumentElement(pugi::xml_node(node_))) return {};
  return {ElementOrPrevious(pugi::xml_node(node_).previous_sibling()).internal_object(), doc_};
}

std::vector<XmlElement> XmlElement::Children() const {
  std::vector<XmlElement> out;
  for (XmlElement c = FirstChild(); c; c = c.NextSibling()) out.push_back(c);
  return out;
}

XmlElement XmlElement::NextInSubtree(const XmlElement& top) const {
  if (!node_ || !top.node_) return {};
  const pugi::xml_node t(top.node_);
  pugi::xml_node n = NextNode(pugi::xml_node(node_), t);
  while (n && n.type() != pugi::node_element) n = NextNode(n, t);
  return {n.internal_object(), doc_};
}

bool XmlElement::Contains(const XmlElement& other) const {
  if (!node_) return false;
  // Walks up from other, so an element contains itself, and an empty other gives false.
  for (pugi::xml_node n(other.node_); n; n = n.parent())
    if (n.internal_object() == node_) return true;
  return false;
}

XmlElement XmlElement::AppendChild(std::string_view name) {
  if (!node_) return {};
  doc_->MarkModified();
  return {pugi::xml_node(node_).append_child(std::string(name).c_str()).internal_object(), doc_};
}

XmlElement XmlElement::AppendCopy(const XmlElement& source) {
  if (!node_ || !source.node_) return {};
  doc_->MarkModified();
  return {pugi::xml_node(node_).append_copy(pugi::xml_node(source.node_)).internal_object(), doc_};
}

void XmlElement::RemoveChildren() {
  if (!node_) return;
  pugi::xml_node n(node_);
  if (!n.first_child()) return;
  n.remove_children();
  doc_->MarkModified();
}

bool XmlElement::Remove() {
  if (!node_) return false;
  pugi::xml_node n(node_);
  if (IsDocumentElement(n) || !n.parent()) return false;
  n.parent().remove_child(n);
  node_ = nullptr;
  doc_->MarkModified();
  return true;
}

bool XmlElement::CanMoveNextTo(const XmlElement& target) const {
  if (!node_ || !target.node_ || doc_ != target.doc_) return false;
  const pugi::xml_node n(node_);
  // The target must not lie in this element's subtree, itself included: moving an element next to
  // or into its own descendant would cut it from the tree. The document element is never moved.
  return !IsDocumentElement(n) && !Contains(target);
}

bool XmlElement::MoveBeside(const XmlElement& sibling, bool after) {
  const pugi::xml_node s(sibling.node_);
  // A document element as sibling is refused, as an element beside it would be a second top-level
  // element. When this element already stands on the wanted side, true is returned without marking
  // a change.
  if (!CanMoveNextTo(sibling) || IsDocumentElement(s)) return false;
  const pugi::xml_node neighbour = after ? s.next_sibling() : s.previous_sibling();
  if (neighbour.internal_object() == node_) return true;
  const pugi::xml_node n(node_);
  const pugi::xml_node moved =
      after ? s.parent().insert_move_after(n, s) : s.parent().insert_move_before(n, s);
  if (!moved) return false;
  doc_->MarkModified();
  return true;
}

bool XmlElement::MoveAfter(const XmlElement& sibling) { return MoveBeside(sibling, true); }

bool XmlElement::MoveBefore(const XmlElement& sibling) { return MoveBeside(sibling, false); }

bool XmlElement::MoveToEnd(const XmlElement& newParent) {
  if (!CanMoveNextTo(newParent)) return false;
  pugi::xml_node p(newParent.node_);
  // Already the last child: true, with no change marked.
  if (p.last_child().internal_object() == node_) return true;
  if (!p.append_move(pugi::xml_node(node_))) return false;
  doc_->MarkModified();
  return true;
}

// ---- XmlDocument ----

XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}

XmlDocument::~XmlDocument() = default;

void XmlDocument::Create(std::string_view rootName) {
  doc_->reset();
  AddDeclaration(*doc_);
  doc_->append_child(std::string(rootName).c_str());
  error_.clear();
  // A created document counts as changed even before any edit.
  modified_ = true;
}

bool XmlDocument::LoadFile(const std::string& path) {
  std::string bytes;
  int error = 0;
  // On a read failure the document is emptied and the error holds the path and the system's error
  // text.
  if (!ReadRegularFile(path, bytes, error)) {
    doc_->reset();
    modified_ = false;
    error_ = path + ": " + SystemErrorText(error);
    return false;
  }
  return FinishLoad(doc_->load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto),
                    path + ": ");
}

bool XmlDocument::LoadBytes(std::string_view bytes) {
  return FinishLoad(doc_->load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto), "");
}

bool XmlDocument::FinishLoad(const pugi::xml_parse_result& parsed, const std::string& where) {
  // The repairs below work on pugixml directly and leave this flag false, so a freshly loaded
  // document does not count as changed through them.
  modified_ = false;
  error_.clear();
  if (!parsed)
    error_ = where + parsed.description() + " (at byte " + std::to_string(parsed.offset) + ")";
  else if (!doc_->document_element())
    error_ = where + "no document element";
  else if (!NestedWithin(*doc_, kMaxDepth))
    error_ = where + "elements nested deeper than " + std::to_string(kMaxDepth) + " levels";
  if (!error_.empty()) {
    doc_->reset();
    return false;
  }
  // Whatever the file declared, it is saved as a UTF-8 XML 1.0 document.
  AddDeclaration(*doc_);
  // The parse options keep no declaration from the file, so the one just added is the document's
  // only one. Every text and attribute value, the declaration's included, is then made writable.
  const pugi::xml_node top = *doc_;
  for (pugi::xml_node n = top.first_child(); n; n = NextNode(n, top)) {
    if (IsCharacterData(n)) MakeWritable(n);
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) MakeWritable(a);
  }
  // The document must be what its saved bytes load as, or each save would
  // change it again.
  RemoveTexts(top, [](const pugi::xml_node& n) { return *n.value() == '\0'; });
  // Runs after empty texts are gone: an empty text beside blanks would count as a text neighbour
  // and keep them, yet it writes nothing, so the blanks would end up beside markup.
  RemoveTexts(top, IsLayoutOnSave);
  return true;
}

std::string XmlDocument::ToBytes() const { return Serialize(*doc_); }

bool XmlDocument::SaveFile(const std::string& path) {
  // A file that could not be read back is not written.
  if (!NestedWithin(*doc_, kMaxDepth)) {
    error_ = path + ": elements nested deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }
  std::string err;
  // A failed write leaves modified_ as it was and records the path with the writer's message.
  if (!WriteFileAtomically(path, ToBytes(), &err)) {
    error_ = path + ": " + err;
    return false;
  }
  error_.clear();
  modified_ = false;
  return true;
}

// An empty handle when the document holds no element, as after a failed load.
XmlElement XmlDocument::DocumentElement() { return {doc_->document_element().internal_object(), this}; }

}  // namespace qm
