/*
 * Builds the About box from its template: once the skin background is set, three labels get their
 * font, black text and content, and two labels become links. Clicks on those links go to the
 * opener given at construction instead of Qt's own link handling. A label or link missing from the
 * template is skipped, and the other items are still set up.
 */
#include "app/about_dlg.h"

#include "app/page_support.h"

#include <QFontDatabase>
#include <QLabel>

#include "skin/skin_images.h"
#include "skin/zy_static.h"

namespace nv {
namespace {

constexpr int kVersionPixels = 14;
constexpr int kTextPixels = 12;

const char kDescriptionText[] =
    "All-in-one Tool to Protect File and Privacy. It can encrypt files, backup files, shred files "
    "and password lock any external drives. This program is free for all users. If you have any "
    "questions, please contact us via this address:";
const char kCreditText[] = "Made by the Norvane project.";

}  // namespace


CAboutDlg::CAboutDlg(LinkOpener opener, QWidget* parent)
    : CZyDialogEx(kAboutTemplate, parent), opener_(std::move(opener)) {}

// Returns true in every case, even when some items are missing from the template.
bool CAboutDlg::OnInitDialog() {
  InitSkin(skin_image::kAboutBackground, true);
  const struct {
    int id;
    QString text;
    int pixels;
  } texts[] = {
      {about_box::kVersion, VersionText(), kVersionPixels},
      {about_box::kDescription, QString::fromUtf8(kDescriptionText), kTextPixels},
      {about_box::kCredit, QString::fromUtf8(kCreditText), kTextPixels},
  };
  for (const auto& [id, text, pixels] : texts) {
    auto* label = Item<CZyStringStatic>(id);
    // A missing label only loses its own text. The loop goes on with the rest.
    if (!label) continue;
    label->setFont(TahomaFont(pixels));
    // The palette is copied, changed and set back, so only WindowText changes and the skin's other
    // colour roles stay as they were.
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(colours);
    label->SetText(text);
    // The template's one-line texts are 8 dialog units high, less than a
    // line at 14 pixels: such a text would lose its lower part.
    const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                         : label->sizeHint().height();
    // The label only ever grows. Its width and top left stay. For example, a wrapped text that
    // needs 30 pixels in a 24-pixel box becomes 30 pixels high, and a box already tall enough is
    // left alone.
    if (needed > label->height()) label->resize(label->width(), needed);
  }
  SetLink(about_box::kGuideLink, GuidePageUrl().toString(), GuidePageUrl());
  SetLink(about_box::kSiteLink, WebSiteDomain(), WebSiteUrl());
  return true;
}

void CAboutDlg::SetLink(int id, const QString& shown, const QUrl& target) {
  auto* link = Item<QLabel>(id);
  if (!link) return;
  // Both parts are HTML-escaped, so a & or < in the shown text or the address cannot break the
  // anchor. linkActivated hands back the fully encoded href, and the slot parses it again into a
  // QUrl.
  link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(target.toString(QUrl::FullyEncoded).toHtmlEscaped(), shown.toHtmlEscaped()));
  link->setToolTip(target.toString());
  // Opened through the opener, so the box stays open and tests see the target.
  link->setOpenExternalLinks(false);
  connect(link, &QLabel::linkActivated, this, [this](const QString& href) {
    // An empty opener makes clicks do nothing.
    if (opener_) opener_(QUrl(href));
  });
}

}  // namespace nv
