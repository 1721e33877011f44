/*
 * Checks how info fields derive their IDs. A standard field joins the eight-hex-digit CRC of each
 * example path with single blanks, and gives the empty string when it has no path. A tabled field
 * writes its two coefficients after "TOC:" as "first-second", with their minus signs kept.
 */
#include "recognition/structure/information_extraction.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Every tag gets the same position and a class attribute of "##VAR##".
TTagsCollection Path(std::initializer_list<const char*> names, int32_t position = 0) {
  TTagsCollection path;
  for (const char* name : names) {
    TTagProperties tag;
    tag.TagName = name;
    tag.Position = position;
    tag.Attributes.push_back({"class", "##VAR##"});
    path.push_back(tag);
  }
  return path;
}

TEST(StandardFieldId, IsTheCrcOfEachExamplePathJoinedByBlanks) {
  TStandardInfoField field;
  EXPECT_EQ(field.GetID(), "");
  EXPECT_EQ(field.Name, "");
  EXPECT_EQ(field.Flag, 0);

  const TTagsCollection a = Path({"a", "td", "tr"});
  const TTagsCollection b = Path({"span", "div"});
  const TTagsCollection c = Path({"b"});
  field.ExamplePaths.push_back(a);
  EXPECT_EQ(field.GetID(), TagsCollectionCRC(a));
  EXPECT_TRUE(std::regex_match(field.GetID(), std::regex("[0-9A-F]{8}")));

  field.ExamplePaths.push_back(b);
  field.ExamplePaths.push_back(c);
  const std::string id = field.GetID();
  // Three CRCs of eight digits plus two blanks make 26 characters.
  EXPECT_EQ(id.size(), 26u);
  EXPECT_EQ(id, TagsCollectionCRC(a) + " " + TagsCollectionCRC(b) + " " + TagsCollectionCRC(c));
}

TEST(StandardFieldId, RepeatedOrRepositionedPathsGiveOneGroupEach) {
  TStandardInfoField field;
  // Duplicate paths are not merged, and position 4711 gives the same CRC as position 0, so the
  // position does not enter the CRC.
  field.ExamplePaths = {Path({"a", "td"}, 0), Path({"a", "td"}, 0), Path({"a", "td"}, 4711)};
  const std::string group = TagsCollectionCRC(Path({"a", "td"}));
  EXPECT_EQ(field.GetID(), group + " " + group + " " + group);
}

TEST(TabledFieldId, KeepsMinusSigns) {
  const struct {
    TTabledCoefficient coefficient;
    const char* id;
  } cases[] = {{{-1, -1}, "TOC:-1--1"},
               {{0, 0}, "TOC:0-0"},
               {{3, 1}, "TOC:3-1"},
               {{-2147483647 - 1, 2147483647}, "TOC:-2147483648-2147483647"}};
  for (const auto& c : cases) {
    TTabledInfoField field;
    field.Coefficient = c.coefficient;
    EXPECT_EQ(field.GetID(), c.id);
  }
  // A default tabled field has the coefficients -1 and -1.
  EXPECT_EQ(TTabledInfoField().GetID(), "TOC:-1--1");
}

}  // namespace
