#pragma once
// The one-way rule between the layer folders, checked over the source tree.
#include <string>
#include <vector>

namespace qmtest {

struct TLayerViolation {
  std::string File;  // relative to the checked root
  int Line = 0;
  std::string Include;
  std::string Reason;
};

// Every include of a library file (not tests/ or bench/) that reaches a layer
// above its own, a later stage of recognition/, or Qt from store/ or
// recognition/, and every QMessageBox outside ui/message_dialogs.cpp.
std::vector<TLayerViolation> CheckLayers(const std::string& root);

std::string FormatViolation(const TLayerViolation& v);

}  // namespace qmtest
