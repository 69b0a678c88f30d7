/*
 * Holds the product's version text and web addresses as constants and returns them as Qt types;
 * OpenInBrowser hands a URL to QDesktopServices and reports whether that worked.
 */
#include "app/product_info.h"

#include <QDesktopServices>

#include "core/product_version.h"

namespace nv {
namespace {

// Documentation addresses until the project has a domain of its own.
constexpr char kWebSiteDomain[] = "norvane.example.org";
constexpr char kWebSiteHome[] = "https://norvane.example.org/";
constexpr char kGuidePage[] = "https://norvane.example.org/guide/";

}  // namespace

// The version bytes are read as Latin-1.
QString VersionText() { return QStringLiteral("Ver. ") + QString::fromLatin1(ProductVersion()); }

QUrl GuidePageUrl() { return QUrl(QString::fromLatin1(kGuidePage)); }

QUrl WebSiteUrl() { return QUrl(QString::fromLatin1(kWebSiteHome)); }

QString WebSiteDomain() { return QString::fromLatin1(kWebSiteDomain); }

bool OpenInBrowser(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace nv
