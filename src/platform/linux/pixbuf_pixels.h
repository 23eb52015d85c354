#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "platform/rgba_image.h"

// What the program's readers of pictures through gdk-pixbuf share.
namespace vantrel {

// The most a decoded picture may take, the bound of the clipboard and the library.
inline constexpr std::uint64_t max_decoded_bytes = std::uint64_t{512} << 20;

struct UnrefObject {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using LoaderHandle = std::unique_ptr<GdkPixbufLoader, UnrefObject>;

// The error's message, freeing it, or `otherwise` when there is none.
std::string take_message(GError* error, const char* otherwise);

// The pixels of an 8-bit RGB pixbuf as rows of RGBA without padding; a pixbuf
// without alpha comes out opaque.
std::expected<RgbaImage, std::string> rgba_image_of(GdkPixbuf* pixbuf);

}  // namespace vantrel
