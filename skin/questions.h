// The questions the program puts to the user, and the script that answers
// them in tests.
//
// Every notice and question of the windowed program goes through the toolkit:
// message boxes (ShowMessage, message_box.h), the password dialog (a dialog
// that declares its question, zy_dialog.h), and the open, save and folder
// dialogs (file_dialogs.h). Each of them asks the newest live QuestionScript
// first; while one lives, nothing is shown: the question is recorded and
// answered from the script.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "skin/ids.h"

namespace nv {

enum class QuestionKind {
  kMessage,    // the skinned message box
  kPassword,   // the password dialog
  kOpenFiles,  // the multi-select open dialog (ChooseFiles)
  kOpenFile,   // the open dialog for one file
  kSaveFile,   // the save dialog
  kFolder,     // the folder browser
};

// What was asked; only the fields of its kind are set.
struct Question {
  QuestionKind kind = QuestionKind::kMessage;
  // Message box: its text, icon (MessageIcon) and button set (MB_OK, ...).
  QString text;
  int icon = 0;
  unsigned buttons = 0;
  // Password dialog: the password is typed twice.
  bool confirm = false;
  // Open and save dialogs: the filter, "Text (*.txt)|*.txt|" form.
  QString filter;
  // Save dialog: the proposed file name and the extension (without its dot)
  // added to a name that has none.
  QString proposedName;
  QString defaultExtension;
};

// What the user answered.
struct Answer {
  // The message box's result (IDOK, IDCANCEL, IDYES, IDNO); IDOK or IDCANCEL
  // for the dialogs.
  int result = IDOK;
  // The password, or the path chosen in an open, save or folder dialog.
  QString text;
  // The files chosen in the multi-select open dialog.
  QStringList paths;
};

// "message box", "password dialog", ...
QString QuestionKindName(QuestionKind kind);
// One line naming the question and what it proposed, for test reports.
QString DescribeQuestion(const Question& question);

// While one lives, every question of the toolkit is recorded and answered by
// it instead of the user. Answers are given in the order the questions will
// come; each question takes the next answer. When the script has none left, or
// the next one is for another kind of question (it is used up all the same),
// the question gets the answer of closing its window: IDOK for a message box,
// IDCANCEL for the dialogs.
//
// A strict script also reports those two cases, and any answer left unasked
// when it ends, to the handler it was given: a test helper makes that fail the
// running test (tests/skin/strict_questions.h).
//
// Scripts nest; the newest one answers. Interface thread only.
class QuestionScript {
 public:
  using UnexpectedQuestion = std::function<void(const QString& problem)>;

  // A lenient script.
  QuestionScript();
  // A strict script reporting to onUnexpected.
  explicit QuestionScript(UnexpectedQuestion onUnexpected);
  ~QuestionScript();
  QuestionScript(const QuestionScript&) = delete;
  QuestionScript& operator=(const QuestionScript&) = delete;

  // Appends the answer to the next question of the kind.
  QuestionScript& Message(int result);
  QuestionScript& Password(const QString& password);
  QuestionScript& OpenFiles(const QStringList& paths);
  QuestionScript& OpenFile(const QString& path);
  QuestionScript& SaveFile(const QString& path);
  QuestionScript& Folder(const QString& path);
  // The user closes the window with Cancel (IDCANCEL; for a message box the
  // Cancel button).
  QuestionScript& Cancel(QuestionKind kind);

  // Every question asked while the script was the newest, in order.
  const std::vector<Question>& asked() const { return asked_; }
  // Answers not used yet.
  size_t pending() const { return answers_.size(); }
  bool strict() const { return static_cast<bool>(onUnexpected_); }

  // Records the question and gives its answer (AnswerFromScript calls it).
  Answer Take(const Question& question);

 private:
  struct Scripted {
    QuestionKind kind;
    Answer answer;
  };

  QuestionScript& Append(QuestionKind kind, Answer answer);
  void Report(const QString& problem) const;

  UnexpectedQuestion onUnexpected_;
  std::deque<Scripted> answers_;
  std::vector<Question> asked_;
  QuestionScript* previous_;
};

// The newest live script's answer to the question, which it records; none
// when no script lives, and the caller then asks the user. Every window that
// asks the user something calls it first.
std::optional<Answer> AnswerFromScript(const Question& question);

}  // namespace nv
