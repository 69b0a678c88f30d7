/*
 * Builds skinned dialogs from a template and runs them. DoModal first lets a question script
 * answer; otherwise Create builds the template's controls once, runs OnInitDialog (where derived
 * dialogs call InitSkin), and shows the window when its template is visible. InitSkin sizes the
 * window to the background image, records the reference rectangle and, for windows with caption
 * buttons, adds minimise and close buttons to the same id map that holds the template controls.
 * Each resize reapplies the rounded mask and scales every child from the last reference rectangle.
 * Button clicks, Enter and Escape all go through OnCommand to OnOK/OnCancel and EndDialog, while
 * dragging free surface moves the window; CFunctionDlg ignores OK and Cancel and deletes itself
 * after DestroyWindow.
 */
#include "skin/zy_dialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "skin/resources.h"
#include "skin/skin_images.h"
#include "skin/zy_button.h"
#include "skin/zy_edit.h"
#include "skin/zy_list.h"
#include "skin/zy_static.h"

namespace nv {
namespace {

// Corner ellipses of the window outline.
constexpr int kCornerDiameter = 10;
// Size of a caption button when the minimise image is missing.
constexpr int kFallbackCaptionButton = 20;

// A missing template counts as style 0, so the window becomes a Qt::Dialog; every kind is
// frameless and keeps the minimise hint.
Qt::WindowFlags WindowFlagsFor(const DialogTemplate* dialogTemplate) {
  const uint32_t style = dialogTemplate ? dialogTemplate->style : 0;
  const Qt::WindowFlags kind = (style & kAppWindow) ? Qt::Window : Qt::Dialog;
  return kind | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint;
}

// kRight is tested after kCenter, so right alignment wins when both bits are set; text always sits
// at the top.
Qt::Alignment StaticAlignment(uint32_t style) {
  Qt::Alignment horizontal = Qt::AlignLeft;
  if (style & kCenter) horizontal = Qt::AlignHCenter;
  if (style & kRight) horizontal = Qt::AlignRight;
  return horizontal | Qt::AlignTop;
}

// Integer scaling of one coordinate, multiplication first, truncating.
int Scale(int value, int to, int from) {
  // The 64-bit product keeps value * to from overflowing int before the division, e.g. Scale(15,
  // 300, 200) = 4500 / 200 = 22 (22.5 truncated); from must not be zero.
  return static_cast<int>(static_cast<long long>(value) * to / from);
}

}  // namespace

// Builds the shape from a full-width middle band plus one single-pixel row per corner row, each
// inset from both sides.
QRegion RoundedWindowRegion(const QSize& size) {
  const int w = size.width();
  const int h = size.height();
  if (w <= 0 || h <= 0) return QRegion();
  const double radius = kCornerDiameter / 2.0;
  // Capped at half the height so the top and bottom corner rows never overlap: a window 6 pixels
  // high gets 3 corner rows instead of 5.
  const int cornerRows = std::min<int>(kCornerDiameter / 2, h / 2);
  QRegion region(0, cornerRows, w, h - 2 * cornerRows);
  // With radius 5 the insets for rows 0 to 4 work out as 3, 1, 1, 0, 0; e.g. row 0 has dy = 4.5,
  // dx = sqrt(25 - 20.25) ≈ 2.18, and ceil(5 - 2.18 - 0.5) = 3.
  for (int row = 0; row < cornerRows; ++row) {
    // A pixel belongs to the outline when its centre lies inside the corner ellipse.
    const double dy = radius - (row + 0.5);
    const double dx = std::sqrt(std::max(0.0, radius * radius - dy * dy));
    const int inset = std::max(0, static_cast<int>(std::ceil(radius - dx - 0.5)));
    // A window narrower than twice the inset gets no pixels in that row.
    if (w - 2 * inset <= 0) continue;
    region += QRegion(inset, row, w - 2 * inset, 1);
    // The same row, mirrored from the bottom edge.
    region += QRegion(inset, h - 1 - row, w - 2 * inset, 1);
  }
  return region;
}

CZyDialogEx::CZyDialogEx(int templateId, QWidget* parent)
    : QDialog(parent, WindowFlagsFor(FindDialogTemplate(templateId))),
      templateId_(templateId) {
  // QDialog turns a widget without a window type into a dialog window; a page
  // has to be a plain child.
  const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
  // Without a parent the kChild style is ignored, and the page keeps the dialog or window flags
  // chosen above.
  if (dialogTemplate && (dialogTemplate->style & kChild) && parent) setWindowFlags(Qt::Widget);
  setWindowIcon(ApplicationIcon());
}

CZyDialogEx::~CZyDialogEx() = default;

int CZyDialogEx::DoModal() {
  // Only when the dialog puts a question and the script supplies an answer is the real run
  // skipped; with no answer the window is built and shown as usual.
  if (const std::optional<Question> question = ScriptedQuestion()) {
    if (const std::optional<Answer> answer = AnswerFromScript(*question)) {
      OnScriptedAnswer(*answer);
      return answer->result;
    }
  }
  // -1 comes only from a failed OnInitDialog on the first build.
  if (!Create()) return -1;
  return exec();
}

bool CZyDialogEx::Create() {
  // built_ is set before building, so repeated Create or DoModal calls build the controls once; a
  // later call returns true even if the first OnInitDialog failed.
  if (built_) return true;
  built_ = true;
  BuildControls();
  if (!OnInitDialog()) return false;
  const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId_);
  // Without kVisible the window stays hidden here; DoModal's exec shows it anyway.
  if (dialogTemplate && (dialogTemplate->style & kVisible)) show();
  return true;
}

