/*
 * Derives field IDs from content: standard fields join their example paths' CRC texts, and tabled
 * fields spell out their coefficient pair.
 */
#include "recognition/structure/information_extraction.h"

std::string TStandardInfoField::GetID() const {
  std::string id;
  for (size_t i = 0; i < ExamplePaths.size(); ++i) {
    if (i > 0) id += ' ';
    id += TagsCollectionCRC(ExamplePaths[i]);
  }
  return id;
}

std::string TTabledInfoField::GetID() const {
  return "TOC:" + std::to_string(Coefficient.first) + "-" + std::to_string(Coefficient.second);
}
