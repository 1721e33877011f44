#pragma once
// A tag path: the tags enclosing a text string of a page, innermost first,
// and the signature that identifies it.
#include <cstdint>
#include <string>
#include <vector>

struct TTagAttribute {
  std::string Name;   // as written in the page
  std::string Value;  // as written, without quotes; "" when written without one
};

struct TTagProperties {
  std::string TagName;                    // as written, letter case kept
  int32_t Position = 0;                   // byte offset of the tag's '<' in the page text
  std::vector<TTagAttribute> Attributes;  // in the order written
};

using TTagsCollection = std::vector<TTagProperties>;

// "<" name "[" attr "=" value ("," attr "=" value)* "]" ("," ...)* ">", with
// every piece copied as stored: no escaping, no case change, positions left
// out. Field IDs stored with every topic are CRCs of this exact text.
std::string TagsCollectionSignature(const TTagsCollection& tags);

// Eight upper-case hexadecimal digits: the CRC-32 of the signature.
std::string TagsCollectionCRC(const TTagsCollection& tags);
