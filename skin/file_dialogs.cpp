/*
 * Wraps Qt's QFileDialog for the four choices the windows make. Each function first builds a
 * Question and offers it to AnswerFromScript. A scripted answer decides the result without any
 * window; only when no script is running is a modal dialog shown on Owner(parent). Filters in the
 * '|'-separated form are turned into Qt name filters, and save paths get the default extension by
 * the same rule on both routes.
 */
#include "skin/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>

#include "skin/questions.h"

namespace nv {
namespace {

// With no parent and no active window, this gives null and the dialog has no owner.
QWidget* Owner(QWidget* parent) { return parent ? parent : QApplication::activeWindow(); }

// "Text (*.txt)|*.txt|" gives {"Text (*.txt)"}: Qt reads the patterns from the
// parentheses that end a name filter, so a description without them gets them.
QStringList QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList nameFilters;
  // Parts come as description/pattern pairs. SkipEmptyParts drops the empty piece after the
  // trailing '|', and a last description with no patterns part is ignored because i + 1 must be in
  // range.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    // "*.txt;*.log" becomes "*.txt *.log", the space-separated form Qt reads inside the
    // parentheses.
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString& description = parts[i];
    // "Text" with "*.txt" becomes "Text (*.txt)"; a description already ending in ')' is kept as
    // written.
    nameFilters << (description.endsWith(QLatin1Char(')'))
                        ? description
                        : description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
  }
  return nameFilters;
}

QString WithDefaultExtension(const QString& path, const QString& extension) {
  if (path.isEmpty() || extension.isEmpty()) return path;
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  // Only the last path component is checked: "dir.d/report" gets the extension, "a/report.txt"
  // does not, and a path ending in '/' is returned unchanged.
  if (name.isEmpty() || name.contains(QLatin1Char('.'))) return path;
  return path + QLatin1Char('.') + extension;
}

// Runs the dialog; the chosen paths, or none when cancelled.
std::optional<QStringList> Run(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFiles();
}

}  // namespace

bool ChooseFiles(QStringList* paths, QWidget* parent) {
  Question question;
  question.kind = QuestionKind::kOpenFiles;
  if (std::optional<Answer> answer = AnswerFromScript(question)) {
    // A scripted cancel leaves the output untouched, just as a real cancel does.
    if (answer->result != IDOK) return false;
    *paths << answer->paths;
    return true;
  }
  QFileDialog dialog(Owner(parent));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  const std::optional<QStringList> chosen = Run(dialog);
  if (!chosen) return false;
  *paths << *chosen;
  return true;
}

bool ChooseOpenFile(const QString& filter, QString* path, QWidget* parent) {
  Question question;
  question.kind = QuestionKind::kOpenFile;
  question.filter = filter;
  if (std::optional<Answer> answer = AnswerFromScript(question)) {
    if (answer->result != IDOK) return false;
    *path = answer->text;
    return true;
  }
  QFileDialog dialog(Owner(parent));
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!filter.isEmpty()) dialog.setNameFilters(QtNameFilters(filter));
  const std::optional<QStringList> chosen = Run(dialog);
  // An accepted dialog with an empty selection still counts as no choice.
  if (!chosen || chosen->isEmpty()) return false;
  *path = chosen->first();
  return true;
}

bool ChooseSaveFile(const QString& proposedName, const QString& filter,
                    const QString& defaultExtension, QString* path, QWidget* parent) {
  Question question;
  question.kind = QuestionKind::kSaveFile;
  question.proposedName = proposedName;
  question.filter = filter;
  question.defaultExtension = defaultExtension;
  if (std::optional<Answer> answer = AnswerFromScript(question)) {
    if (answer->result != IDOK) return false;
    *path = WithDefaultExtension(answer->text, defaultExtension);
    return true;
  }
  QFileDialog dialog(Owner(parent));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!filter.isEmpty()) dialog.setNameFilters(QtNameFilters(filter));
  dialog.setDefaultSuffix(defaultExtension);
  dialog.selectFile(proposedName);
  const std::optional<QStringList> chosen = Run(dialog);
  if (!chosen || chosen->isEmpty()) return false;
  // Qt's own dialog adds the extension; applying the rule again also covers a
  // native dialog that does not.
  *path = WithDefaultExtension(chosen->first(), defaultExtension);
  return true;
}

bool ChooseFolder(QString* path, QWidget* parent) {
  Question question;
  question.kind = QuestionKind::kFolder;
  if (std::optional<Answer> answer = AnswerFromScript(question)) {
    if (answer->result != IDOK) return false;
    *path = answer->text;
    return true;
  }
  QFileDialog dialog(Owner(parent));
  dialog.setFileMode(QFileDialog::Directory);
  // Hides files, so the user can browse and pick only folders.
  dialog.setOption(QFileDialog::ShowDirsOnly);
  const std::optional<QStringList> chosen = Run(dialog);
  if (!chosen || chosen->isEmpty()) return false;
  *path = chosen->first();
  return true;
}

}  // namespace nv
