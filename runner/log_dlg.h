// The operation log window: the files an operation failed on, two rows each,
// which the user can save as a text file, clear or close.
//
// There is at most one log window in the process. It is created hidden on
// first need (GetLogWindow), shown by the progress dialog when failures
// arrive, and keeps collecting the failures of later operations until it is
// closed. Interface thread only.
#pragma once

#include <QIcon>
#include <QString>

#include "skin/zy_dialog.h"

namespace nv {

class CCoreManager;
class CZyListCtrl;
class Env;

class CLogDlg : public CZyDialogEx {
  Q_OBJECT

 public:
  // env: where saved logs are written; it must outlive the window. A modeless
  // top-level window without a parent.
  explicit CLogDlg(Env* env);
  ~CLogDlg() override;

  // Adds one failed file: a path row with the error icon, whose tooltip says
  // why it failed when reason is given, then a row with text. The total shows
  // the number of failed files.
  void AddEntry(const QString& path, const QString& text, const QString& reason = QString());

 protected:
  bool OnInitDialog() override;
  // Save (1044) and Clear (1045), besides the base's commands.
  void OnCommand(int id) override;
  // The caption close button and Enter only hide the window: it stays the
  // process's log window, rows and all.
  void OnOK() override;
  // The Close button and Escape: the window stops being the process's log
  // window and is destroyed; the next failure makes a fresh one.
  void OnCancel() override;
  void PostNcDestroy() override;

 private:
  CZyListCtrl* List() const;
  void SetTotal(int total);
  // Nothing for an empty list; else asks for a file name (proposing one made
  // from the local time) and writes every row to it as a line ending in CR LF,
  // in UTF-8, through a temporary file that takes the chosen name only once
  // it is complete. Says "Save OK." or "Save failed.".
  void Save();
  void Clear();

  Env* env_;
  QIcon errorIcon_;
};

// The process's log window, created hidden with the manager's Env when there
// is none. Ask again for every batch of entries: the user may have closed the
// window since. The manager must outlive the window (DestroyLogWindow).
CLogDlg* GetLogWindow(CCoreManager& manager);

// Destroys the process's log window, if there is one, and forgets it. The main
// window calls it when it closes.
void DestroyLogWindow();

}  // namespace nv
