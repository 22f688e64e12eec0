// A small branding library that supplies two pictures: the folder icon as SVG
// (a plain red square) and the sort-up bitmap as PNG bytes written by the test.
#include "platform/BrandingApi.h"

#include <cstring>

namespace {
const char kRedSquare[] = "<?xml version=\"1.0\"?>"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
                          "<rect width=\"20\" height=\"20\" fill=\"#ff0000\"/></svg>";
unsigned char g_png[4096];
int g_pngSize = 0;
} // namespace

extern "C" {

__attribute__((visibility("default"))) const unsigned char* kp_branding_picture(int kind, int id, int* size)
{
    if (kind == 0 && id == 1059) {
        *size = static_cast<int>(std::strlen(kRedSquare));
        return reinterpret_cast<const unsigned char*>(kRedSquare);
    }
    if (kind == 1 && id == 165 && g_pngSize > 0) {
        *size = g_pngSize;
        return g_png;
    }
    return nullptr;
}

// Lets the test hand over the PNG bytes to return for bitmap 165.
__attribute__((visibility("default"))) void kp_test_set_png(const unsigned char* data, int size)
{
    if (size > 0 && size <= static_cast<int>(sizeof g_png)) {
        std::memcpy(g_png, data, static_cast<std::size_t>(size));
        g_pngSize = size;
    }
}
}
