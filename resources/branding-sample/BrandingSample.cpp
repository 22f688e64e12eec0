// A sample branding library: a reseller's edition of the program with its own
// product name, a few texts of its own and its own window icon. Everything it
// does not supply comes from the program itself.
#include "platform/BrandingApi.h"

#include <cstring>

namespace {

struct Text {
    int id;
    const char* text;
};

// Strings by their table numbers (UTF-8).
constexpr Text kStrings[] = {
    {128, "Sample Call Manager"}, // product name: title, data folders, log banner
    {105, "About This Edition"},
    {107, "Recorded Calls"},
    {1023, "Searching\xe2\x80\xa6"},
};

// The window icon (icon 128): a green rounded square with a white sound wave.
constexpr char kIcon128[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <rect x="2" y="2" width="60" height="60" rx="14" fill="#1f8a4c"/>
  <path d="M8 32 h8 l4 -12 l6 26 l6 -30 l6 34 l6 -26 l4 8 h8" fill="none" stroke="#ffffff"
        stroke-width="4" stroke-linejoin="round" stroke-linecap="round"/>
</svg>
)svg";

} // namespace

extern "C" {

__attribute__((visibility("default"))) const char* kp_branding_string(int id)
{
    for (const Text& entry : kStrings) {
        if (entry.id == id)
            return entry.text;
    }
    return nullptr;
}

__attribute__((visibility("default"))) const char* kp_branding_dialog_text(int dialog, int control)
{
    // The main window's caption in its template (the title set at run time
    // replaces it, but the template should read right too).
    if (dialog == 104 && control == -1)
        return "Sample Call Manager";
    return nullptr;
}

__attribute__((visibility("default"))) const unsigned char* kp_branding_picture(int kind, int id, int* size)
{
    if (kind == 0 && id == 128) {
        *size = static_cast<int>(std::strlen(kIcon128));
        return reinterpret_cast<const unsigned char*>(kIcon128);
    }
    return nullptr;
}

} // extern "C"

// The signatures must stay those of the branding interface.
static_assert(sizeof(KpBrandingStringFn(&kp_branding_string)) > 0);
static_assert(sizeof(KpBrandingDialogTextFn(&kp_branding_dialog_text)) > 0);
static_assert(sizeof(KpBrandingPictureFn(&kp_branding_picture)) > 0);