void CZyDialogEx::EndDialog(int result) { done(result); }

// The caption buttons leave the id map before they are deleted, so GetDlgItem never hands out a
// deleted button. Template controls stay in the map.
void CZyDialogEx::DestroyWindow() {
  clearMask();
  if (hasCaptionButtons_) {
    controls_.erase(kMinimizeCommand);
    controls_.erase(kCloseCommand);
    delete minimizeButton_;
    delete closeButton_;
    minimizeButton_ = nullptr;
    closeButton_ = nullptr;
  }
  hide();
  // Runs last because a page may schedule its own deletion there.
  PostNcDestroy();
}

// Controls with kStaticId are never registered, so they cannot be found by id.
QWidget* CZyDialogEx::GetDlgItem(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

bool CZyDialogEx::OnInitDialog() { return true; }

void CZyDialogEx::BuildControls() {
  const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId_);
  if (!dialogTemplate) return;
  // The window takes the template's size in pixels first; InitSkin may later replace it with the
  // background's size.
  resize(DialogUnitsToPixels(0, 0, dialogTemplate->cx, dialogTemplate->cy).size());
  for (const ControlTemplate& control : dialogTemplate->controls) {
    QWidget* widget = CreateControl(control);
    widget->setGeometry(DialogUnitsToPixels(control.x, control.y, control.cx, control.cy));
    if (control.style & kHidden) widget->hide();
    if (control.style & kDisabled) widget->setEnabled(false);
    // Every widget, statics included, carries its id as a property, even though statics are left
    // out of the id map below.
    widget->setProperty("controlId", control.id);
    // emplace keeps the first widget when two controls share an id.
    if (control.id != kStaticId) controls_.emplace(control.id, widget);
  }
}

QWidget* CZyDialogEx::CreateControl(const ControlTemplate& control) {
  const QString text = QString::fromUtf8(control.text);
  const int id = control.id;
  switch (control.kind) {
    case ControlKind::kStatic:
    case ControlKind::kLink: {
      auto* label = new QLabel(text, this);
      label->setAlignment(StaticAlignment(control.style));
      label->setWordWrap(control.style & kWordWrap);
      if (control.kind == ControlKind::kLink) {
        label->setTextFormat(Qt::RichText);
        label->setOpenExternalLinks(true);
      }
      return label;
    }
    case ControlKind::kStringStatic: {
      auto* label = new CZyStringStatic(this);
      label->setText(text);
      label->setAlignment(StaticAlignment(control.style));
      label->setWordWrap(control.style & kWordWrap);
      label->SetPathEllipsis(control.style & kPathEllipsis);
      return label;
    }
    case ControlKind::kButton:
    case ControlKind::kGeneralButton: {
      CZyButton* button = control.kind == ControlKind::kButton ? new CZyButton(this)
                                                                 : new CGeneralZyButton(this);
      button->setText(text);
      button->setDefault(control.style & kDefaultButton);
      // The id is captured by value, so each button reports its own template id to OnCommand.
      connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
      return button;
    }
    case ControlKind::kEdit:
    case ControlKind::kGeneralEdit: {
      CZyEdit* edit = control.kind == ControlKind::kEdit ? new CZyEdit(this)
                                                          : new CGeneralZyEdit(this);
      {
        // The template's text is the initial text, not a change.
        const QSignalBlocker quiet(edit);
        edit->setText(text);
      }
      if (control.style & kMasked) edit->setEchoMode(QLineEdit::Password);
      return edit;
    }
    case ControlKind::kList: {
      auto* list = new CZyListCtrl(this);
      if (control.style & kSingleSelection) list->SetSingleSelection(true);
      return list;
    }
    case ControlKind::kComboBox:
      return new QComboBox(this);
    case ControlKind::kProgress: {
      auto* bar = new QProgressBar(this);
      // A fixed 0 to 100 range that starts empty and shows no percentage text.
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      return bar;
    }
    case ControlKind::kGroupBox:
      return new QGroupBox(text, this);
  }
  // Only reached for a kind value not handled by the switch; an empty widget still gets geometry
  // and an id.
  return new QWidget(this);
}

