#pragma once
// Pictures by the numbers the user interface has always used. The branding
// library is asked first (its bytes may be SVG or any image format Qt reads);
// what it does not supply comes from our own SVG drawings, which stay crisp at
// every scale.

#include "platform/Resources.h"

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>

namespace kp {

namespace pics {
// Icons.
inline constexpr int IDR_MAINFRAME = 128;  // the program's window icon
inline constexpr int IDI_UNANSWERED = 136; // red handset with an exclamation mark
inline constexpr int IDI_BLANK = 1053;     // nothing
inline constexpr int IDI_INCOMING = 1054;  // green handset, arrow pointing in
inline constexpr int IDI_OUTGOING = 1055;  // blue handset, arrow pointing out
inline constexpr int IDI_MEMO = 1056;      // purple microphone
inline constexpr int IDI_RECORDED = 1057;  // floppy disk
inline constexpr int IDI_IMPORTANT = 1058; // blue circle with an exclamation mark
inline constexpr int IDI_FOLDER = 1059;    // yellow folder
inline constexpr int IDI_PROTECTED = 1071; // golden padlock: a call kept from deletion
// Bitmaps.
inline constexpr int IDB_SORT_UP = 165;   // grey triangle pointing up
inline constexpr int IDB_SORT_DOWN = 166; // grey triangle pointing down
// Bitmaps of the About page.
inline constexpr int IDB_ENVELOPE = 173;  // e-mail support
inline constexpr int IDB_GLOBE = 174;     // online support
inline constexpr int IDB_TELEPHONE = 175; // phone support
inline constexpr int IDB_GEARS = 176;     // updates and upgrades
inline constexpr int IDB_POINTING_HAND = 177;
inline constexpr int IDB_LIGHT_BULB = 178;
inline constexpr int IDB_MAKER_LOGO = 179; // 153 x 100
inline constexpr int IDB_PRODUCT = 180;    // the recorder with the product name, 199 x 100
inline constexpr int IDB_PERSON = 182;
} // namespace pics

// The picture `id` of `kind`; a null icon when neither the branding library
// nor the program has one. Icons are cached; the branding library is asked
// once per picture.
QIcon LoadPicture(PictureKind kind, int id);
inline QIcon LoadIconResource(int id)
{
    return LoadPicture(PictureKind::Icon, id);
}
inline QIcon LoadBitmapResource(int id)
{
    return LoadPicture(PictureKind::Bitmap, id);
}

// The call lists' image list, in the order of the cells' picture numbers:
// blank, incoming, outgoing, memo, recorded, important, unanswered.
QList<QIcon> LoadCallListPictures();

// The size in logical pixels the picture is drawn at by default (16 x 16 for
// the small icons); an empty size when there is no such picture.
QSize PictureSize(PictureKind kind, int id);

// The resource path of the program's own drawing of a picture; empty when
// it has none.
QString OwnPicturePath(PictureKind kind, int id);

// Forgets cached pictures, so that a branding library loaded later (or reset
// by a test) is asked again.
void ClearPictureCache();

// A darker copy of `icon`, drawn from the same source at every size: the idle
// picture of an icon button.
QIcon DarkerIcon(const QIcon& icon);

// `image` with its colours darkened (alpha kept); factor 1 leaves it, 0 is black.
QImage DarkenImage(const QImage& image, qreal factor = 0.7);

} // namespace kp
