// Imaging: pictures held in memory decoded into cairo surfaces, over gdk-pixbuf.
#pragma once

#include <cairo.h>

#include <cstddef>

// Decodes a still picture in any format gdk-pixbuf reads (recognised by the bytes themselves,
// whatever they claim to be) into a new premultiplied ARGB32 surface of the picture's size, which
// the caller owns. nullptr when the bytes are no picture the decoder can read whole.
cairo_surface_t* DecodePicture(const unsigned char* data, size_t size);
