/*
 * Tests the password dialog, both as a shown window and as a scripted question. The fixture
 * creates and shows a CPasswordDlg, types into its two edits through their control ids, and ends
 * it with a button, a key or the caption close button. A StrictQuestions script is built in each
 * test or loop pass; it gives the answers to the refusal message box and records each question
 * asked. Tables of entries drive each pass, and a pass checks the dialog's result, its password
 * and any question raised. The last two tests run DoModal, once answered by a script and once with
 * keys typed into the shown dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/password_dlg.h"
#include "skin/message_box.h"
#include "skin/zy_button.h"
#include "skin/zy_edit.h"
#include "tests/skin/strict_questions.h"
#include "tests/skin/test_skin.h"

namespace nv {
namespace {

// The three refusal texts are shared by the entry table and the table of ways to end the dialog,
// so a reworded message must be changed only here.
constexpr char kEmpty[] = "Please input password.";
constexpr char kShort[] = "Password is too short.";
constexpr char kMismatch[] = "Password and Confirm does not match.";

class PasswordDlgTest : public testing::Test {
 protected:
  // Builds and shows the dialog with both edits filled as the user would have.
  void Open(CPasswordDlg& dialog, const QString& password, const QString& confirmation) {
    ASSERT_TRUE(dialog.Create());
    dialog.show();
    test::Settle();
    PasswordEdit(dialog)->setText(password);
    ConfirmEdit(dialog)->setText(confirmation);
  }
  // The edits are found by control id through Item<>, so the id and the requested type must both
  // match the dialog's controls.
  static CGeneralZyEdit* PasswordEdit(const CPasswordDlg& dialog) {
    return dialog.Item<CGeneralZyEdit>(password_dialog::kPasswordEdit);
  }
  static CGeneralZyEdit* ConfirmEdit(const CPasswordDlg& dialog) {
    return dialog.Item<CGeneralZyEdit>(password_dialog::kConfirmEdit);
  }
  static QPushButton* Button(const CPasswordDlg& dialog, int id) {
    return dialog.Item<QPushButton>(id);
  }

  test::TestSkin skin_;
};

struct Entry {
  const char* what;
  bool confirm;
  const char* password;
  const char* confirmation;
  // The message shown, or null when the entry is accepted.
  const char* refusal;
};

// The order of the rows shows the order of the checks. "Empty, even with a confirmation" shows
// that emptiness is checked first, and "too short before a mismatch" shows that length comes
// before matching. The lower limit counts characters: "äöüßé" is 5 characters in 10 UTF-8 bytes
// and is still refused as short. The upper limit counts bytes: "äbcdefghijklmno" is 15 characters
// in 16 bytes and passes, while "pässwörd1234567" has two 2-byte letters and so is 17 bytes, one
// over the limit.
const Entry kEntries[] = {
    {"empty, even with a confirmation", true, "", "secret-1", kEmpty},
    {"empty, single entry", false, "", "", kEmpty},
    {"5 characters", false, "abcde", "", kShort},
    {"too short before a mismatch", true, "abcde", "vwxyz", kShort},
    {"5 characters, though 10 bytes", false, "äöüßé", "", kShort},
    {"6 characters", false, "abcdef", "", nullptr},
    {"confirmation differing in case", true, "Secret-1", "secret-1", kMismatch},
    {"confirmation equal", true, "Secret-1", "Secret-1", nullptr},
    {"single entry ignores the confirmation", false, "abcdef", "something else", nullptr},
    {"16 characters", true, "sixteen-chars-ok", "sixteen-chars-ok", nullptr},
    {"15 characters in exactly 16 bytes", false, "äbcdefghijklmno", "", nullptr},
    {"15 characters in 17 bytes", true, "pässwörd1234567", "pässwörd1234567",
     "Password is too long: at most 16 bytes (16 plain ASCII characters)."},
};

TEST_F(PasswordDlgTest, RefusesEachEntryWithItsMessageInOrderAndAcceptsTheRest) {
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(entry.what);
    // The script is fresh for each entry, and only refused entries give it the OK answer for the
    // error box.
    test::StrictQuestions script;
    if (entry.refusal) script.Message(IDOK);
    CPasswordDlg dialog(entry.confirm);
    const QString password = QString::fromUtf8(entry.password);
    const QString confirmation = QString::fromUtf8(entry.confirmation);
    Open(dialog, password, confirmation);
    // Focus is put on OK first, so the later focus check shows that a refusal itself moves the
    // focus back to the password edit.
    Button(dialog, password_dialog::kOkButton)->setFocus();

    Button(dialog, password_dialog::kOkButton)->click();

    if (!entry.refusal) {
      EXPECT_EQ(dialog.result(), IDOK);
      EXPECT_EQ(dialog.password(), password);
      EXPECT_TRUE(script.asked().empty());
      continue;
    }
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_EQ(script.asked()[0].text, entry.refusal);
    EXPECT_EQ(script.asked()[0].icon, MI_ERROR);
    EXPECT_EQ(script.asked()[0].buttons, MB_OK);
    // Still open, texts as typed, the focus back in the password edit.
    EXPECT_TRUE(dialog.isVisible());
    // A result of 0 means the dialog was not ended: a refusal keeps it open for another try.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(dialog.password().isEmpty());
    EXPECT_EQ(PasswordEdit(dialog)->text(), password);
    EXPECT_EQ(ConfirmEdit(dialog)->text(), confirmation);
    EXPECT_EQ(dialog.focusWidget(), PasswordEdit(dialog));
  }
}

// Caption close and Enter go through the same checks as OK. Cancel and Escape end with IDCANCEL
// even when the entry is empty or too short, and raise no question.
TEST_F(PasswordDlgTest, EnterAndTheCaptionCloseButtonCheckCancelAndEscapeDoNot) {
  const struct {
    const char* what;
    const char* password;
    std::function<void(CPasswordDlg&)> end;
    const char* refusal;
    int result;
  } ways[] = {
      {"caption close, too short", "abcde",
       [](CPasswordDlg& d) { d.closeButton()->click(); }, kShort, 0},
      {"caption close, accepted", "abcdef",
       [](CPasswordDlg& d) { d.closeButton()->click(); }, nullptr, IDOK},
      {"Enter in the password edit, too short", "abc",
       [](CPasswordDlg& d) { QTest::keyClick(PasswordEdit(d), Qt::Key_Return); }, kShort, 0},
      {"Enter in the password edit, accepted", "abcdef",
       [](CPasswordDlg& d) { QTest::keyClick(PasswordEdit(d), Qt::Key_Return); }, nullptr, IDOK},
      {"Cancel, empty", "",
       [](CPasswordDlg& d) { Button(d, password_dialog::kCancelButton)->click(); }, nullptr,
       IDCANCEL},
      {"Escape, too short", "abc",
       [](CPasswordDlg& d) { QTest::keyClick(PasswordEdit(d), Qt::Key_Escape); }, nullptr,
       IDCANCEL},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    test::StrictQuestions script;
    if (way.refusal) script.Message(IDOK);
    CPasswordDlg dialog(false);
    Open(dialog, QString::fromUtf8(way.password), QString());

    way.end(dialog);

    EXPECT_EQ(dialog.result(), way.result);
    // The dialog is expected to stay visible exactly when it was not ended, which is result 0.
    EXPECT_EQ(dialog.isVisible(), way.result == 0);
    if (way.refusal) {
      ASSERT_EQ(script.asked().size(), 1u);
      EXPECT_EQ(script.asked()[0].text, way.refusal);
    }
    // Only an accepted entry leaves a password behind. Cancel, Escape and refusals all leave it
    // empty.
    if (way.result != IDOK) {
      EXPECT_TRUE(dialog.password().isEmpty());
    }
  }
}

// The 17th ASCII letter is dropped, and so is the extra "ä" typed into a full edit. Both edits
// stop at 16 characters.
TEST_F(PasswordDlgTest, EachEditTakesSixteenCharactersAndNoMore) {
  CPasswordDlg dialog(true);
  Open(dialog, QString(), QString());
  for (CGeneralZyEdit* edit : {PasswordEdit(dialog), ConfirmEdit(dialog)}) {
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("abcdefghijklmnopq"));
    EXPECT_EQ(edit->text(), "abcdefghijklmnop");
    // The key event carries its text, so the edit receives a real non-ASCII character to refuse at
    // the limit.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Adiaeresis, QStringLiteral("ä"),
                        Qt::NoModifier);
    EXPECT_EQ(edit->text(), "abcdefghijklmnop");
    // Masked: the typed characters never show.
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  }
}

TEST_F(PasswordDlgTest, WithoutConfirmModeTheConfirmationIsHiddenAndOutOfTheTabOrder) {
  for (const bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "confirm mode" : "single entry");
    CPasswordDlg dialog(confirm);
    Open(dialog, QString(), QString());
    for (int id : {password_dialog::kConfirmLabel, password_dialog::kConfirmEdit}) {
      EXPECT_EQ(dialog.GetDlgItem(id)->isVisible(), confirm) << id;
      EXPECT_EQ(dialog.GetDlgItem(id)->isEnabled(), confirm) << id;
    }
    EXPECT_TRUE(dialog.GetDlgItem(password_dialog::kPasswordLabel)->isVisible());
    EXPECT_EQ(dialog.focusWidget(), PasswordEdit(dialog));

    // Tab all the way round from the password edit.
    std::vector<QWidget*> reached;
    // Six Tab presses are enough to wrap the focus chain back round to the password edit, which
    // the last check needs.
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
      reached.push_back(dialog.focusWidget());
    }
    // From the password edit, the first Tab goes to the confirmation edit in confirm mode, and to
    // OK when that edit is hidden.
    EXPECT_EQ(reached.front(), confirm ? static_cast<QWidget*>(ConfirmEdit(dialog))
                                       : Button(dialog, password_dialog::kOkButton));
    EXPECT_EQ(std::count(reached.begin(), reached.end(), ConfirmEdit(dialog)) > 0, confirm);
    EXPECT_GT(std::count(reached.begin(), reached.end(), PasswordEdit(dialog)), 0);
  }
}

TEST_F(PasswordDlgTest, TitleIsThePasswordTitle) {
  CPasswordDlg dialog(false);
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.windowTitle(), "Password - Norvane");
  EXPECT_TRUE(dialog.hasCaptionButtons());
}

// The script answers in the order it was built: the first DoModal gets the password, the second
// gets a cancel. Neither dialog is shown, and the null GetDlgItem below shows that no controls
// were created.
TEST_F(PasswordDlgTest, AScriptAnswersForTheUserWithoutShowingTheDialog) {
  test::StrictQuestions script;
  script.Password(QStringLiteral("correct horse")).Cancel(QuestionKind::kPassword);

  CPasswordDlg confirmed(true);
  EXPECT_EQ(confirmed.DoModal(), IDOK);
  EXPECT_EQ(confirmed.password(), "correct horse");
  CPasswordDlg single(false);
  EXPECT_EQ(single.DoModal(), IDCANCEL);
  EXPECT_TRUE(single.password().isEmpty());

  ASSERT_EQ(script.asked().size(), 2u);
  EXPECT_EQ(script.asked()[0].kind, QuestionKind::kPassword);
  EXPECT_TRUE(script.asked()[0].confirm);
  EXPECT_FALSE(script.asked()[1].confirm);
  EXPECT_EQ(confirmed.GetDlgItem(password_dialog::kPasswordEdit), nullptr);
}

TEST_F(PasswordDlgTest, AShownDialogReturnsWhatTheUserTyped) {
  const struct {
    Qt::Key key;
    int result;
    const char* password;
  } runs[] = {{Qt::Key_Return, IDOK, "typed-secret"}, {Qt::Key_Escape, IDCANCEL, ""}};
  for (const auto& run : runs) {
    CPasswordDlg dialog(true);
    QTimer::singleShot(0, &dialog, [&] {
      // This check shows that DoModal really shows the dialog as the active modal widget before
      // the zero-delay timer fires inside its loop.
      EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
      QTest::keyClicks(PasswordEdit(dialog), QStringLiteral("typed-secret"));
      QTest::keyClicks(ConfirmEdit(dialog), QStringLiteral("typed-secret"));
      QTest::keyClick(ConfirmEdit(dialog), run.key);
    });
    EXPECT_EQ(dialog.DoModal(), run.result);
    EXPECT_EQ(dialog.password(), run.password);
  }
}

}  // namespace
}  // namespace nv
