/*
 * A push button drawn from skin images, or as a flat rounded face when it has none. The mouse and
 * focus handlers move it between normal, focus (hover), selected (pressed) and disabled, and each
 * change repaints it. paintEvent draws the current state's image or face, then a pressed edge
 * where needed, a dotted focus frame and the caption. CGeneralZyButton is the stock variant, using
 * the shared button images with white text.
 */
#include "skin/zy_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "skin/skin_images.h"

namespace nv {
namespace {

// An empty path means no image for that state: its slot holds a null image, which DrawStretched
// draws as nothing.
QImage LoadIfGiven(const std::string& path) {
  return path.empty() ? QImage() : LoadPngBitmap(path);
}

// How a button without its own disabled image looks: its normal image faded
// to grey.
QImage FadedGrey(const QImage& image) {
  if (image.isNull()) return image;
  QImage grey = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      // Each grey level is moved 60% of the way to white and alpha is kept: g 0 becomes 153, g 200
      // becomes 233, and white stays 255.
      const int g = qGray(line[x]);
      const int light = 255 - (255 - g) * 2 / 5;
      line[x] = qRgba(light, light, light, qAlpha(line[x]));
    }
  }
  return grey;
}

}  // namespace

CZyButton::CZyButton(QWidget* parent) : QPushButton(parent) {
  // Mouse tracking delivers moves with no button held, which the hover state needs. Turning
  // auto-default off keeps the button from becoming the default just because it has focus.
  setMouseTracking(true);
  setAutoDefault(false);
}

void CZyButton::SetImages(const std::string& normalPath, const std::string& selectedPath,
                          const std::string& focusPath) {
  hasImages_ = true;
  // The paths are compared, not the pixels. Equal paths mean pressing would show no change of
  // image, so paintEvent adds the pressed edge.
  selectedEqualsFocus_ = selectedPath == focusPath;
  images_[Normal] = LoadIfGiven(normalPath);
  images_[Selected] = LoadIfGiven(selectedPath);
  images_[Focus] = LoadIfGiven(focusPath);
  update();
}

void CZyButton::SizeToImage() {
  // Without images the size is left alone. With images but a missing normal image, the size
  // becomes 0 by 0.
  if (hasImages_) resize(images_[Normal].size());
}

void CZyButton::SetState(ZyButtonState state) {
  // Returning early for an unchanged state avoids a repaint on every mouse move.
  if (state_ == state) return;
  state_ = state;
  update();
}

void CZyButton::SetKeepSelected(bool keep) {
  keepSelected_ = keep;
  update();
}

void CZyButton::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void CZyButton::SetTextColor(const QColor& color) {
  textColor_ = color;
  update();
}

void CZyButton::SetFaceColor(const QColor& color) {
  faceColor_ = color;
  update();
}

void CZyButton::SetDisabledTextColor(const QColor& color) {
  disabledTextColor_ = color;
  update();
}

void CZyButton::SetDrawFocusRect(bool draw) {
  drawFocusRect_ = draw;
  update();
}

void CZyButton::paintEvent(QPaintEvent*) {
  // The caption falls back to the QPushButton text only while it is empty; once copied, it does
  // not follow later setText calls.
  if (caption_.isEmpty()) caption_ = text();
  // The disabled state is worked out again on every paint: it is reset to Normal, then set again
  // only while the widget is disabled, so a re-enabled button comes back as Normal. These writes
  // happen during painting and do not call update().
  if (state_ == Disabled) state_ = Normal;
  if (!isEnabled()) state_ = Disabled;
  const QColor color = state_ == Disabled ? disabledTextColor_ : textColor_;

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect r = rect();
  if (hasImages_) {
    DrawImage(painter, r);
  } else {
    DrawFace(painter, r);
  }
  // A button whose pressed image equals its hover image still has to look pressed.
  if (state_ == Selected && (selectedEqualsFocus_ || !hasImages_)) DrawPressedEdge(painter, r);
  // The dotted frame appears only when it was asked for and the button holds keyboard focus.
  if (drawFocusRect_ && hasFocus()) DrawFocusRect(painter, r);
  DrawCaption(painter, r, color);
}