void CZyDialogEx::InitSkin(int backgroundId, bool captionButtons, const QString& title) {
  background_ = LoadSkinBitmap(backgroundId);
  hasCaptionButtons_ = captionButtons;
  // A missing background leaves the template's size in place.
  if (!background_.isNull()) resize(background_.size());
  // Taken after the resize so later resizes scale children relative to the skinned size; before
  // this point resizeEvent leaves children alone.
  referenceRect_ = rect();
  // Pages have neither caption buttons nor a title of their own.
  if (!hasCaptionButtons_) return;
  CreateCaptionButtons();
  // An empty title falls back to the product name string.
  setWindowTitle(title.isEmpty() ? LoadStringResource(toolkit_string::kProductName) : title);
}

void CZyDialogEx::CreateCaptionButtons() {
  // The minimise image measures both buttons: the close button ends 10 pixels
  // from the right edge and the two stand c/2 apart.
  const QImage measure = LoadSkinBitmap(skin_image::kMinimizeNormal);
  const int c = measure.isNull() ? kFallbackCaptionButton : measure.width();
  const int e = measure.isNull() ? kFallbackCaptionButton : measure.height();
  // With a 400-pixel window and 20-by-20 images: left = 400 - 10 - 40 - 10 = 340, close starts at
  // 370 and ends at 390, 10 pixels from the edge; top = 5.
  const int left = width() - c / 2 - 2 * c - 10;
  const int top = e / 4;

  minimizeButton_ = new CZyButton(this);
  minimizeButton_->setGeometry(left, top, c, e);
  minimizeButton_->SetImages(GetSkinImagePath(skin_image::kMinimizeNormal),
                             GetSkinImagePath(skin_image::kMinimizeSelected),
                             GetSkinImagePath(skin_image::kMinimizeFocus));
  closeButton_ = new CZyButton(this);
  closeButton_->setGeometry(left + c + c / 2, top, c, e);
  closeButton_->SetImages(GetSkinImagePath(skin_image::kCloseNormal),
                          GetSkinImagePath(skin_image::kCloseSelected),
                          GetSkinImagePath(skin_image::kCloseFocus));

  for (auto [button, id] : {std::pair{minimizeButton_, kMinimizeCommand},
                            std::pair{closeButton_, kCloseCommand}}) {
    // The buttons are sized from their own images only when the measuring image loaded; otherwise
    // they keep the fallback 20 by 20.
    if (!measure.isNull()) button->SizeToImage();
    // Because they never take focus, Enter can never reach them through the focused-button branch
    // of keyPressEvent.
    button->setFocusPolicy(Qt::NoFocus);
    button->setProperty("controlId", id);
    button->show();
    // operator[] replaces any template control that already used id 171 or 172.
    controls_[id] = button;
    connect(button, &QPushButton::clicked, this, [this, id = id] { OnCommand(id); });
  }
}

void CZyDialogEx::OnCommand(int id) {
  switch (id) {
    case kMinimizeCommand:
      // The button is reset to its normal state before the window minimises.
      minimizeButton_->SetState(Normal);
      showMinimized();
      break;
    // The close button ends the dialog through OnOK, with result IDOK rather than IDCANCEL.
    case kCloseCommand:
    case IDOK:
      OnOK();
      break;
    case IDCANCEL:
      OnCancel();
      break;
    default:
      break;
  }
}

void CZyDialogEx::OnOK() { EndDialog(IDOK); }

void CZyDialogEx::OnCancel() { EndDialog(IDCANCEL); }

// QDialog's own accept and reject paths are routed to the overridable handlers, so a page's empty
// OnOK and OnCancel also absorb them.
void CZyDialogEx::accept() { OnOK(); }

void CZyDialogEx::reject() { OnCancel(); }

void CZyDialogEx::OnEraseBackground(QPainter& painter) {
  if (!background_.isNull()) painter.drawImage(0, 0, background_);
}

void CZyDialogEx::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Only the background is painted here; children paint themselves on top.
  OnEraseBackground(painter);
}

