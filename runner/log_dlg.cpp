/*
 * Keeps the process's single log window in a function-local static pointer, making it hidden on
 * demand and dropping the pointer when the window is closed or destroyed. Each failure goes into a
 * one-column list as two rows, so the total shown is half the row count. Save collects every row
 * as text and hands it to WriteWholeFile, which commits a temporary file under the chosen name
 * only once all of it is written.
 */
#include "runner/log_dlg.h"

#include <QPixmap>
#include <QTableWidgetItem>
#include <memory>
#include <string>

#include "core/core_manager.h"
#include "core/messages.h"
#include "core/pending_output.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "skin/file_dialogs.h"
#include "skin/message_box.h"
#include "skin/skin_images.h"
#include "skin/zy_list.h"
#include "skin/zy_static.h"

namespace nv {
namespace {

const char kColumnHeading[] = "Operation Information";
const char kLogExtension[] = "txt";

// A function-local static, so the pointer is null before first use; GetLogWindow, OnCancel, the
// destructor and DestroyLogWindow all read or reset it.
CLogDlg*& LogWindowReference() {
  static CLogDlg* window = nullptr;
  return window;
}

// Clears the reference only when it still names this window, so destroying a window that is no
// longer the current one leaves the current one alone.
void ForgetLogWindow(const CLogDlg* window) {
  if (LogWindowReference() == window) LogWindowReference() = nullptr;
}

// Fills the six local-time fields, year down to second, into the message's format to make the
// proposed file name.
QString ProposedLogName() {
  const CalendarTime now = LocalNow();
  return QString::asprintf(msg::kLogFileName, now.year, now.month, now.day, now.hour, now.minute,
                           now.second);
}

// Writes text to path as a new file that appears under its name only when
// whole; whatever the name held is replaced. False when any step fails, and
// then the name keeps what it held and no temporary file is left.
bool WriteWholeFile(Env* env, const std::string& path, const std::string& text) {
  std::unique_ptr<Dir> folder = env->OpenDir(ParentPath(path), nullptr);
  if (!folder) return false;
  PendingOutput output(*folder, BaseName(path), TempContent::kPlain);
  if (!output.Create(nullptr)) return false;
  size_t written = 0;
  if (!output.file()->Write(text.data(), text.size(), &written) || written != text.size()) return false;
  return output.Commit(kAttrArchive, true, nullptr) == FOE_NONE;
}

}  // namespace

CLogDlg::CLogDlg(Env* env) : CZyDialogEx(kLogTemplate, nullptr), env_(env) {}

CLogDlg::~CLogDlg() { ForgetLogWindow(this); }

CZyListCtrl* CLogDlg::List() const { return Item<CZyListCtrl>(log_window::kList); }

bool CLogDlg::OnInitDialog() {
  InitSkin(skin_image::kLogBackground, true);
  // Converted once and reused for every path row that AddEntry inserts.
  errorIcon_ = QIcon(QPixmap::fromImage(WithWhiteTransparent(LoadSkinBitmap(skin_image::kIconErrorSmall))));
  if (CZyListCtrl* list = List()) {
    // One column, as wide as the list's client area.
    list->InsertColumn(0, QString::fromUtf8(kColumnHeading), list->ClientWidth(), Qt::AlignHCenter);
    list->SetExtendedStyle(CZyListCtrl::kGridLines | CZyListCtrl::kFullRowSelect |
                           CZyListCtrl::kDoubleBuffer);
  }
  SetTotal(0);
  return true;
}

void CLogDlg::AddEntry(const QString& path, const QString& text, const QString& reason) {
  CZyListCtrl* list = List();
  if (!list) return;
  const int pathRow = list->InsertItem(list->GetItemCount(), path, errorIcon_);
  if (QTableWidgetItem* item = list->item(pathRow, 0); item && !reason.isEmpty()) item->setToolTip(reason);
  list->InsertItem(list->GetItemCount(), text);
  // Every entry adds exactly two rows, so six rows show a total of 3.
  SetTotal(list->GetItemCount() / 2);
}

void CLogDlg::SetTotal(int total) {
  if (auto* label = Item<CZyStringStatic>(log_window::kTotal)) label->SetText(QString::number(total));
}

void CLogDlg::OnCommand(int id) {
  switch (id) {
    case log_window::kSaveButton:
      Save();
      break;
    case log_window::kClearButton:
      Clear();
      break;
    default:
      CZyDialogEx::OnCommand(id);
      break;
  }
}

void CLogDlg::OnOK() { hide(); }

void CLogDlg::OnCancel() {
  // The reference is dropped before destruction, so from here on GetLogWindow builds a new window.
  ForgetLogWindow(this);
  DestroyWindow();
}

// deleteLater defers the deletion until control is back in the event loop, so the object is not
// freed while its own handler still runs.
void CLogDlg::PostNcDestroy() { deleteLater(); }

void CLogDlg::Clear() {
  CZyListCtrl* list = List();
  if (!list) return;
  // Redrawing is held off so that removing many rows repaints only once.
  list->SetRedraw(false);
  list->DeleteAllItems();
  SetTotal(0);
  list->SetRedraw(true);
}

void CLogDlg::Save() {
  CZyListCtrl* list = List();
  // An empty list returns before the name is asked for, so no empty file is ever written.
  if (!list || list->GetItemCount() == 0) return;
  QString path;
  if (!ChooseSaveFile(ProposedLogName(), QString::fromUtf8(msg::kLogFilter),
                      QString::fromUtf8(kLogExtension), &path, this)) {
    return;
  }
  std::string text;
  // Rows go out in list order, each path row followed by its text row, from column 0 only;
  // toStdString encodes them as UTF-8.
  for (int row = 0; row < list->GetItemCount(); ++row) {
    text += list->GetItemText(row, 0).toStdString();
    text += "\r\n";
  }
  if (WriteWholeFile(env_, path.toStdString(), text)) {
    ShowMessage(QString::fromUtf8(msg::kSaveOk), MI_OK, MB_OK);
  } else {
    ShowMessage(QString::fromUtf8(msg::kSaveFailed), MI_ERROR, MB_OK);
  }
}

CLogDlg* GetLogWindow(CCoreManager& manager) {
  CLogDlg*& reference = LogWindowReference();
  // An existing window is returned whether it is shown or hidden.
  if (reference) return reference;
  reference = new CLogDlg(manager.env());
  // The template lacks the visible style: the window stays hidden until shown.
  reference->Create();
  return reference;
}

void DestroyLogWindow() {
  CLogDlg* window = LogWindowReference();
  // The reference is cleared before the delete, so the destructor's ForgetLogWindow finds nothing
  // to reset.
  LogWindowReference() = nullptr;
  delete window;
}

}  // namespace nv
