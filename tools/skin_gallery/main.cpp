// Saves a picture of every window of the skinned toolkit, drawn with the real
// skin beside the program, into the folder given on the command line:
//
//   QT_QPA_PLATFORM=offscreen build/bin/skin_gallery OUT_FOLDER
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "previews.h"
#include "app/product_dlg.h"
#include "sample_user.h"
#include "core/messages.h"
#include "skin/look.h"
#include "skin/message_box.h"

namespace {

// The offscreen platform cannot shape or raise windows; the pictures apply the
// outline themselves, so its warnings are noise here.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Only messages beginning with this prefix are dropped; every other message, of any type, still
  // reaches stderr.
  if (message.startsWith(QLatin1String("This plugin does not support"))) return;
  std::fprintf(stderr, "%s\n", qPrintable(message));
  // A fatal message must still end the program, because the handler returns normally otherwise.
  if (type == QtFatalMsg) std::abort();
}

// Writes folder/name.png and prints the path on stdout. A null picture counts as a failure just
// like a failed write, so a preview that could not be drawn still makes the run fail.
bool Save(const QImage& picture, const QString& folder, const char* name) {
  const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
  if (picture.isNull() || !picture.save(path, "PNG")) {
    std::fprintf(stderr, "skin_gallery: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Pictures need no screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Installed before the application is built, so warnings emitted while the platform plugin
  // starts also pass through the filter.
  qInstallMessageHandler(QuietMessages);
  // QApplication takes argc by reference and strips Qt's own options from argv, so the count check
  // below sees only the program's arguments.
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: skin_gallery OUT_FOLDER\n");
    // Wrong usage exits with 2, kept apart from 1, which marks failures preparing or writing
    // pictures.
    return 2;
  }
  // The skin is applied before any picture is drawn, so every picture below uses it.
  nv::ApplySkinLook(application);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // mkpath also succeeds when the folder already exists, so a second run overwrites the earlier
  // pictures.
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "skin_gallery: cannot create %s\n", argv[1]);
    return 1;
  }

  using namespace gallery;
  // Each Save is combined with &= instead of stopping at the first failure, so every picture is
  // still attempted and ok ends false if any one failed.
  bool ok = true;
  ok &= Save(ControlsSheet(), folder, "controls");
  ok &= Save(MessageBoxPicture(QStringLiteral("Save OK."), nv::MI_OK, nv::MB_OK), folder, "message_ok");
  ok &= Save(MessageBoxPicture(QStringLiteral("Save failed."), nv::MI_ERROR, nv::MB_OK), folder, "message_error");
  ok &= Save(MessageBoxPicture(QStringLiteral("Cannot add folders under system path or Norvane path."),
                               nv::MI_WARNING, nv::MB_OK), folder, "message_warning");
  ok &= Save(MessageBoxPicture(QStringLiteral("Please select items."), nv::MI_TIP, nv::MB_OK), folder, "message_tip");
  ok &= Save(MessageBoxPicture(QStringLiteral("Are you sure to abort current opertion?"), nv::MI_ASK,
                               nv::MB_YESNO), folder, "message_yesno");
  ok &= Save(MessageBoxPicture(QStringLiteral("Do you want to decrypt encrypted items?"), nv::MI_ASK,
                               nv::MB_YESNOCANCEL), folder, "message_yesnocancel");
  ok &= Save(MessageBoxPicture(QStringLiteral("Replace the existing image file?"), nv::MI_WARNING,
                               nv::MB_OKCANCEL), folder, "message_okcancel");
  // The icon is given as a bare number here rather than one of the named icon constants.
  ok &= Save(MessageBoxPicture(QStringLiteral("Icon value 7 shows the OK icon."), 7, nv::MB_OK), folder,
             "message_icon7");
  ok &= Save(MessageBoxPicture(QString::fromUtf8(nv::msg::kPasswordTooLong), nv::MI_ERROR, nv::MB_OK),
             folder, "message_password_too_long");
  // The longest storage notice a usual machine gives: two findings.
  const std::string findings = std::string(nv::msg::kStorageSolidState) + " and " +
                               QString::asprintf(nv::msg::kStorageNamed, nv::msg::kStorageCopyOnWrite, "btrfs")
                                   .toStdString();
  // The two findings are joined with " and " and inserted into the notice's %s, giving the longest
  // notice text to lay out.
  ok &= Save(MessageBoxPicture(QString::asprintf(nv::msg::kShredStorageNotice, findings.c_str()), nv::MI_WARNING,
                               nv::MB_OK),
             folder, "message_storage_notice");
  SampleUser user;
  // Incomplete sample data stops the run with exit code 1 before any page picture is drawn; the
  // message pictures already written stay in the folder.
  if (!user.problem().empty()) {
    std::fprintf(stderr, "skin_gallery: the sample data is incomplete: %s\n", user.problem().c_str());
    return 1;
  }
  ok &= Save(BackupPagePicture(user), folder, "page_backup");
  ok &= Save(ShredderPagePicture(user), folder, "page_shredder");
  ok &= Save(EncryptorPagePicture(user), folder, "page_encryptor");
  // The boolean selects one of two locker page variants, and each variant is saved under its own
  // name.
  ok &= Save(LockerPagePicture(user, false), folder, "page_locker");
  ok &= Save(LockerPagePicture(user, true), folder, "page_locker_volumes");
  // The boolean selects one of two password dialog variants, saved as password and
  // password_single.
  ok &= Save(PasswordPicture(true), folder, "password");
  ok &= Save(PasswordPicture(false), folder, "password_single");
  ok &= Save(ProgressPicture(), folder, "progress");
  ok &= Save(LogPicture(), folder, "log");
  ok &= Save(AboutPicture(), folder, "about");
  ok &= Save(MainWindowPicture(user, nv::kBackupPage), folder, "main_backup");
  ok &= Save(MainWindowPicture(user, nv::kEncryptorPage), folder, "main_encryptor");
  ok &= Save(MainWindowPicture(user, nv::kShredderPage), folder, "main_shredder");
  ok &= Save(MainWindowPicture(user, nv::kLockerPage), folder, "main_locker");
  // Returns 0 only when every Save call succeeded.
  return ok ? 0 : 1;
}
