// The dialog that asks for a password: once to open what is protected
// already, twice (password and confirmation) to set a new one.
#pragma once

#include <QString>

#include "skin/zy_dialog.h"

namespace nv {

class CGeneralZyEdit;

class CPasswordDlg : public CZyDialogEx {
  Q_OBJECT

 public:
  // confirm: the password is typed twice. Without it the confirmation label
  // and edit are hidden, disabled and out of the Tab order.
  // DoModal returns IDOK or IDCANCEL. A running question script answers for
  // the user (questions.h): its password is taken as typed, unchecked.
  explicit CPasswordDlg(bool confirm, QWidget* parent = nullptr);

  // After IDOK: the password as typed (UTF-8 through toStdString); the
  // confirmation is never handed out. Empty otherwise.
  QString password() const { return password_; }

 protected:
  bool OnInitDialog() override;
  // OK, Enter and the caption close button: refuses an entry the password
  // rules refuse, with their message (MI_ERROR, MB_OK), keeping both texts and
  // putting the focus back into the password edit; else ends with IDOK.
  // Cancel and Escape end with IDCANCEL without any check.
  void OnOK() override;
  std::optional<Question> ScriptedQuestion() const override;
  void OnScriptedAnswer(const Answer& answer) override;

 private:
  CGeneralZyEdit* PasswordEdit() const;
  CGeneralZyEdit* ConfirmEdit() const;

  bool confirm_;
  QString password_;
};

}  // namespace nv
