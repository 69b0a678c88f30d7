/*
 * Implements the skinned message box. OnInitDialog sets the text, shrinking its font to fit, loads
 * the icon image and lays out the buttons for the button set. OnCommand maps the pressed button to
 * a result before closing. When a question script runs, ScriptedQuestion describes the box and
 * OnScriptedAnswer stores the scripted result instead of a click.
 */
#include "skin/message_box.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>

#include "skin/skin_images.h"
#include "skin/zy_button.h"

namespace nv {
namespace {

// The smallest size a long text is set in to fit the box.
constexpr int kSmallestTextPixels = 9;

// A text longer than the template has room for is set smaller, down to a
// size still easy to read, rather than cut off at the bottom.
void FitText(QLabel* label) {
  QFont font = label->font();
  int pixels = QFontInfo(font).pixelSize();
  // Shrinks the font one pixel at a time while the wrapped text needs more height than the label
  // has. It stops at kSmallestTextPixels even if the text still overflows; text that already fits
  // keeps its size.
  while (label->heightForWidth(label->width()) > label->height() && pixels > kSmallestTextPixels) {
    font.setPixelSize(--pixels);
    label->setFont(font);
  }
}

}  // namespace

int MessageIconImage(int icon) {
  switch (icon) {
    case MI_ERROR: return skin_image::kIconError;
    case MI_WARNING: return skin_image::kIconWarning;
    case MI_TIP: return skin_image::kIconTip;
    case MI_ASK: return skin_image::kIconAsk;
    default: return skin_image::kIconOk;
  }
}

CZyMessageBox::CZyMessageBox(QWidget* parent) : CZyDialogEx(kMessageBoxTemplate, parent) {}

bool CZyMessageBox::OnInitDialog() {
  InitSkin(skin_image::kMessageBackground, true, QStringLiteral("Message - Norvane"));
  if (auto* label = Item<QLabel>(message_box::kText)) {
    label->setText(text_);
    FitText(label);
  }
  // Loaded here, after SetIcon has run, and drawn later by OnEraseBackground at the marker's
  // position.
  iconImage_ = WithWhiteTransparent(LoadSkinBitmap(MessageIconImage(icon_)));
  for (int id : {message_box::kLeftButton, message_box::kMiddleButton, message_box::kRightButton}) {
    if (auto* button = Item<CZyButton>(id)) button->SetTextColor(Qt::white);
  }
  ArrangeButtons();
  raise();
  activateWindow();
  return true;
}

void CZyMessageBox::ArrangeButtons() {
  auto* left = Item<CZyButton>(message_box::kLeftButton);
  auto* middle = Item<CZyButton>(message_box::kMiddleButton);
  auto* right = Item<CZyButton>(message_box::kRightButton);
  if (!left || !middle || !right) return;
  const int W = width();
  const int T = left->y();
  // w is the left button's width and is used to place the middle button as well.
  const int w = left->width();
  switch (buttons_) {
    case MB_OK:
      middle->hide();
      right->hide();
      left->SetCaption(LoadStringResource(toolkit_string::kOk));
      left->move((W - w) / 2, T);
      break;
    case MB_OKCANCEL:
    case MB_YESNO:
      right->hide();
      left->SetCaption(LoadStringResource(buttons_ == MB_OKCANCEL ? toolkit_string::kOk
                                                                   : toolkit_string::kYes));
      middle->SetCaption(LoadStringResource(buttons_ == MB_OKCANCEL ? toolkit_string::kCancel
                                                                     : toolkit_string::kNo));
      // Centred, with a gap of 2 * (w / 5) between the two.
      left->move(W / 2 - w / 5 - w, T);
      middle->move(W / 2 + w / 5, T);
      break;
    case MB_YESNOCANCEL:
      left->SetCaption(LoadStringResource(toolkit_string::kYes));
      middle->SetCaption(LoadStringResource(toolkit_string::kNo));
      right->SetCaption(LoadStringResource(toolkit_string::kCancel));
      // All three buttons keep their template positions; only their captions change.
      break;
    default:
      break;
  }
}

void CZyMessageBox::OnCommand(int id) {
  const bool yesNo = buttons_ == MB_YESNOCANCEL || buttons_ == MB_YESNO;
  switch (id) {
    case message_box::kLeftButton:
      // Left means Yes for the yes/no sets and OK otherwise. The result is stored before the
      // dialog closes, so result() holds it once DoModal returns.
      result_ = yesNo ? IDYES : IDOK;
      CZyDialogEx::OnOK();
      break;
    case message_box::kMiddleButton:
      // Middle is Cancel only for MB_OKCANCEL and No for the yes/no sets, but it closes through
      // OnCancel in both cases.
      result_ = buttons_ == MB_OKCANCEL ? IDCANCEL : IDNO;
      CZyDialogEx::OnCancel();
      break;
    case message_box::kRightButton:
      result_ = IDCANCEL;
      CZyDialogEx::OnCancel();
      break;
    default:
      CZyDialogEx::OnCommand(id);
      break;
  }
}

void CZyMessageBox::OnEraseBackground(QPainter& painter) {
  CZyDialogEx::OnEraseBackground(painter);
  if (QWidget* marker = GetDlgItem(message_box::kIconMarker)) {
    painter.drawImage(marker->geometry().topLeft(), iconImage_);
  }
}

std::optional<Question> CZyMessageBox::ScriptedQuestion() const {
  Question question;
  question.kind = QuestionKind::kMessage;
  question.text = text_;
  question.icon = icon_;
  question.buttons = buttons_;
  return question;
}

void CZyMessageBox::OnScriptedAnswer(const Answer& answer) { result_ = answer.result; }

int ShowMessage(const QString& text, int icon, unsigned buttons) {
  CZyMessageBox box(QApplication::activeWindow());
  box.SetText(text);
  box.SetIcon(icon);
  box.SetButtons(buttons);
  // Whether a button or a script set it, the answer is read from result_ after DoModal returns.
  box.DoModal();
  return box.result();
}

}  // namespace nv
