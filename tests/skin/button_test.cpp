/*
 * Tests the skinned button and edit widgets by drawing. SetUp registers solid-colour images
 * through test::TestSkin, shows a 300x200 window and settles it. Each test then builds widgets as
 * children of that window, drives them with QTest pointer events, focus changes or SetState, and
 * grabs them. A pixel's colour shows which state image was painted.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "skin/skin_images.h"
#include "skin/zy_button.h"
#include "skin/zy_edit.h"
#include "test_skin.h"

namespace nv {
namespace {

// Each skin image is a single solid colour, so one sampled pixel is enough to tell the normal,
// selected and focus images apart.
const QColor kNormal(200, 0, 0);
const QColor kSelected(0, 0, 200);
const QColor kFocus(0, 200, 0);

class ButtonTest : public testing::Test {
 protected:
  void SetUp() override {
    // The text button's two images are 60x24, and its pressed image is its hover image. The
    // encryptor images are 40x30 with three distinct colours, and the edit images are 40x20.
    skin_.Put(skin_image::kButtonNormal, QSize(60, 24), kNormal);
    skin_.Put(skin_image::kButtonFocus, QSize(60, 24), kFocus);
    skin_.Put(skin_image::kEncryptorButtonNormal, QSize(40, 30), kNormal);
    skin_.Put(skin_image::kEncryptorButtonFocus, QSize(40, 30), kFocus);
    skin_.Put(skin_image::kEncryptorButtonSelected, QSize(40, 30), kSelected);
    skin_.Put(skin_image::kEditNormal, QSize(40, 20), kNormal);
    skin_.Put(skin_image::kEditFocus, QSize(40, 20), kFocus);
    // The window is shown and settled before any widget is added, because hover and focus events
    // need a visible, active window.
    window_.resize(300, 200);
    window_.show();
    test::Settle();
  }

  // An image button with three different images.
  CZyButton* ImageButton() {
    // The window owns the button and deletes it, so tests never free it.
    auto* button = new CZyButton(&window_);
    button->SetImages(GetSkinImagePath(skin_image::kEncryptorButtonNormal),
                      GetSkinImagePath(skin_image::kEncryptorButtonSelected),
                      GetSkinImagePath(skin_image::kEncryptorButtonFocus));
    // The button is 80 wide and its images are 40 wide. The centre pixel therefore comes from a
    // stretched image, and SizeToImage later has a visible change to make.
    button->setGeometry(10, 10, 80, 30);
    button->show();
    test::Settle();
    return button;
  }

  // The colour the button draws at a point.
  static QColor Drawn(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

  test::TestSkin skin_;
  QWidget window_;
};

TEST_F(ButtonTest, StateFollowsPointerPressReleaseAndFocusLoss) {
  CZyButton* button = ImageButton();
  // A second focusable widget, so focus can be moved off the button.
  QWidget other(&window_);
  other.setFocusPolicy(Qt::StrongFocus);
  other.setGeometry(150, 10, 50, 50);
  other.show();
  window_.activateWindow();
  test::Settle();

  EXPECT_EQ(button->state(), Normal);
  QTest::mouseMove(button, QPoint(20, 15));
  EXPECT_EQ(button->state(), Focus);
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 15));
  EXPECT_EQ(button->state(), Selected);
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 15));
  EXPECT_EQ(button->state(), Focus);
  // The point (120, 150) lies outside the button's 10,10,80,30 rectangle, so this move counts as
  // the pointer leaving.
  QTest::mouseMove(&window_, QPoint(120, 150));
  EXPECT_EQ(button->state(), Normal);

  // The button is given focus and forced into Focus first. The move to `other` then tests that
  // losing focus alone returns it to Normal.
  button->setFocus();
  button->SetState(Focus);
  other.setFocus();
  test::Settle();
  EXPECT_EQ(button->state(), Normal);
}

TEST_F(ButtonTest, DisabledButtonDrawsInTheDisabledState) {
  CZyButton* button = ImageButton();
  button->setEnabled(false);
  // The state is checked after a paint, which is when this test expects the enabled flag to show
  // in the state.
  button->grab();
  EXPECT_EQ(button->state(), Disabled);
  button->setEnabled(true);
  button->grab();
  EXPECT_EQ(button->state(), Normal);
}

TEST_F(ButtonTest, DrawsTheImageOfItsStateStretchedOverTheButton) {
  CZyButton* button = ImageButton();
  EXPECT_FALSE(button->selectedEqualsFocus());
  const QPoint centre(40, 15);
  EXPECT_EQ(Drawn(button, centre), kNormal);
  button->SetState(Focus);
  EXPECT_EQ(Drawn(button, centre), kFocus);
  button->SetState(Selected);
  EXPECT_EQ(Drawn(button, centre), kSelected);
  // The pressed image differs from the hover image, so Selected draws no inset edge and the corner
  // shows the selected colour too.
  EXPECT_EQ(Drawn(button, QPoint(1, 1)), kSelected);  // distinct images: no pressed edge

  // The current page's button shows its selected image whatever the pointer does.
  button->SetKeepSelected(true);
  // With SetKeepSelected set, neither Normal nor Focus changes what is painted.
  for (ZyButtonState state : {Normal, Focus}) {
    button->SetState(state);
    EXPECT_EQ(Drawn(button, centre), kSelected);
  }

  // The button shrinks to the 40x30 encryptor images and keeps its top-left corner at (10, 10).
  button->SizeToImage();
  EXPECT_EQ(button->geometry(), QRect(10, 10, 40, 30));
}

TEST_F(ButtonTest, TextButtonLooksPressedThoughItsPressedImageIsItsHoverImage) {
  // This button's pressed image is its hover image. Pressing is shown by a raised edge one pixel
  // inside, while pixel (0, 0) keeps the focus colour.
  auto* button = new CGeneralZyButton(&window_);
  button->setGeometry(10, 60, 60, 24);
  button->setText("Go");
  button->show();
  EXPECT_TRUE(button->selectedEqualsFocus());
  EXPECT_EQ(button->textColor(), QColor(Qt::white));

  button->SetState(Focus);
  EXPECT_EQ(Drawn(button, QPoint(1, 1)), kFocus);
  button->SetState(Selected);
  EXPECT_NE(Drawn(button, QPoint(1, 1)), kFocus);  // the raised inner edge
  EXPECT_EQ(Drawn(button, QPoint(0, 0)), kFocus);  // inset by one pixel
  EXPECT_EQ(button->caption(), "Go");
}

TEST_F(ButtonTest, EditShowsTheFocusImageWhileFocusedOrUnderThePointer) {
  auto* edit = new CGeneralZyEdit(&window_);
  edit->setGeometry(10, 100, 120, 24);
  QLineEdit other(&window_);
  other.setGeometry(10, 150, 120, 24);
  edit->show();
  other.show();
  window_.activateWindow();
  other.setFocus();
  test::Settle();
  // The point (110, 21) in the 120x24 edit is far right and near the bottom, so only the skin
  // image shows there.
  const QPoint inside(110, 21);  // clear of the text and the cursor
  EXPECT_EQ(Drawn(edit, inside), kNormal);

  edit->setFocus();
  // The pointer is moved away from the edit, so the focus image that follows comes from keyboard
  // focus alone.
  QTest::mouseMove(&window_, QPoint(250, 190));
  test::Settle();
  EXPECT_EQ(Drawn(edit, inside), kFocus);

  other.setFocus();
  test::Settle();
  EXPECT_EQ(Drawn(edit, inside), kNormal);
  // Focus is already elsewhere, so here hover alone must bring up the focus image.
  QTest::mouseMove(edit, inside);
  test::Settle();
  EXPECT_TRUE(edit->tracking());
  EXPECT_EQ(Drawn(edit, inside), kFocus);
  QTest::mouseMove(&window_, QPoint(250, 190));
  test::Settle();
  EXPECT_EQ(Drawn(edit, inside), kNormal);

  // A change made by code counts as being focused until the focus next leaves.
  edit->setText("typed by code");
  EXPECT_TRUE(edit->focused());
  EXPECT_EQ(Drawn(edit, inside), kFocus);
  // The flag set by code clears only once focus arrives and leaves again. That is why focus is
  // given to the edit before it moves on to `other`.
  edit->setFocus();
  other.setFocus();
  test::Settle();
  EXPECT_FALSE(edit->focused());
}

}  // namespace
}  // namespace nv