void CZyButton::DrawImage(QPainter& painter, const QRect& rect) {
  // keepSelected_ overrides every state, disabled included.
  if (keepSelected_) {
    DrawStretched(painter, rect, images_[Selected]);
  } else if (state_ == Disabled && images_[Disabled].isNull()) {
    DrawStretched(painter, rect, FadedGrey(images_[Normal]));
  } else {
    DrawStretched(painter, rect, images_[state_]);
  }
}

void CZyButton::DrawFace(QPainter& painter, const QRect& rect) {
  QColor outline(192, 192, 192);
  if (state_ == Focus) outline = Qt::white;
  if (state_ == Disabled) outline = faceColor_;
  // The checks run in order and the last true one wins: kept-selected beats disabled, and disabled
  // beats focus.
  if (keepSelected_) outline = QColor(192, 192, 192);
  painter.setPen(QPen(outline, 1));
  painter.setBrush(faceColor_);
  // The half-pixel inset puts the 1-pixel pen on pixel centres, so the antialiased outline stays
  // sharp and inside the widget.
  painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
}

void CZyButton::DrawPressedEdge(QPainter& painter, const QRect& rect) {
  // A raised inner edge over the rectangle inset by one pixel at the left and top.
  const int left = rect.left() + 1;
  const int top = rect.top() + 1;
  const int right = rect.right();
  const int bottom = rect.bottom();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The light top and left lines stop one pixel short, so the dark bottom and right lines own the
  // corners where they meet.
  painter.setPen(QColor(255, 255, 255, 120));
  painter.drawLine(left, top, right - 1, top);
  painter.drawLine(left, top, left, bottom - 1);
  painter.setPen(QColor(0, 0, 0, 70));
  painter.drawLine(left, bottom, right, bottom);
  painter.drawLine(right, top, right, bottom);
  painter.restore();
}

void CZyButton::DrawFocusRect(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  QColor color = state_ == Disabled ? disabledTextColor_ : textColor_;
  color.setAlpha(150);
  painter.setPen(QPen(color, 1, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  // The frame is inset 3, 2, 4 and 3 pixels from the left, top, right and bottom: on a 60 by 20
  // button it spans x 3 to 55 and y 2 to 16.
  painter.drawRect(rect.adjusted(3, 2, -4, -3));
  painter.restore();
}

void CZyButton::DrawCaption(QPainter& painter, const QRect& rect, const QColor& color) {
  if (caption_.isEmpty()) return;
  // The caption is elided to leave 3 pixels on each side, so one that is too wide ends in an
  // ellipsis instead of being clipped.
  const QString shown = fontMetrics().elidedText(caption_, Qt::ElideRight, rect.width() - 6);
  painter.setPen(color);
  painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

void CZyButton::mouseMoveEvent(QMouseEvent* event) {
  // tracking_ turns the stream of moves into single enter and exit changes of state; the base
  // handler still runs afterwards.
  const bool inside = rect().contains(event->position().toPoint());
  if (tracking_) {
    if (!inside) {
      tracking_ = false;
      SetState(Normal);
    }
  } else if (inside) {
    tracking_ = true;
    SetState(Focus);
  }
  QPushButton::mouseMoveEvent(event);
}

void CZyButton::leaveEvent(QEvent* event) {
  // The pointer left without a move inside the button reporting it.
  if (tracking_) {
    tracking_ = false;
    SetState(Normal);
  }
  QPushButton::leaveEvent(event);
}

void CZyButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) SetState(Selected);
  QPushButton::mousePressEvent(event);
}

void CZyButton::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing returns to the hover look, Focus, wherever the pointer is at that moment.
  if (event->button() == Qt::LeftButton) SetState(Focus);
  QPushButton::mouseReleaseEvent(event);
}

void CZyButton::focusOutEvent(QFocusEvent* event) {
  // The base handler runs first, then losing focus always returns the look to Normal, even while
  // the pointer is over the button.
  QPushButton::focusOutEvent(event);
  SetState(Normal);
}

CGeneralZyButton::CGeneralZyButton(QWidget* parent) : CZyButton(parent) {
  // The focus image is passed as the selected image too, so selectedEqualsFocus_ is true and
  // pressing shows the drawn edge.
  SetImages(GetSkinImagePath(skin_image::kButtonNormal), GetSkinImagePath(skin_image::kButtonFocus),
            GetSkinImagePath(skin_image::kButtonFocus));
  SetTextColor(Qt::white);
  SetDrawFocusRect(true);
}

}  // namespace nv
