/*
 * Runs the layer check over the real source tree, and over temporary trees that each hold one
 * planted file, to show which includes are flagged.
 */
#include "layers/layer_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"

namespace {

std::string Describe(const std::vector<qmtest::TLayerViolation>& found) {
  std::string s;
  for (const auto& v : found) s += qmtest::FormatViolation(v) + "\n";
  return s;
}

TEST(Layers, SourceTreeKeepsTheOneWayRule) {
  // The folder above the test sources is taken as the root, so every layer folder beneath it is
  // scanned.
  const std::string root = qmtest::TestSourceDir() + "/..";
  const auto found = qmtest::CheckLayers(root);
  EXPECT_TRUE(found.empty()) << Describe(found);
}

// The planted file's path relative to the temporary root, the single include line put in it, and
// whether the check must flag it.
struct PlantedCase {
  const char* file;
  const char* line;
  bool violates;
};

class PlantedInclude : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedInclude, IsJudged) {
  const PlantedCase c = GetParam();
  const std::string root = qmtest::MakeTempDir("layers");
  const std::string path = root + "/" + c.file;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  qmtest::WriteFileBytes(path, std::string("// planted\n#pragma once\n") + c.line + "\n");
  const auto found = qmtest::CheckLayers(root);
  if (c.violates) {
    ASSERT_EQ(found.size(), 1u) << Describe(found);
    EXPECT_EQ(found[0].File, c.file);
    EXPECT_EQ(found[0].Line, 3);
  } else {
    EXPECT_TRUE(found.empty()) << Describe(found);
  }
}

// sync may not use import while ui may, ui_MainWindow.h names no layer and passes, and QWidget is
// allowed outside store/ and recognition/. Only ui/message_dialogs.cpp may include QMessageBox.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedInclude,
    ::testing::Values(PlantedCase{"recognition/html/a.cpp", "#include \"sync/b.h\"", true},
                      PlantedCase{"store/a.cpp", "#include \"recognition/html/b.h\"", true},
                      PlantedCase{"store/a.cpp", "#include <QString>", true},
                      PlantedCase{"recognition/paths/a.h", "#include <QtCore/QString>", true},
                      PlantedCase{"recognition/html/a.cpp", "#include \"recognition/extraction/b.h\"", true},
                      PlantedCase{"sync/a.cpp", "#include \"browser/b.h\"", true},
                      PlantedCase{"sync/a.cpp", "#include \"import/b.h\"", true},
                      PlantedCase{"ui/a.cpp", "#include \"wizards/b.h\"", true},
                      PlantedCase{"wizards/a.cpp", "#include <QMessageBox>", true},
                      PlantedCase{"ui/main_window/a.cpp", "#include <QtWidgets/QMessageBox>", true},
                      PlantedCase{"app/a.cpp", "#include <QMessageBox>", true},
                      PlantedCase{"ui/message_dialogs.cpp", "#include <QMessageBox>", false},
                      PlantedCase{"recognition/extraction/a.cpp", "#include \"recognition/html/b.h\"", false},
                      PlantedCase{"ui/a.cpp", "#include \"import/b.h\"", false},
                      PlantedCase{"ui/a.cpp", "#include <QWidget>", false},
                      PlantedCase{"app/a.cpp", "#include \"wizards/b.h\"", false},
                      PlantedCase{"ui/a.cpp", "#include \"ui_MainWindow.h\"", false}));

}  // namespace
