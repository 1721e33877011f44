// The members of TDocumentParsing that extract a page's topics and learn and
// attach its tabled fields.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "recognition/extraction/document_items.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/extraction/tabled_coefficient_determination.h"
#include "recognition/extraction/tabled_fields.h"

void TDocumentParsing::ExtractDocumentItems(const TInformationExtraction& structure,
                                            std::vector<TDocumentItem>& items,
                                            std::vector<TSimilarityVectorCRCs>* exampleIDs) {
  try {
    ExtractWithinLimits(structure, items, exampleIDs);
  } catch (...) {
    items.clear();
    if (exampleIDs) exampleIDs->clear();
    RethrowAsRefusal();
  }
}

void TDocumentParsing::ExtractWithinLimits(const TInformationExtraction& structure,
                                           std::vector<TDocumentItem>& items,
                                           std::vector<TSimilarityVectorCRCs>* exampleIDs) {
  stepsAtStart_ = RankingSteps();
  extracting_ = true;
  struct TEndOfExtraction {
    bool& extracting;
    ~TEndOfExtraction() { extracting = false; }
  } endOfExtraction{extracting_};
  RetrieveSeries(structure, items, exampleIDs);
  LookAtStop();
  // Without tabled fields, or without titles, attaching finds nothing and
  // has no item to append: the tree need not be indexed.
  if (structure.TabledFields.empty() || Titles.empty()) return;
  // The tree's index is built next: the rankings are done with.
  ReleaseRankingScratch();
  std::vector<TTabledCoefficient> learned;
  learned.reserve(structure.TabledFields.size());
  for (const TTabledInfoField& field : structure.TabledFields) learned.push_back(field.Coefficient);
  const TTabledCoefficientDetermination& determination = Determination();
  LookAtStop();
  AttachTabledFieldStrings(determination, TextStrings, Titles, learned, structure.StandardFields.size(),
                           items, StopCheck);
}

void TDocumentParsing::ReleaseRankingScratch() {
  // A later ranking sizes them again.
  auto release = [](auto& list) { std::decay_t<decltype(list)>().swap(list); };
  release(ranks_);
  release(rankStamps_);
  release(pathClasses_);
  release(ranked_);
  release(top_);
}

void TDocumentParsing::RetrieveSeries(const TInformationExtraction& structure,
                                      std::vector<TDocumentItem>& items,
                                      std::vector<TSimilarityVectorCRCs>* exampleIDs) {
  ProgressStage = 3;
  ProgressValue = 0;
  NotifyProgress();
  ProcessedPaths = 0;
  size_t paths = 0;
  for (const TStandardInfoField& field : structure.StandardFields) paths += field.ExamplePaths.size();
  TotalPaths = static_cast<int32_t>(std::min<size_t>(paths, std::numeric_limits<int32_t>::max()));

  const size_t fields = structure.StandardFields.size();
  if (fields == 0) {
    // Only a damaged structure file has no title field: no topics, and no
    // titles of an earlier extraction left for the tabled fields.
    Titles.clear();
    items.clear();
    return;
  }
  std::vector<RetrievedStringsVector> fieldStrings(fields);
  RetrieveFieldStrings(structure.StandardFields[0].ExamplePaths, fieldStrings[0], kTitleMode);
  for (size_t j = 1; j < fields; ++j) {
    LookAtStop();
    RetrieveFieldStrings(structure.StandardFields[j].ExamplePaths, fieldStrings[j], kFieldMode);
  }

  // A field's ID is the same for every item: computed once per extraction.
  std::vector<std::string> fieldIDs;
  fieldIDs.reserve(fields);
  for (const TStandardInfoField& field : structure.StandardFields) fieldIDs.push_back(field.GetID());
  LookAtStop();
  AssembleDocumentItems(fieldStrings, fieldIDs, items, exampleIDs, StopCheck);
}

void TDocumentParsing::DetermineTabledCoefficients(std::vector<TTabledCoefficient>& learned) {
  learned.clear();
  if (Titles.size() < 2) return;
  try {
    const TTabledCoefficientDetermination& determination = Determination();
    LearnTabledCoefficients(determination, TextStrings, Titles, learned);
  } catch (...) {
    learned.clear();
    RethrowAsRefusal();
  }
}

void TDocumentParsing::AttachTabledFields(const std::vector<TTabledCoefficient>& learned,
                                          std::vector<TDocumentItem>& items) {
  if (Titles.empty()) return;
  try {
    const TTabledCoefficientDetermination& determination = Determination();
    // Slot 0 is always the title's.
    AttachTabledFieldStrings(determination, TextStrings, Titles, learned, 1, items);
  } catch (...) {
    RethrowAsRefusal();
  }
}

int32_t TDocumentParsing::FindTabledCoefficient(const std::vector<TTabledCoefficient>& learned,
                                                size_t index) {
  return ::FindTabledCoefficient(learned, index);
}
