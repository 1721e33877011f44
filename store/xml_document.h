#pragma once
// The one XML layer of the program's files (properties, the resources tree,
// the topic store). Documents are XML 1.0, saved as UTF-8 through the atomic
// writer; files of other tools read in UTF-8 or UTF-16 with a byte-order mark.
// Texts and attribute values are byte strings: they pass the byte codec of
// xml_text_codec.h, so whatever bytes are set come back unchanged. Names of
// elements and attributes are the program's own ASCII names and compare
// exactly.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
struct xml_node_struct;
struct xml_parse_result;
}  // namespace pugi

namespace qm {

class XmlDocument;

// A handle to one element of an XmlDocument; cheap to copy, null when a
// lookup found nothing. Changes through it mark its document modified, but
// only when they change something. A handle stays valid while its element
// is in the document (moving an element keeps its handles valid).
class XmlElement {
 public:
  XmlElement() = default;

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const XmlElement& o) const { return node_ == o.node_; }
  bool operator!=(const XmlElement& o) const { return node_ != o.node_; }

  std::string Name() const;

  // All character data below the element, in document order, as bytes.
  std::string Text() const;
  // Replaces the element's content by the text.
  void SetText(std::string_view bytes);

  bool HasAttribute(std::string_view name) const;
  std::string Attribute(std::string_view name, std::string_view defaultValue = {}) const;
  // Sets the value; a new attribute is appended after the existing ones.
  void SetAttribute(std::string_view name, std::string_view bytes);

  // Navigation over elements only (character data is skipped). The parent of
  // the document element is null.
  XmlElement Parent() const;
  XmlElement FirstChild() const;
  XmlElement Child(std::string_view name) const;  // first child of that name
  XmlElement NextSibling() const;
  XmlElement PreviousSibling() const;
  std::vector<XmlElement> Children() const;

  // The element after this one in document order within the subtree of
  // `top` (depth first, `top` itself first), or null at its end. Walks any
  // depth without recursion.
  XmlElement NextInSubtree(const XmlElement& top) const;

  // True when `other` is this element or lies inside its subtree.
  bool Contains(const XmlElement& other) const;

  XmlElement AppendChild(std::string_view name);
  // Appends a copy of `source` (any document) with all its attributes and
  // everything inside it, as the last child; null when either is null.
  XmlElement AppendCopy(const XmlElement& source);
  void RemoveChildren();
  // Removes the element with its subtree from its parent; the handle becomes
  // dangling. False for the document element or a null handle.
  bool Remove();

  // Moves the element with its subtree. All refuse (false, nothing changed)
  // to move the document element, to move into the element's own subtree,
  // and to work across documents.
  bool MoveAfter(const XmlElement& sibling);
  bool MoveBefore(const XmlElement& sibling);
  bool MoveToEnd(const XmlElement& newParent);  // as the parent's last child

 private:
  friend class XmlDocument;
  XmlElement(pugi::xml_node_struct* node, XmlDocument* doc) : node_(node), doc_(doc) {}
  bool CanMoveNextTo(const XmlElement& target) const;
  bool MoveBeside(const XmlElement& sibling, bool after);

  pugi::xml_node_struct* node_ = nullptr;
  XmlDocument* doc_ = nullptr;
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Replaces the content by a version "1.0" document with an empty document
  // element of that name. The new document counts as modified.
  void Create(std::string_view rootName);

  // No file of the program nests elements this deep; a document that does is
  // damaged (or made to exhaust the reader) and is neither loaded nor saved.
  static constexpr unsigned kMaxDepth = 256;

  // Loads a file or bytes. On failure the document is left empty (no document
  // element), ErrorText says why, and false is returned. A loaded document is
  // not modified. Only a regular file is read, and the open never blocks.
  bool LoadFile(const std::string& path);
  bool LoadBytes(std::string_view bytes);

  // The document as the bytes of a UTF-8 file.
  std::string ToBytes() const;
  // Writes ToBytes() to the path through the atomic writer; on success the
  // document is no longer modified. False with ErrorText on failure, also for
  // a document nested deeper than kMaxDepth.
  bool SaveFile(const std::string& path);

  XmlElement DocumentElement();

  bool Modified() const { return modified_; }
  // For a caller that wrote ToBytes() to the disk itself.
  void MarkSaved() { modified_ = false; }
  const std::string& ErrorText() const { return error_; }

 private:
  friend class XmlElement;
  void MarkModified() { modified_ = true; }
  bool FinishLoad(const pugi::xml_parse_result& parsed, const std::string& where);

  std::unique_ptr<pugi::xml_document> doc_;
  bool modified_ = false;
  std::string error_;
};

}  // namespace qm
