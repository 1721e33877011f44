#pragma once
// The learned page structure of a resource: which columns the user taught and
// how each is found again on a page. Field IDs are derived from the content on
// every call, so a field's ID changes whenever its example paths or its
// coefficient change; topics store these IDs, so their text must stay stable.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/tag_path.h"

// Where a tabled field stands relative to the topic title; ordered by first,
// then second, where collected in a set.
using TTabledCoefficient = std::pair<int32_t, int32_t>;

class TBaseInfoField {
 public:
  TBaseInfoField() = default;

  virtual std::string GetID() const = 0;

  std::string Name;  // column caption, user text (UTF-8)
  uint8_t Flag = 0;  // carried unchanged through copies and the structure file

 protected:
  // Fields live by value in lists of their own kind and are never deleted
  // through the base.
  ~TBaseInfoField() = default;
  TBaseInfoField(const TBaseInfoField&) = default;
  TBaseInfoField& operator=(const TBaseInfoField&) = default;
};

class TStandardInfoField final : public TBaseInfoField {
 public:
  // The CRC text of each example path, in order, joined by single blanks;
  // empty without example paths.
  std::string GetID() const override;

  std::vector<TTagsCollection> ExamplePaths;  // one per taught pair, in teaching order
};

class TTabledInfoField final : public TBaseInfoField {
 public:
  // "TOC:<first>-<second>", minus signs kept: the default field is "TOC:-1--1".
  std::string GetID() const override;

  TTabledCoefficient Coefficient{-1, -1};
};

struct TInformationExtraction {
  std::vector<TStandardInfoField> StandardFields;  // entry 0 is the topic title
  std::vector<TTabledInfoField> TabledFields;      // columns after the standard ones
};
