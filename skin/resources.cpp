#include "skin/resources.h"

#include <map>

namespace nv {
namespace {

// MulDiv's rounding: to the nearest integer, halves away from zero.
int MulDivRound(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

}  // namespace

int DialogUnitsToPixelsX(int x) { return MulDivRound(x, 6, 4); }
int DialogUnitsToPixelsY(int y) { return MulDivRound(y, 13, 8); }

QRect DialogUnitsToPixels(int x, int y, int cx, int cy) {
  const int left = DialogUnitsToPixelsX(x);
  const int top = DialogUnitsToPixelsY(y);
  const int right = DialogUnitsToPixelsX(x + cx);
  const int bottom = DialogUnitsToPixelsY(y + cy);
  return QRect(left, top, right - left, bottom - top);
}

QString LoadStringResource(int id) {
  // The application's windows keep their own texts; the engine's message
  // table holds what they share with the command-line tool.
  static const std::map<int, const char*> kStrings = {
      {toolkit_string::kOk, "OK"},
      {toolkit_string::kCancel, "Cancel"},
      {toolkit_string::kYes, "Yes"},
      {toolkit_string::kNo, "No"},
      {toolkit_string::kProductName, "Norvane"},
  };
  auto it = kStrings.find(id);
  return it == kStrings.end() ? QString() : QString::fromUtf8(it->second);
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/norvane/app_icon_%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace nv
