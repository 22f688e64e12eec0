// A sample branding library: a reseller's edition of the program with its own
// product name, a few texts of its own, its own window icon, and on the About
// page its own company details, support address and logo. Everything it does
// not supply comes from the program itself.
#include "platform/BrandingApi.h"

#include <cstring>
#include <iterator>

namespace {

struct Text {
    int id;
    const char* text;
};

// Strings by their table numbers (UTF-8).
constexpr Text kStrings[] = {
    {128, "Sample Call Manager"}, // product name: title, data folders, log banner
    {105, "About This Edition"},     {107, "Recorded Calls"},
    {1023, "Searching\xe2\x80\xa6"}, {1021, "mailto:help@sample-calls.example"}, // the About page's support link
};

// Texts of the About page (dialog 100) by control number.
constexpr Text kAboutTexts[] = {
    {1005, "www.sample-calls.example"},
    {1007, "www.sample-calls.example"},
    {1008, "help@sample-calls.example"},
    {2002, "Sample Calls Ltd. - Northfield and Southbay"},
    {2003, "Copyright \xc2\xa9 Sample Calls Ltd. All rights reserved."},
    {2005, "Sample Calls Ltd."},
};

const char* find(const Text* table, std::size_t count, int id)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (table[i].id == id)
            return table[i].text;
    }
    return nullptr;
}

// The window icon (icon 128): a green rounded square with a white sound wave.
constexpr char kIcon128[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <rect x="2" y="2" width="60" height="60" rx="14" fill="#1f8a4c"/>
  <path d="M8 32 h8 l4 -12 l6 26 l6 -30 l6 34 l6 -26 l4 8 h8" fill="none" stroke="#ffffff"
        stroke-width="4" stroke-linejoin="round" stroke-linecap="round"/>
</svg>
)svg";

// The maker's logo on the About page (bitmap 179, 153 x 100): the same green
// square and wave, with the reseller's name.
constexpr char kLogo179[] =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="153" height="100" viewBox="0 0 153 100">
  <rect x="46" y="4" width="60" height="60" rx="14" fill="#1f8a4c"/>
  <path d="M52 34 h8 l4 -12 l6 26 l6 -30 l6 34 l6 -26 l4 8 h8" fill="none" stroke="#ffffff"
        stroke-width="4" stroke-linejoin="round" stroke-linecap="round"/>
  <text x="76.5" y="88" text-anchor="middle" font-family="DejaVu Sans, sans-serif" font-size="17"
        font-weight="bold" fill="#1f8a4c">Sample Calls</text>
</svg>
)svg";

const unsigned char* svgBytes(const char* svg, std::size_t length, int* size)
{
    *size = static_cast<int>(length);
    return reinterpret_cast<const unsigned char*>(svg);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const char* kp_branding_string(int id)
{
    return find(kStrings, std::size(kStrings), id);
}

__attribute__((visibility("default"))) const char* kp_branding_dialog_text(int dialog, int control)
{
    // The main window's caption in its template (the title set at run time
    // replaces it, but the template should read right too).
    if (dialog == 104 && control == -1)
        return "Sample Call Manager";
    if (dialog == 100)
        return find(kAboutTexts, std::size(kAboutTexts), control);
    return nullptr;
}

__attribute__((visibility("default"))) const unsigned char* kp_branding_picture(int kind, int id, int* size)
{
    if (kind == 0 && id == 128)
        return svgBytes(kIcon128, std::strlen(kIcon128), size);
    if (kind == 1 && id == 179)
        return svgBytes(kLogo179, std::strlen(kLogo179), size);
    return nullptr;
}

} // extern "C"

// The signatures must stay those of the branding interface.
static_assert(sizeof(KpBrandingStringFn(&kp_branding_string)) > 0);
static_assert(sizeof(KpBrandingDialogTextFn(&kp_branding_dialog_text)) > 0);
static_assert(sizeof(KpBrandingPictureFn(&kp_branding_picture)) > 0);
