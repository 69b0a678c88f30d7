// norvane: the windowed program. It lives in the tray; the main window opens
// at start-up and from the tray icon.
#include <QApplication>

#include "app/product_app.h"
#include "platform/env.h"
#include "platform/known_folders.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Norvane"));
  QApplication::setDesktopFileName(QStringLiteral("norvane"));
  // Closing the main window leaves the program in the tray.
  QApplication::setQuitOnLastWindowClosed(false);

  nv::CProductApp product(nv::Env::Default(), nv::GetSpecialFolders());
  // A second instance ends at once, showing nothing.
  if (!product.InitInstance()) return 0;
  return application.exec();
}
