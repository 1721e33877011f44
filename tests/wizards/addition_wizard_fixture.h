#pragma once
// The addition wizard over the main window's forms, a topic-list page served
// on 127.0.0.1, and the offsets a click on a text run of it delivers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/delete_forms.h"
#include "local_http_server.h"
#include "recognition/extraction/document_parsing.h"
#include "store/folders.h"
#include "store/page_lines.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/resources_fixture.h"
#include "ui/processing/processing_window.h"
#include "ui/wizard_windows/presentation_window.h"
#include "ui/wizard_windows/web_page_view.h"
#include "wizards/resource_addition_wizard.h"

namespace wiztest {

// Three topics with their reply and view counts.
inline const std::string kListPage =
    "<html><head><title>Test Forum</title></head><body>\n"
    "<table>\n"
    "<tr><td><a href=\"t1\">Alpha topic</a></td><td>12</td><td>340</td></tr>\n"
    "<tr><td><a href=\"t2\">Beta topic</a></td><td>3</td><td>1200</td></tr>\n"
    "<tr><td><a href=\"t3\">Gamma topic</a></td><td>40</td><td>99</td></tr>\n"
    "</table></body></html>\n";

// The start and end offset of the first text run that reads the text.
inline std::pair<int32_t, int32_t> OffsetsOf(const std::string& page, const std::string& text) {
  TDocumentParsing parse(PageLinesFromBytes(page));
  for (const TTextStringFromDocument& s : parse.TextStrings)
    if (s.Text == text) return {s.Start, s.End};
  ADD_FAILURE() << "no run " << text;
  return {-1, -1};
}

// Answers a modal window that opens while the code under test runs.
inline void AnswerNextModal(int times = 1) {
  QTimer::singleShot(50, [times] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
      if (times > 1) AnswerNextModal(times - 1);
    } else {
      AnswerNextModal(times);
    }
  });
}

class AdditionWizardTest : public ::testing::Test {
 public:
  TForm3* form() { return form_.get(); }
  void ClickWidget(QWidget* w) { Click(w); }

 protected:
  void SetUp() override {
    uitest::ResetProfile();
    uitest::StartMainWindow();
    Form4 = new TForm4();
    TForm3::AuthorizationPauseMs = 10;
    server_.server().Get("/list", [this](const httplib::Request&, httplib::Response& res) {
      ++fetched_;
      if (failures_ > 0) {
        --failures_;
        res.status = 500;
        return;
      }
      res.set_content(page_, "text/html");
    });
    ASSERT_TRUE(server_.Start());
    form_ = std::make_unique<TForm3>();
    Form3 = form_.get();
    Form7 = new TForm7();
    Form8 = new TForm8();  // the wizard's own
  }

  void TearDown() override {
    if (form_->isVisible()) form_->done(QDialog::Rejected);
    // Cleared, so that a wizard of a later test does not reach them.
    qmtest::DeleteForms(Form8, Form7);
    form_.reset();
    delete Form4;
    Form4 = nullptr;
    uitest::StopMainWindow();
    TForm3::AuthorizationPauseMs = 1000;
  }

  // The wizard shown as the tree command shows it, without a modal loop.
  void Open(int mode = 0, const std::string& target = "") {
    form_->SetWizardMode(mode);
    form_->SetTargetResourceIDText(QString::fromStdString(target));
    form_->show();
  }

 public:
  int Page() const { return form_->PageControl1->currentIndex(); }
  // Check boxes and radio buttons take clicks on their box and text only.
  void Click(QWidget* w) {
    const bool box = w->inherits("QCheckBox") || w->inherits("QRadioButton");
    QTest::mouseClick(w, Qt::LeftButton, {}, box ? QPoint(8, w->height() / 2) : w->rect().center());
  }
  void Next() { Click(form_->Button1); }
  void Previous() { Click(form_->Button2); }

 protected:
  void TypeAddress(const std::string& address) {
    form_->Edit1->clear();
    QTest::keyClicks(form_->Edit1, QString::fromStdString(address));
  }
  // Both clicks of a pair on the runs that read these texts.
  void ClickPair(int page, const std::string& first, const std::string& second) {
    const auto a = OffsetsOf(page_, first);
    const auto b = OffsetsOf(page_, second);
    form_->DeliverClick(page, a.first, a.second);
    form_->DeliverClick(page, b.first, b.second);
  }
  std::string ListURL() const { return server_.Url("/list"); }
  // From page 0 to page 7 with the fixture's first two titles taught.
  void TeachTitles() {
    TypeAddress(ListURL());
    Next();
    ASSERT_EQ(Page(), 6);
    ASSERT_FALSE(form_->Button1->isEnabled());
    ClickPair(6, "Alpha topic", "Beta topic");
    ASSERT_EQ(Page(), 7);
  }
  std::string ConvertedFileName() const {
    const std::string& path = form_->State().ConvertedTeachingFile;
    return path.substr(path.rfind('/') + 1);
  }
  std::string WorkFolder() const { return TempDirectoryPath() + form_->State().WorkResourceID + "/"; }

  std::string page_ = kListPage;
  int fetched_ = 0;
  std::atomic<int> failures_{0};  // the next requests of "/list" that answer 500
  qmtest::LocalHttpServer server_;
  std::unique_ptr<TForm3> form_;
};

}  // namespace wiztest
