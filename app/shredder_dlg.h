// The Shredder page: the shred list, the erase method, and the Shred button
// that destroys the selected items under the progress dialog.
#pragma once

#include <array>

#include "app/file_list_page.h"
#include "core/jobs.h"

class QComboBox;

namespace nv {

class CShredderDlg : public CFileListPage {
  Q_OBJECT

 public:
  // The erase methods the method box offers, in its order; the first is
  // selected when the page opens.
  static constexpr std::array<ShredMethod, 5> kOfferedMethods = {
      SHRED_GUTMANN, SHRED_RANDOM, SHRED_NSA, SHRED_US_MILITARY, SHRED_NATO};

  // manager must outlive the page. Create() builds and fills it.
  explicit CShredderDlg(CCoreManager& manager, QWidget* parent = nullptr);

  QComboBox* MethodBox() const;

 protected:
  bool OnInitDialog() override;
  // Shred, besides the list's buttons.
  void OnCommand(int id) override;
  ItemList& Items() override { return manager().shredItems; }
  void AddItems(const std::vector<std::string>& paths, std::vector<uint32_t>* added,
                std::vector<std::string>* overlapping, std::vector<std::string>* refused) override;
  void RemoveItems(const std::vector<uint32_t>& ids) override;
  // Items whose paths are gone (shredded ones, mostly) leave the list first.
  void BeforeFill() override;

 private:
  void FillMethodBox();
  void FitMethodRow();
  // Says, once per run of the program, that the storage of these items may
  // keep copies of their data that shredding cannot reach, where it may.
  void ShowStorageNotice(const std::vector<uint32_t>& ids);
  // Asks before it shreds the selected items with the chosen method under
  // the progress dialog, then rebuilds the rows.
  void Shred();
};

}  // namespace nv
