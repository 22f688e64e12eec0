#pragma once
// The C interface a branding library exports. Every function is optional: a
// library that lacks one, or returns null, leaves the program's own resource
// in place. Texts are UTF-8 and NUL-terminated; pictures are SVG or PNG bytes.
// The returned memory must stay valid while the library is loaded.

#ifdef __cplusplus
extern "C" {
#endif

// String table entry `id`, or null.
typedef const char* (*KpBrandingStringFn)(int id);
// Text of control `control` on dialog template `dialog` (control -1 is the
// dialog's caption), or null.
typedef const char* (*KpBrandingDialogTextFn)(int dialog, int control);
// Picture `id` of the given kind (0 icon, 1 bitmap), its size in *size, or null.
typedef const unsigned char* (*KpBrandingPictureFn)(int kind, int id, int* size);

#ifdef __cplusplus
}
#endif

#define KP_BRANDING_STRING_SYMBOL "kp_branding_string"
#define KP_BRANDING_DIALOG_TEXT_SYMBOL "kp_branding_dialog_text"
#define KP_BRANDING_PICTURE_SYMBOL "kp_branding_picture"
