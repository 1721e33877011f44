#pragma once
// Fields that stand in table cells beside the topic title: learning their
// coefficients from a teaching page, and attaching their texts to the topics
// extracted from a page. Both work on a page's text strings and the title
// strings its last extraction found, with one coefficient determination over
// the same page.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "recognition/extraction/tabled_coefficient_determination.h"
#include "recognition/paths/text_string.h"
#include "recognition/structure/information_extraction.h"
#include "store/document_item.h"

// By first, then second, both as signed numbers.
struct TTabledCoefficientsCompare {
  bool operator()(const TTabledCoefficient& a, const TTabledCoefficient& b) const { return a < b; }
};

// One group of kept coefficients that share their second value, with its size.
struct TTabledCoefficientVectorAndQuantify {
  std::vector<TTabledCoefficient> Coefficients;
  int32_t Quantify = 0;
};

bool CoefficientVectorCountLess(const TTabledCoefficientVectorAndQuantify& a,
                                const TTabledCoefficientVectorAndQuantify& b);

// The place of learned[index] among the distinct learned coefficients in
// ascending order, from 0; -1 when index is out of range.
int32_t FindTabledCoefficient(const std::vector<TTabledCoefficient>& learned, size_t index);

// The coefficients, ascending, that every title's block holds beside its
// title, taken from the strings between the first two titles and kept in the
// largest group of one second value (the later group among equal sizes).
// Empty with fewer than two titles.
void LearnTabledCoefficients(const TTabledCoefficientDetermination& determination,
                             const std::vector<TTextStringFromDocument>& textStrings,
                             const std::vector<TTextStringFromDocument>& titles,
                             std::vector<TTabledCoefficient>& learned);

// Gives item j the texts of the strings of title j's block that stand at a
// learned coefficient: learned[i] goes to slot max(M, firstSlot) + i, M the
// largest number of field strings of any item, so that the slots follow the
// structure's order of its tabled fields and never fall on a standard field.
// Strings at the same coefficient are joined by one space; items are padded
// with empty field strings up to a filled slot, and appended when there are
// fewer items than titles. `stop` is looked at every few thousand titles:
// once it holds, TRecognitionStopped is thrown.
void AttachTabledFieldStrings(const TTabledCoefficientDetermination& determination,
                              const std::vector<TTextStringFromDocument>& textStrings,
                              const std::vector<TTextStringFromDocument>& titles,
                              const std::vector<TTabledCoefficient>& learned, size_t firstSlot,
                              std::vector<TDocumentItem>& items, const std::function<bool()>& stop = nullptr);
