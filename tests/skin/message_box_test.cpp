/*
 * Tests CZyMessageBox and ShowMessage against a test skin. The skin has a 306x177 background,
 * 75x23 button images, and for each icon id a 32x32 white square with a coloured 24x24 centre.
 * Boxes are built with Create and inspected by item id, or run with exec or DoModal while a
 * zero-delay timer clicks or presses keys inside the modal loop. QuestionScript cases show that
 * scripted answers replace showing the box.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "skin/message_box.h"
#include "skin/zy_button.h"
#include "test_skin.h"

namespace nv {
namespace {

// Distinct colours, so a sampled pixel tells the background from the OK icon.
const QColor kBackground(40, 60, 80);
const QColor kOkIcon(0, 160, 0);

class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    // The background is the same size as the box, which a later test checks at 306x177.
    skin_.Put(skin_image::kMessageBackground, QSize(306, 177), kBackground);
    skin_.Put(skin_image::kButtonNormal, QSize(75, 23), Qt::blue);
    skin_.Put(skin_image::kButtonFocus, QSize(75, 23), Qt::cyan);
    // Icons with a white frame, which shows the background through.
    const std::pair<int, QColor> icons[] = {
        {skin_image::kIconOk, kOkIcon},       {skin_image::kIconError, Qt::red},
        {skin_image::kIconTip, Qt::blue},     {skin_image::kIconWarning, Qt::yellow},
        {skin_image::kIconAsk, Qt::magenta}};
    // Pixels 4 to 27 in each direction are coloured, leaving a 4-pixel white frame. Once white is
    // made transparent, the frame shows the background.
    for (const auto& [id, colour] : icons) {
      QImage icon(32, 32, QImage::Format_RGB32);
      icon.fill(Qt::white);
      for (int y = 4; y < 28; ++y) {
        for (int x = 4; x < 28; ++x) icon.setPixelColor(x, y, colour);
      }
      skin_.Put(id, icon);
    }
  }

  test::TestSkin skin_;
};

// One button slot's expectation: whether it is shown, its caption, its x position and the result
// code a click gives.
struct Expected {
  bool shown;
  const char* caption;
  int x;
  int result;
};

// One MB_ button set with its expectations for the left, middle and right slots.
struct ButtonSetCase {
  unsigned buttons;
  Expected left, middle, right;
};

// The template puts the buttons (75 wide) at x 38, 116 and 194 in a 306-wide box.
const ButtonSetCase kButtonSets[] = {
    {MB_OK, {true, "OK", 115, IDOK}, {false, "", 0, 0}, {false, "", 0, 0}},
    {MB_OKCANCEL, {true, "OK", 63, IDOK}, {true, "Cancel", 168, IDCANCEL}, {false, "", 0, 0}},
    {MB_YESNO, {true, "Yes", 63, IDYES}, {true, "No", 168, IDNO}, {false, "", 0, 0}},
    {MB_YESNOCANCEL,
     {true, "Yes", 38, IDYES},
     {true, "No", 116, IDNO},
     {true, "Cancel", 194, IDCANCEL}},
};

TEST_F(MessageBoxTest, ButtonSetsShowTheirCaptionsPositionsAndResults) {
  for (const ButtonSetCase& set : kButtonSets) {
    const std::pair<int, const Expected*> buttons[] = {{message_box::kLeftButton, &set.left},
                                                       {message_box::kMiddleButton, &set.middle},
                                                       {message_box::kRightButton, &set.right}};
    for (const auto& [id, expected] : buttons) {
      // A new box for every click, because each click ends its box's modal loop.
      CZyMessageBox box;
      box.SetText("Question?");
      box.SetIcon(MI_ASK);
      box.SetButtons(set.buttons);
      // Create builds the widgets from the template without showing the box. That is why
      // visibility is judged relative to the box.
      ASSERT_TRUE(box.Create());
      auto* button = box.Item<CZyButton>(id);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->isVisibleTo(&box), expected->shown) << set.buttons << "/" << id;
      if (!expected->shown) continue;
      EXPECT_EQ(button->caption(), expected->caption) << set.buttons << "/" << id;
      // Every button sits at y 146. A lone button is centred: (306 - 75) / 2 = 115.5, truncated to
      // 115. Two buttons are placed symmetrically: 63 from the left, and 306 - 168 - 75 = 63 from
      // the right.
      EXPECT_EQ(button->pos(), QPoint(expected->x, 146)) << set.buttons << "/" << id;
      EXPECT_EQ(button->size(), QSize(75, 23));
      EXPECT_EQ(button->textColor(), QColor(Qt::white));

      // A zero-delay timer fires only once exec's loop is running, so the click lands on the shown
      // box and ends exec.
      QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
      box.exec();
      EXPECT_EQ(box.result(), expected->result) << set.buttons << "/" << id;
    }
  }
}

// Neither YESNO nor YESNOCANCEL has an OK button, yet the close button and Escape both leave IDOK
// as the result.
TEST_F(MessageBoxTest, ClosingAnyOtherWayLeavesIdok) {
  CZyMessageBox closed;
  closed.SetButtons(MB_YESNO);
  QTimer::singleShot(0, &closed, [&closed] { closed.closeButton()->click(); });
  closed.DoModal();
  EXPECT_EQ(closed.result(), IDOK);

  CZyMessageBox escaped;
  escaped.SetButtons(MB_YESNOCANCEL);
  QTimer::singleShot(0, &escaped, [&escaped] { QTest::keyClick(&escaped, Qt::Key_Escape); });
  escaped.DoModal();
  EXPECT_EQ(escaped.result(), IDOK);
}

TEST_F(MessageBoxTest, ShowsTextTitleAndIconWithWhiteTransparent) {
  CZyMessageBox box;
  box.SetText("Save OK.");
  // Id 7 falls back to the OK icon, so the green centre is expected.
  box.SetIcon(7);  // not a known icon: the OK icon
  ASSERT_TRUE(box.Create());
  EXPECT_EQ(box.windowTitle(), "Message - Norvane");
  EXPECT_EQ(box.size(), QSize(306, 177));
  EXPECT_EQ(box.Item<QLabel>(message_box::kText)->text(), "Save OK.");
  EXPECT_EQ(box.Item<QLabel>(message_box::kText)->geometry(), QRect(63, 50, 219, 75));

  const QPoint icon = box.GetDlgItem(message_box::kIconMarker)->geometry().topLeft();
  EXPECT_EQ(icon, QPoint(17, 50));
  const QImage drawn = box.grab().toImage();
  // Offset (10, 10) lands in the icon's coloured centre. Offset (1, 1) lands in its white frame,
  // which shows the background.
  EXPECT_EQ(drawn.pixelColor(icon + QPoint(10, 10)), kOkIcon);
  EXPECT_EQ(drawn.pixelColor(icon + QPoint(1, 1)), kBackground);
}

// A text longer than the template's room is set smaller until it fits,
// rather than cut off; a short one keeps the box's font.
TEST_F(MessageBoxTest, ALongTextIsSetSmallerInsteadOfCutOff) {
  const QString sentence = QStringLiteral("A sentence of a warning that goes on for a while. ");
  // A short text plus three and five repetitions of the sentence, so there are both fitting and
  // overflowing lengths.
  for (const QString& text : {QStringLiteral("Save OK."), sentence.repeated(3), sentence.repeated(5)}) {
    CZyMessageBox box;
    box.SetText(text);
    ASSERT_TRUE(box.Create());
    const QLabel* label = box.Item<QLabel>(message_box::kText);
    EXPECT_EQ(label->geometry(), QRect(63, 50, 219, 75));
    // A wrapped height no greater than the label's 75 pixels means the whole text fits at the
    // chosen font.
    EXPECT_LE(label->heightForWidth(label->width()), label->height()) << text.size() << " characters";
    EXPECT_GE(QFontInfo(label->font()).pixelSize(), 9);
    // Only the short text has to keep the box's font. Longer ones may be set smaller, but not
    // below 9 pixels.
    if (text.size() < 20) {
      EXPECT_EQ(label->font(), box.font());
    }
  }
}

// A box run by hand answers from the script as ShowMessage does.
TEST_F(MessageBoxTest, ScriptAnswersShowMessageAndBoxesRunByHandWithoutShowingThem) {
  QuestionScript script;
  // A lenient script with two message answers, used in order by ShowMessage and by DoModal alike.
  script.Message(IDNO).Message(IDCANCEL);
  EXPECT_EQ(ShowMessage("Do you want to decrypt encrypted items?", MI_ASK, MB_YESNOCANCEL), IDNO);
  CZyMessageBox box;
  box.SetText("Replace the existing image file?");
  box.SetButtons(MB_OKCANCEL);
  EXPECT_EQ(box.DoModal(), IDCANCEL);
  EXPECT_EQ(box.result(), IDCANCEL);
  EXPECT_FALSE(box.isVisible());
  // With the script used up, the lenient script answers as if the box were closed, giving IDOK.
  // The question is still recorded.
  EXPECT_EQ(ShowMessage("Save failed.", MI_ERROR), IDOK);  // the script is used up

  ASSERT_EQ(script.asked().size(), 3u);
  EXPECT_EQ(script.asked()[0].buttons, MB_YESNOCANCEL);
  EXPECT_EQ(script.asked()[1].text, "Replace the existing image file?");
  EXPECT_EQ(script.asked()[2].icon, MI_ERROR);
  // ShowMessage called without buttons asks with MB_OK.
  EXPECT_EQ(script.asked()[2].buttons, MB_OK);
}

TEST_F(MessageBoxTest, ShowMessageRunsARealBoxWithoutAScript) {
  // No script is active, so a real box opens. The timer finds it among the visible top-level
  // widgets and clicks the middle slot, which for MB_YESNO is No.
  QTimer::singleShot(0, [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<CZyMessageBox*>(widget); box && box->isVisible()) {
        box->Item<CZyButton>(message_box::kMiddleButton)->click();
      }
    }
  });
  EXPECT_EQ(ShowMessage("Are you sure to abort current opertion?", MI_ASK, MB_YESNO), IDNO);
}

}  // namespace
}  // namespace nv
