// The About box: the version, what the product does, who makes it, and links
// to the user's guide and the web site.
#pragma once

#include <QFont>

#include "app/product_info.h"
#include "skin/zy_dialog.h"

namespace nv {

class CAboutDlg : public CZyDialogEx {
  Q_OBJECT

 public:
  // opener: how the links are opened (the browser unless a test gives its own).
  // The box shows the version (14 pixels), the description and the credit
  // line (12 pixels) in black, in TahomaFont (page_support.h).
  explicit CAboutDlg(LinkOpener opener = OpenInBrowser, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;

 private:
  void SetLink(int id, const QString& shown, const QUrl& target);

  LinkOpener opener_;
};

}  // namespace nv
