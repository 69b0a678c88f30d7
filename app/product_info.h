// What the windows say about the product: its version and its addresses on
// the web, kept here so every window shows the same.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace nv {

// "Ver. " followed by the project's version, as the main window and the About
// box show it.
QString VersionText();

// The user's guide on the web (the About box's first link and the main
// window's Help button).
QUrl GuidePageUrl();
// The product's web site: its home page, and the domain shown for it.
QUrl WebSiteUrl();
QString WebSiteDomain();

// Opens an address in the user's browser; false when it could not be handed
// to one. Windows take an opener so tests can see what would be opened.
using LinkOpener = std::function<bool(const QUrl&)>;
// The default opener: the desktop's browser (QDesktopServices).
bool OpenInBrowser(const QUrl& url);

}  // namespace nv
