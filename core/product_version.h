// The product's version, shown by both front ends (the windowed program's
// version line and `norvane-cli --version`).
#pragma once

namespace nv {

// "MAJOR.MINOR.PATCH", the version the build was configured with.
const char* ProductVersion();

}  // namespace nv
