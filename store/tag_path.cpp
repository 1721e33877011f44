/*
 * Builds the text signature of a tag path and its CRC-32. For example, a path of tag b with no
 * attributes, then tag a with href=x, gives "<b[],a[href=x]>", and the CRC is taken over that
 * text.
 */
#include "store/tag_path.h"

#include "store/crc32.h"

std::string TagsCollectionSignature(const TTagsCollection& tags) {
  std::string signature = "<";
  for (size_t t = 0; t < tags.size(); ++t) {
    if (t > 0) signature += ',';
    signature += tags[t].TagName;
    signature += '[';
    const std::vector<TTagAttribute>& attributes = tags[t].Attributes;
    for (size_t a = 0; a < attributes.size(); ++a) {
      if (a > 0) signature += ',';
      signature.append(attributes[a].Name).append("=").append(attributes[a].Value);
    }
    signature += ']';
  }
  signature += '>';
  return signature;
}

std::string TagsCollectionCRC(const TTagsCollection& tags) {
  // The table is only read, so one object serves every thread.
  static const CalculateCRC32 crc;
  return crc.StringCRCHex(TagsCollectionSignature(tags));
}
