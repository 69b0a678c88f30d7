/*
 * Implements the password dialog. On init it skins the window, caps both edits at the rules'
 * length and, when only one entry is asked for, hides and disables the confirmation row. OnOK
 * hands the typed text, and the confirmation only in confirm mode, to CheckPasswordEntry. A
 * non-empty result is shown as an error; otherwise the typed text is kept in password_ and the
 * dialog ends with IDOK. A question script instead gets a kPassword question and fills password_
 * from its answer without any check.
 */
#include "app/password_dlg.h"

#include "core/password_rules.h"
#include "skin/message_box.h"
#include "skin/skin_images.h"
#include "skin/zy_edit.h"

namespace nv {

CPasswordDlg::CPasswordDlg(bool confirm, QWidget* parent)
    : CZyDialogEx(kPasswordTemplate, parent), confirm_(confirm) {}

CGeneralZyEdit* CPasswordDlg::PasswordEdit() const {
  return Item<CGeneralZyEdit>(password_dialog::kPasswordEdit);
}

CGeneralZyEdit* CPasswordDlg::ConfirmEdit() const {
  return Item<CGeneralZyEdit>(password_dialog::kConfirmEdit);
}

bool CPasswordDlg::OnInitDialog() {
  InitSkin(skin_image::kPasswordBackground, true, QStringLiteral("Password - Norvane"));
  // Qt counts UTF-16 units, never more than the UTF-8 bytes, so the edits
  // refuse nothing the 16-byte rule would accept.
  for (CGeneralZyEdit* edit : {PasswordEdit(), ConfirmEdit()}) {
    if (edit) edit->setMaxLength(static_cast<int>(kMaxPasswordChars));
  }
  if (!confirm_) {
    // Hidden and disabled, neither is reachable with Tab.
    for (int id : {password_dialog::kConfirmLabel, password_dialog::kConfirmEdit}) {
      if (QWidget* control = GetDlgItem(id)) {
        control->setEnabled(false);
        control->hide();
      }
    }
  }
  if (CGeneralZyEdit* edit = PasswordEdit()) edit->setFocus();
  raise();
  activateWindow();
  return true;
}

void CPasswordDlg::OnOK() {
  CGeneralZyEdit* passwordEdit = PasswordEdit();
  CGeneralZyEdit* confirmEdit = ConfirmEdit();
  const QString typed = passwordEdit ? passwordEdit->text() : QString();
  // Outside confirm mode the confirmation is passed empty, whatever the hidden edit holds.
  const QString confirmation = confirm_ && confirmEdit ? confirmEdit->text() : QString();
  const std::string refusal =
      CheckPasswordEntry(typed.toStdString(), confirm_, confirmation.toStdString());
  // The rules return an empty string to accept; any other text is the message to show.
  if (!refusal.empty()) {
    ShowMessage(QString::fromStdString(refusal), MI_ERROR, MB_OK);
    if (passwordEdit) passwordEdit->setFocus();
    return;
  }
  password_ = typed;
  EndDialog(IDOK);
}

std::optional<Question> CPasswordDlg::ScriptedQuestion() const {
  Question question;
  question.kind = QuestionKind::kPassword;
  question.confirm = confirm_;
  return question;
}

void CPasswordDlg::OnScriptedAnswer(const Answer& answer) {
  // Any result but IDOK leaves password_ empty, as a cancelled dialog does.
  password_ = answer.result == IDOK ? answer.text : QString();
}

}  // namespace nv
