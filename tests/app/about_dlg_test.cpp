/*
 * Tests of the about box, each building and showing a fresh box through a fixture whose URL opener
 * only records what it is given. They check that the version, description and credit labels have
 * their exact texts, pixel sizes, font family and black text, and that each label is large enough
 * for its text. They check that clicking each link passes its URL to the opener while the box
 * stays open and unfinished. They also check that OK and the caption close button both end the box
 * with IDOK. A StrictQuestions member lives as long as each test.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>

#include "app/about_dlg.h"
#include "app/product_info.h"
#include "skin/zy_button.h"
#include "skin/zy_static.h"
#include "tests/skin/strict_questions.h"
#include "tests/skin/test_skin.h"

namespace nv {
namespace {

class AboutDlgTest : public testing::Test {
 protected:
  // The box, shown, with an opener that records instead of starting a browser.
  std::unique_ptr<CAboutDlg> Open() {
    // The opener appends each URL it is given to opened_ and reports success, so tests can check
    // which links were followed without opening anything outside the test.
    auto box = std::make_unique<CAboutDlg>([this](const QUrl& url) {
      opened_.push_back(url);
      return true;
    });
    EXPECT_TRUE(box->Create());
    box->show();
    test::Settle();
    return box;
  }

  test::TestSkin skin_;
  // Held for the fixture's lifetime and never given a script.
  test::StrictQuestions noQuestions_;
  std::vector<QUrl> opened_;
};

TEST_F(AboutDlgTest, ShowsVersionDescriptionAndCreditInTheirFonts) {
  const auto box = Open();
  EXPECT_EQ(box->windowTitle(), "Norvane");
  const struct {
    int id;
    const char* text;
    int pixels;
  } texts[] = {
      {about_box::kVersion, "Ver. 1.0.1", 14},
      {about_box::kDescription,
       "All-in-one Tool to Protect File and Privacy. It can encrypt files, backup files, shred "
       "files and password lock any external drives. This program is free for all users. If you "
       "have any questions, please contact us via this address:",
       12},
      {about_box::kCredit, "Made by the Norvane project.", 12},
  };
  // When the named family is not installed, the expected family is the resolved family of the
  // system's general font, so the check still works on machines without it.
  const QString expectedFamily = QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
                                     ? QStringLiteral("Tahoma")
                                     : QFontInfo(QFontDatabase::systemFont(
                                                     QFontDatabase::GeneralFont))
                                           .family();
  // Each label is looked up by its id, and the id is streamed into every failure so a mismatch
  // names the label.
  for (const auto& [id, text, pixels] : texts) {
    auto* label = box->Item<CZyStringStatic>(id);
    ASSERT_NE(label, nullptr) << id;
    EXPECT_EQ(label->text(), text) << id;
    const QFontInfo font(label->font());
    EXPECT_EQ(font.pixelSize(), pixels) << id;
    EXPECT_EQ(font.family(), expectedFamily) << id;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black)) << id;
    // The whole text fits its control at that size.
    const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                         : label->sizeHint().height();
    // A word-wrapped label is measured by the height it needs at its current width; any other
    // label is measured by its single-line size hint.
    EXPECT_LE(needed, label->height()) << id;
    EXPECT_LE(label->sizeHint().width(), label->width()) << id;
  }
}

TEST_F(AboutDlgTest, LinksShowTheGuideAddressAndTheSiteDomainAndOpenThemWhileTheBoxStays) {
  const auto box = Open();
  auto* guide = box->Item<QLabel>(about_box::kGuideLink);
  auto* site = box->Item<QLabel>(about_box::kSiteLink);
  ASSERT_NE(guide, nullptr);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(QTextDocumentFragment::fromHtml(guide->text()).toPlainText(),
            GuidePageUrl().toString());
  EXPECT_EQ(QTextDocumentFragment::fromHtml(site->text()).toPlainText(), WebSiteDomain());
  EXPECT_EQ(WebSiteUrl().host(), WebSiteDomain());
  EXPECT_EQ(GuidePageUrl().host(), WebSiteDomain());
  EXPECT_EQ(GuidePageUrl().scheme(), "https");

  // A click on the first characters of each link.
  for (QLabel* link : {guide, site}) {
    // x = 3 hits the first characters, and half the font height hits the first text line, so the
    // click lands on the link text rather than on empty label space.
    const QPoint onText(3, link->fontMetrics().height() / 2);
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, onText);
  }
  // The order of opened_ follows the order of the clicks: the guide, then the site.
  EXPECT_EQ(opened_, (std::vector<QUrl>{GuidePageUrl(), WebSiteUrl()}));
  EXPECT_TRUE(box->isVisible());
  // A result of 0 shows the link clicks did not end the box.
  EXPECT_EQ(box->result(), 0);
}

TEST_F(AboutDlgTest, OkAndTheCaptionCloseButtonEndTheBox) {
  // A fresh box is built on each pass, so the OK button and the caption button are each tested on
  // an unfinished box.
  for (const bool viaCaption : {false, true}) {
    const auto box = Open();
    QPushButton* button =
        viaCaption ? box->closeButton() : box->Item<QPushButton>(about_box::kOkButton);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(box->result(), IDOK);
    EXPECT_FALSE(box->isVisible());
  }
  // Neither ending button hands any URL to the opener.
  EXPECT_TRUE(opened_.empty());
}

}  // namespace
}  // namespace nv
