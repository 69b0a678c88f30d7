/*
 * Keeps one process-wide PageStates, a sort toggle, icons by kind, the description font and
 * colour, and drag-and-drop of local paths. A DropFilter on the list's viewport answers every drag
 * event itself and hands the trimmed paths of an all-local drag to the page's callback.
 */
#include "app/page_support.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFontDatabase>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPalette>
#include <QUrl>

#include "skin/zy_list.h"
#include "skin/zy_static.h"

namespace nv {
namespace {

constexpr int kDescriptionPixels = 12;
constexpr QRgb kDescriptionColour = 0x333333;

// The local paths a drag carries, or none when it carries anything else.
QStringList LocalPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    // One non-local URL refuses the whole drag, not just that entry.
    if (!url.isLocalFile()) return {};
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    paths << path;
  }
  return paths;
}

class DropFilter : public QObject {
 public:
  DropFilter(QObject* parent, std::function<void(const QStringList&)> onDrop)
      : QObject(parent), onDrop_(std::move(onDrop)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (LocalPaths(drag->mimeData()).isEmpty()) {
          drag->ignore();
        } else {
          drag->setDropAction(Qt::CopyAction);
          drag->accept();
        }
        // Returning true keeps the list's own drag handling from seeing the event; a copy action
        // leaves the dragged files with their source.
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList paths = LocalPaths(drop->mimeData());
        if (paths.isEmpty()) {
          drop->ignore();
          return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        onDrop_(paths);
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  std::function<void(const QStringList&)> onDrop_;
};

}  // namespace

PageStates& ProcessPageStates() {
  // Built on first use and shared by every page until the process ends.
  static PageStates states;
  return states;
}

void ResetPageStates() { ProcessPageStates() = PageStates{}; }

void ApplySortRequest(ListSortState& state, int column) {
  state.column = column;
  // The direction flips even when the column changes: {0, ascending} asked for column 1 gives {1,
  // descending}.
  state.ascending = !state.ascending;
}

QIcon ItemIcon(const QString& path, bool isFolder) {
  static const QFileIconProvider provider;
  if (isFolder) return provider.icon(QAbstractFileIconProvider::Folder);
  static const QMimeDatabase types;
  // Only the extension counts; the theme's specific icon is tried, then its generic one, then the
  // provider's plain file icon.
  const QMimeType type = types.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  return icon.isNull() ? provider.icon(QAbstractFileIconProvider::File) : icon;
}

QFont TahomaFont(int pixelSize) {
  QFont font;
  // Families are tried in order, so the general system font serves where Tahoma is absent.
  font.setFamilies({QStringLiteral("Tahoma"), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  return font;
}

void StyleDescription(CZyStringStatic* description) {
  if (!description) return;
  description->setFont(TahomaFont(kDescriptionPixels));
  // The widget's palette is copied and changed, keeping its other roles.
  QPalette colours = description->palette();
  colours.setColor(QPalette::WindowText, QColor::fromRgb(kDescriptionColour));
  description->setPalette(colours);
}

QObject* AcceptDroppedPaths(CZyListCtrl* list, std::function<void(const QStringList&)> onDrop) {
  list->setAcceptDrops(true);
  // Item views get drag events on their viewport, so the filter watches it and both it and the
  // list accept drops.
  list->viewport()->setAcceptDrops(true);
  auto* filter = new DropFilter(list, std::move(onDrop));
  list->viewport()->installEventFilter(filter);
  return filter;
}

std::vector<std::string> ToPaths(const QStringList& paths) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(paths.size()));
  for (const QString& path : paths) out.push_back(path.toStdString());
  return out;
}

}  // namespace nv
