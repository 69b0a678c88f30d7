// The open, save and folder dialogs the windows use. Each asks the running
// question script first (questions.h) and shows Qt's dialog only without one.
//
// Filters take the "Text (*.txt)|*.txt|" form: a description and its patterns
// (several separated by ';'), each followed by '|'; an empty filter shows all
// files. A dialog's owner is the given parent, else the active window.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace nv {

// The multi-select open dialog, without a filter: appends every chosen path to
// paths in the dialog's order. False, leaving paths as they were, when the
// user cancels.
bool ChooseFiles(QStringList* paths, QWidget* parent = nullptr);

// The open dialog for one existing file. False, leaving path as it was, when
// the user cancels.
bool ChooseOpenFile(const QString& filter, QString* path, QWidget* parent = nullptr);

// The save dialog, proposing proposedName; it asks before an existing file is
// replaced. A chosen name without an extension gets "." and defaultExtension.
// False, leaving path as it was, when the user cancels.
bool ChooseSaveFile(const QString& proposedName, const QString& filter,
                    const QString& defaultExtension, QString* path, QWidget* parent = nullptr);

// The folder browser. False, leaving path as it was, when the user cancels.
bool ChooseFolder(QString* path, QWidget* parent = nullptr);

}  // namespace nv
