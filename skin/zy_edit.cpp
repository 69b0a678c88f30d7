/*
 * Draws a line edit over an optional skin image, with a transparent base and black text. SetImages
 * loads a normal and a focus image and drops the native frame; paintEvent then draws the image
 * behind the text. Focus, hovering and any text change switch to the focus image; only losing
 * focus clears the focus flag.
 */
#include "skin/zy_edit.h"

#include <QPainter>

#include "skin/skin_images.h"

namespace nv {

CZyEdit::CZyEdit(QWidget* parent) : QLineEdit(parent) {
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::transparent);
  colours.setColor(QPalette::Active, QPalette::Text, Qt::black);
  colours.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
  setPalette(colours);
  // Any text change, including one set from code, shows the focus image until the box next loses
  // focus.
  connect(this, &QLineEdit::textChanged, this, [this] {
    focused_ = true;
    update();
  });
}

void CZyEdit::SetImages(const std::string& normalPath, const std::string& focusPath) {
  hasImages_ = true;
  normalImage_ = LoadPngBitmap(normalPath);
  focusImage_ = LoadPngBitmap(focusPath);
  // The image draws the outline itself.
  setFrame(false);
  // Leaves 4 pixels on both sides so text clears the image's border.
  setTextMargins(4, 0, 4, 0);
  update();
}

const QImage& CZyEdit::currentImage() const {
  // The focus image is used while either the focus flag is set or the mouse is over the box.
  return focused_ || tracking_ ? focusImage_ : normalImage_;
}

void CZyEdit::paintEvent(QPaintEvent* event) {
  if (hasImages_) {
    // The image's two outermost pixels on every side fall outside the box.
    QPainter painter(this);
    // A disabled box shows its image faded.
    if (!isEnabled()) painter.setOpacity(0.55);
    DrawStretched(painter, rect().adjusted(-2, -2, 2, 2), currentImage());
  }
  // The base class paints after the image, so the text lies on top of it.
  QLineEdit::paintEvent(event);
}

void CZyEdit::focusInEvent(QFocusEvent* event) {
  focused_ = true;
  update();
  QLineEdit::focusInEvent(event);
}

void CZyEdit::focusOutEvent(QFocusEvent* event) {
  focused_ = false;
  update();
  QLineEdit::focusOutEvent(event);
}

void CZyEdit::enterEvent(QEnterEvent* event) {
  tracking_ = true;
  update();
  QLineEdit::enterEvent(event);
}

void CZyEdit::leaveEvent(QEvent* event) {
  tracking_ = false;
  update();
  QLineEdit::leaveEvent(event);
}

CGeneralZyEdit::CGeneralZyEdit(QWidget* parent) : CZyEdit(parent) {
  SetImages(GetSkinImagePath(skin_image::kEditNormal), GetSkinImagePath(skin_image::kEditFocus));
}

}  // namespace nv
