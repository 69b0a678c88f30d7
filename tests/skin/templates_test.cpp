#include <gtest/gtest.h>

#include <QFontMetrics>
#include <set>

#include "skin/look.h"
#include "skin/resources.h"

namespace nv {
namespace {

TEST(DialogUnits, ConvertLikeTheStandardDialogFont) {
  const struct {
    int x, y, cx, cy;
    QRect pixels;
  } cases[] = {
      {0, 0, 498, 307, QRect(0, 0, 747, 499)},   // main window
      {0, 0, 204, 109, QRect(0, 0, 306, 177)},   // message box
      {0, 0, 320, 196, QRect(0, 0, 480, 319)},   // log window
      {0, 0, 316, 183, QRect(0, 0, 474, 297)},   // About box
      {127, 49, 365, 241, QRect(191, 80, 547, 391)},  // page area marker, edge by edge
      {25, 90, 50, 14, QRect(38, 146, 75, 23)},  // message box left button
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DialogUnitsToPixels(c.x, c.y, c.cx, c.cy), c.pixels) << c.cx << "x" << c.cy;
  }
}

const int kBuiltInTemplates[] = {kMainWindowTemplate,    kBackupPageTemplate, kShredderPageTemplate,
                                 kEncryptorPageTemplate, kPasswordTemplate,   kLockerPageTemplate,
                                 kProgressTemplate,      kMessageBoxTemplate, kLogTemplate,
                                 kAboutTemplate};

// Every control of every template has its own id and lies inside its dialog.
TEST(DialogTemplates, ControlsHaveUniqueIdsAndFitTheirDialogs) {
  for (int id : kBuiltInTemplates) {
    const DialogTemplate* dialog = FindDialogTemplate(id);
    ASSERT_NE(dialog, nullptr) << id;
    std::set<int> seen;
    for (const ControlTemplate& control : dialog->controls) {
      if (control.id != kStaticId) {
        EXPECT_TRUE(seen.insert(control.id).second) << "template " << id << " id " << control.id;
      }
      EXPECT_GE(control.x, 0) << id << "/" << control.id;
      EXPECT_GE(control.y, 0) << id << "/" << control.id;
      EXPECT_LE(control.x + control.cx, dialog->cx) << id << "/" << control.id;
      EXPECT_LE(control.y + control.cy, dialog->cy) << id << "/" << control.id;
    }
  }
}

// Labels keep their texts whole in the skin's font: every single-line text of
// a template, and the widest values the progress dialog shows.
TEST(DialogTemplates, TextsFitTheirControlsInTheSkinFont) {
  const QFontMetrics metrics(SkinFont());
  const auto widthOf = [](const ControlTemplate& control) {
    return DialogUnitsToPixels(control.x, control.y, control.cx, control.cy).width();
  };
  for (int id : kBuiltInTemplates) {
    for (const ControlTemplate& control : FindDialogTemplate(id)->controls) {
      const bool label =
          control.kind == ControlKind::kStatic || control.kind == ControlKind::kStringStatic;
      if (!label || (control.style & kWordWrap)) continue;
      for (const QString& line : QString::fromUtf8(control.text).split(QLatin1Char('\n'))) {
        EXPECT_LE(metrics.horizontalAdvance(line), widthOf(control))
            << "template " << id << ": \"" << line.toStdString() << "\"";
      }
    }
  }
  const DialogTemplate& progress = *FindDialogTemplate(kProgressTemplate);
  const std::pair<int, const char*> values[] = {{progress_dialog::kElapsed, "99:59:59"},
                                                {progress_dialog::kRemaining, "99:59:59"},
                                                {progress_dialog::kPercent, "100.0%"}};
  for (const auto& [control, widest] : values) {
    EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf8(widest)),
              widthOf(*FindControl(progress, control)))
        << control;
  }
}

TEST(DialogTemplates, RegisteredTemplateReplacesOneWithTheSameId) {
  RegisterDialogTemplate({9990, 10, 10, 0, {{1, ControlKind::kStatic, "a", 0, 0, 5, 5, 0}}});
  const DialogTemplate* first = FindDialogTemplate(9990);
  RegisterDialogTemplate({9990, 20, 20, 0, {}});
  EXPECT_EQ(FindDialogTemplate(9990), first);
  EXPECT_EQ(first->cx, 20);
  EXPECT_EQ(FindDialogTemplate(9991), nullptr);
}

// The icon is compiled into the static library; it must survive linking.
TEST(ApplicationIcon, IsBuiltIntoTheLibrary) {
  const QIcon icon = ApplicationIcon();
  EXPECT_FALSE(icon.pixmap(32, 32).isNull());
  EXPECT_FALSE(icon.pixmap(256, 256).isNull());
}

TEST(StringTable, HoldsOnlyTheToolkitTexts) {
  EXPECT_EQ(LoadStringResource(toolkit_string::kOk), "OK");
  EXPECT_EQ(LoadStringResource(toolkit_string::kProductName), "Norvane");
  // The application's texts (the main window's title, the password messages)
  // belong to its windows.
  for (int id : {1, 175, 206}) EXPECT_TRUE(LoadStringResource(id).isEmpty()) << id;
}

}  // namespace
}  // namespace nv