void CZyDialogEx::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // A minimised window keeps its previous mask and reference size.
  if (windowState() & Qt::WindowMinimized) return;
  setMask(RoundedWindowRegion(size()));
  // Until InitSkin stores the first reference, children stay where the template put them.
  const QRect now = rect();
  if (!referenceRect_.isEmpty() && !now.isEmpty()) {
    // The reference moves to the new size after each scaling, so each resize scales from the size
    // before it: 400 to 600 pixels wide moves a child at x 100, width 50 to x 150, width 75.
    if (now.size() != referenceRect_.size()) ScaleChildren(referenceRect_, now);
    referenceRect_ = now;
  }
  update();
}

// Both edges are scaled, not the width, so children that touched before still touch after
// truncation. Top-level children are skipped.
void CZyDialogEx::ScaleChildren(const QRect& from, const QRect& to) {
  for (QObject* object : children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child->isWindow()) continue;
    const QRect g = child->geometry();
    const int left = Scale(g.left(), to.width(), from.width());
    const int right = Scale(g.left() + g.width(), to.width(), from.width());
    const int top = Scale(g.top(), to.height(), from.height());
    const int bottom = Scale(g.top() + g.height(), to.height(), from.height());
    child->setGeometry(left, top, right - left, bottom - top);
  }
}

void CZyDialogEx::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Any modifier other than the keypad one (Shift+Enter, Ctrl+Escape) gets default QDialog
  // handling.
  if (event->modifiers() & ~Qt::KeypadModifier) {
    QDialog::keyPressEvent(event);
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    OnCommand(IDCANCEL);
    return;
  }
  if (!enter) {
    QDialog::keyPressEvent(event);
    return;
  }
  // Enter presses the focused button, else the default button, else means IDOK.
  if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled()) {
    focused->click();
    return;
  }
  // findChildren also searches nested widgets; the first visible, enabled default button found is
  // clicked.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    if (button->isDefault() && button->isVisible() && button->isEnabled()) {
      button->click();
      return;
    }
  }
  OnCommand(IDOK);
}

// Child geometry is in this widget's coordinates, the same space as the point passed in.
bool CZyDialogEx::ChildRectContains(const QPoint& point) const {
  // Hidden children count as well: a placeholder never starts a move.
  for (QObject* object : children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child && !child->isWindow() && child->geometry().contains(point)) return true;
  }
  return false;
}

void CZyDialogEx::BeginMove(const QPoint& globalPoint) {
  QWidget* top = window();
  // The window system's own move is preferred; the manual offset is kept only when it is
  // unavailable or refuses.
  if (QWindow* handle = top->windowHandle(); handle && handle->startSystemMove()) return;
  moving_ = true;
  // window() is the top-level window, so a page stores an offset that moves the window it sits in.
  moveOffset_ = globalPoint - top->pos();
}

void CZyDialogEx::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QDialog::mousePressEvent(event);
    return;
  }
  const QPoint global = event->globalPosition().toPoint();
  // A page with no caption buttons starts a move on any left press it receives, without checking
  // children.
  if (!isWindow() && !hasCaptionButtons_) {
    // A page moves the window it sits in.
    BeginMove(global);
    return;
  }
  // On a top-level dialog, presses over any child's rectangle get normal handling and never start
  // a move.
  if (ChildRectContains(event->position().toPoint())) {
    QDialog::mousePressEvent(event);
    return;
  }
  BeginMove(global);
}

void CZyDialogEx::mouseMoveEvent(QMouseEvent* event) {
  if (moving_ && (event->buttons() & Qt::LeftButton)) {
    // Only a manual move in progress, with the left button still down, follows the cursor.
    window()->move(event->globalPosition().toPoint() - moveOffset_);
    return;
  }
  QDialog::mouseMoveEvent(event);
}

void CZyDialogEx::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing the left button always ends a manual move.
  if (event->button() == Qt::LeftButton) moving_ = false;
  QDialog::mouseReleaseEvent(event);
}

void CZyDialogEx::mouseDoubleClickEvent(QMouseEvent* event) {
  // Double-clicking the surface neither maximises nor restores anything.
  event->accept();
}

CFunctionDlg::CFunctionDlg(int templateId, QWidget* parent) : CZyDialogEx(templateId, parent) {}

// Empty, so Enter, Escape, the close button and accept never end a page.
void CFunctionDlg::OnOK() {}

void CFunctionDlg::OnCancel() {}

// The page is deleted once control returns to the event loop, after DestroyWindow has hidden it.
void CFunctionDlg::PostNcDestroy() { deleteLater(); }

}  // namespace nv
