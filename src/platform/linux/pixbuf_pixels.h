#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <expected>
#include <string>

#include "platform/rgba_image.h"

namespace vantrel {

// The pixels of an 8-bit RGB pixbuf as rows of RGBA without padding; a pixbuf
// without alpha comes out opaque.
std::expected<RgbaImage, std::string> rgba_image_of(GdkPixbuf* pixbuf);

}  // namespace vantrel
