// The look of the standard Qt controls (lists, combo boxes, progress bars,
// group boxes) that sit beside the skinned ones.
#pragma once

#include <QFont>

class QApplication;

namespace nv {

// The font of every window's text: the first installed of a list of sans
// fonts, 12 pixels high. Templates are laid out so their texts fit it.
QFont SkinFont();

// Sets the widget style, colours and font that match the skin images. The
// windowed program calls it once after creating its application object.
void ApplySkinLook(QApplication& application);

}  // namespace nv
