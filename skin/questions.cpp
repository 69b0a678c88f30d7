/*
 * Keeps a stack of question scripts through one static pointer. Each QuestionScript makes itself
 * active when constructed and restores the previous one when destroyed, so scripts nest by scope.
 * Dialogs call AnswerFromScript, which hands the question to the active script's Take. Answers are
 * consumed in order and checked against the question's kind. A mismatch, a shortfall or a leftover
 * answer is reported as text to the onUnexpected callback, and the question gets the answer that
 * closing its window would give.
 */
#include "skin/questions.h"

#include <utility>

namespace nv {
namespace {

QuestionScript*& ActiveScript() {
  // A function-local static, so it is null until the first script is constructed.
  static QuestionScript* script = nullptr;
  return script;
}

// What closing the question's window without choosing gives.
Answer ClosedAnswer(QuestionKind kind) {
  Answer answer;
  // A closed message box gives IDOK, matching CZyMessageBox's default result; every other dialog
  // gives a cancel.
  answer.result = kind == QuestionKind::kMessage ? IDOK : IDCANCEL;
  return answer;
}

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

QString QuestionKindName(QuestionKind kind) {
  switch (kind) {
    case QuestionKind::kMessage: return QStringLiteral("message box");
    case QuestionKind::kPassword: return QStringLiteral("password dialog");
    case QuestionKind::kOpenFiles: return QStringLiteral("multi-select open dialog");
    case QuestionKind::kOpenFile: return QStringLiteral("open dialog");
    case QuestionKind::kSaveFile: return QStringLiteral("save dialog");
    case QuestionKind::kFolder: return QStringLiteral("folder dialog");
  }
  // Reached only for a value outside the enumerators, which gets an empty name.
  return QString();
}

QString DescribeQuestion(const Question& question) {
  QString description = QuestionKindName(question.kind);
  switch (question.kind) {
    case QuestionKind::kMessage:
      // For example, message box "Saved" (icon 2, buttons 1).
      description += QStringLiteral(" %1 (icon %2, buttons %3)")
                         .arg(Quoted(question.text))
                         .arg(question.icon)
                         .arg(question.buttons);
      break;
    case QuestionKind::kPassword:
      if (question.confirm) description += QStringLiteral(" (with confirmation)");
      break;
    case QuestionKind::kOpenFiles:
    case QuestionKind::kFolder:
      break;
    case QuestionKind::kOpenFile:
      description += QStringLiteral(" (filter %1)").arg(Quoted(question.filter));
      break;
    case QuestionKind::kSaveFile:
      description += QStringLiteral(" (proposing %1, filter %2, extension %3)")
                         .arg(Quoted(question.proposedName), Quoted(question.filter),
                              Quoted(question.defaultExtension));
      break;
  }
  return description;
}

QuestionScript::QuestionScript() : QuestionScript(UnexpectedQuestion()) {}

QuestionScript::QuestionScript(UnexpectedQuestion onUnexpected)
    : onUnexpected_(std::move(onUnexpected)), previous_(ActiveScript()) {
  ActiveScript() = this;
}

QuestionScript::~QuestionScript() {
  // Scripts must be destroyed in the reverse order of their creation; the outer script is restored
  // before reporting, so any question the callback raises goes to it.
  ActiveScript() = previous_;
  if (answers_.empty()) return;
  QStringList unasked;
  for (const Scripted& scripted : answers_) unasked << QuestionKindName(scripted.kind);
  // For example, two unused answers give "2 scripted answer(s) never asked for: message box, save
  // dialog".
  Report(QStringLiteral("%1 scripted answer(s) never asked for: %2")
             .arg(answers_.size())
             .arg(unasked.join(QStringLiteral(", "))));
}

QuestionScript& QuestionScript::Append(QuestionKind kind, Answer answer) {
  answers_.push_back({kind, std::move(answer)});
  // Returns the script so answers can be chained, as in Message(IDYES).SaveFile(path).
  return *this;
}

QuestionScript& QuestionScript::Message(int result) {
  Answer answer;
  answer.result = result;
  return Append(QuestionKind::kMessage, std::move(answer));
}

QuestionScript& QuestionScript::Password(const QString& password) {
  Answer answer;
  answer.text = password;
  return Append(QuestionKind::kPassword, std::move(answer));
}

QuestionScript& QuestionScript::OpenFiles(const QStringList& paths) {
  Answer answer;
  answer.paths = paths;
  return Append(QuestionKind::kOpenFiles, std::move(answer));
}

QuestionScript& QuestionScript::OpenFile(const QString& path) {
  Answer answer;
  answer.text = path;
  return Append(QuestionKind::kOpenFile, std::move(answer));
}

QuestionScript& QuestionScript::SaveFile(const QString& path) {
  Answer answer;
  answer.text = path;
  return Append(QuestionKind::kSaveFile, std::move(answer));
}

QuestionScript& QuestionScript::Folder(const QString& path) {
  Answer answer;
  answer.text = path;
  return Append(QuestionKind::kFolder, std::move(answer));
}

QuestionScript& QuestionScript::Cancel(QuestionKind kind) {
  Answer answer;
  answer.result = IDCANCEL;
  return Append(kind, std::move(answer));
}

Answer QuestionScript::Take(const Question& question) {
  // Every question is recorded, whether or not it gets a scripted answer.
  asked_.push_back(question);
  if (answers_.empty()) {
    Report(QStringLiteral("unexpected %1: the script has no answer left")
               .arg(DescribeQuestion(question)));
    return ClosedAnswer(question.kind);
  }
  Scripted next = std::move(answers_.front());
  answers_.pop_front();
  // A mismatched answer is consumed anyway, so later questions are matched against the answers
  // after it.
  if (next.kind != question.kind) {
    Report(QStringLiteral("unexpected %1: the script's next answer is for a %2")
               .arg(DescribeQuestion(question), QuestionKindName(next.kind)));
    return ClosedAnswer(question.kind);
  }
  return next.answer;
}

void QuestionScript::Report(const QString& problem) const {
  // With the default constructor's empty callback, problems are dropped silently.
  if (onUnexpected_) onUnexpected_(problem);
}

std::optional<Answer> AnswerFromScript(const Question& question) {
  QuestionScript* script = ActiveScript();
  // No script is running, so the caller shows its real dialog.
  if (!script) return std::nullopt;
  return script->Take(question);
}

}  // namespace nv
