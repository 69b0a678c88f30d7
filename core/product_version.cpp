/*
 * Returns the version text the build defines as NV_PRODUCT_VERSION.
 */
#include "core/product_version.h"

namespace nv {

const char* ProductVersion() { return NV_PRODUCT_VERSION; }

}  // namespace nv
