/*
 * Plugs the manager's shred list into the shared file list page: Items, AddItems, RemoveItems and
 * BeforeFill forward to the manager's shred calls, so the base's list and buttons drive them.
 * OnInitDialog fills the method box from kOfferedMethods, keeping each method's value as item
 * data, and widens the method row to suit the current font. Shred reads the selection, shows the
 * storage notice at most once per process, asks, runs the progress dialog modally with the chosen
 * method, then refills the list, which BeforeFill first prunes.
 */
#include "app/shredder_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <algorithm>

#include "core/messages.h"
#include "runner/file_processor_dlg.h"
#include "shred/storage_notice.h"
#include "skin/message_box.h"
#include "skin/skin_images.h"

namespace nv {

CShredderDlg::CShredderDlg(CCoreManager& manager, QWidget* parent)
    : CFileListPage(manager, kShredderPageTemplate, ProcessPageStates().shredder, parent) {}

QComboBox* CShredderDlg::MethodBox() const { return Item<QComboBox>(shredder_page::kMethodCombo); }

bool CShredderDlg::OnInitDialog() {
  InitFileList(skin_image::kShredderBackground);
  FillMethodBox();
  FitMethodRow();
  const struct {
    int id;
    const char* tip;
  } tips[] = {
      {shredder_page::kAddFilesButton, "Add files to shred."},
      {shredder_page::kAddFolderButton, "Add a folder to shred."},
      {shredder_page::kRemoveButton, "Remove selected items."},
      {shredder_page::kShredButton, "Shred selected items."},
  };
  for (const auto& [id, tip] : tips) {
    if (QWidget* button = GetDlgItem(id)) button->setToolTip(QString::fromUtf8(tip));
  }
  return true;
}

void CShredderDlg::FillMethodBox() {
  QComboBox* box = MethodBox();
  if (!box) return;
  box->clear();
  for (ShredMethod method : kOfferedMethods) {
    // The enum value stored as item data is what Shred reads back, so the displayed text plays no
    // part in the choice.
    box->addItem(QString::fromStdString(GetShredMethodText(method)), static_cast<uint32_t>(method));
  }
  box->setCurrentIndex(0);
}

void CShredderDlg::FitMethodRow() {
  // The template lays the row out for the usual desktop font. The label
  // keeps its whole text with any font, pushing the box right; the box grows
  // towards the Shred button until the longest method fits.
  QComboBox* box = MethodBox();
  QWidget* shred = GetDlgItem(shredder_page::kShredButton);
  if (!box || !shred) return;
  const QRect boxRect = box->geometry();
  QLabel* label = nullptr;
  for (QLabel* candidate : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    const QRect rect = candidate->geometry();
    // A label is a direct child lying wholly left of the box and overlapping its rows; if several
    // match, the last one found wins.
    if (rect.right() < boxRect.left() && rect.bottom() >= boxRect.top() && rect.top() <= boxRect.bottom()) {
      label = candidate;
    }
  }
  if (!label) return;
  // Example: label right edge 99 and box left 110 give a gap of 10.
  const int gap = boxRect.left() - (label->geometry().right() + 1);
  label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
  const int left = label->geometry().right() + 1 + gap;
  // Keeps twice the original gap free before the Shred button.
  const int limit = shred->geometry().left() - 2 * gap;
  const int wanted = std::max(left + box->sizeHint().width(), boxRect.right() + 1);
  // Example: the label widened to right 149 gives left 160; a 200-wide hint wants 360; Shred at
  // 300 gives limit 280, so the box spans 160 to 280. If the limit fell below left, the box would
  // keep a width of 1.
  const int right = std::max(std::min(wanted, limit), left + 1);
  box->setGeometry(left, boxRect.top(), right - left, boxRect.height());
}

void CShredderDlg::OnCommand(int id) {
  if (id == shredder_page::kShredButton) {
    Shred();
    return;
  }
  CFileListPage::OnCommand(id);
}

void CShredderDlg::AddItems(const std::vector<std::string>& paths, std::vector<uint32_t>* added,
                            std::vector<std::string>* overlapping, std::vector<std::string>* refused) {
  manager().AddShredItems(paths, added, overlapping, refused);
}

void CShredderDlg::RemoveItems(const std::vector<uint32_t>& ids) { manager().RemoveShredItems(ids); }

void CShredderDlg::BeforeFill() { manager().PruneShredItems(); }

void CShredderDlg::ShowStorageNotice(const std::vector<uint32_t>& ids) {
  // A reference into the process's page states, so the flag outlives this page.
  bool& shown = ProcessPageStates().shredStorageNoticeShown;
  if (shown) return;
  const std::string notice = ShredStorageNotice(manager(), ids);
  // With nothing to warn about, the flag stays unset, so a later selection can still show the
  // notice.
  if (notice.empty()) return;
  ShowMessage(QString::fromStdString(notice), MI_WARNING, MB_OK);
  shown = true;
}

void CShredderDlg::Shred() {
  const std::vector<uint32_t> selected = SelectedIds();
  if (selected.empty()) {
    ShowMessage(QString::fromUtf8(msg::kSelectItems), MI_TIP, MB_OK);
    return;
  }
  ShowStorageNotice(selected);
  // The notice comes before the question; any answer but Yes cancels.
  if (ShowMessage(QString::fromUtf8(msg::kShredQuestion), MI_ASK, MB_YESNO) != IDYES) return;
  QComboBox* box = MethodBox();
  // Without a box the first offered method, Gutmann, is used.
  const auto method = static_cast<ShredMethod>(box ? box->currentData().toUInt() : SHRED_GUTMANN);
  CFileProcessorDlg progress(manager(), selected, method, this);
  progress.DoModal();
  // BeforeFill first drops the items whose paths are now gone.
  FillList();
}

}  // namespace nv
