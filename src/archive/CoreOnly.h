#pragma once
// Included first by every source of the archive's core library. The core
// runs in tools, tests and worker threads without a display, so it must never
// come to depend on Qt GUI; windows belong to kp_archive_ui.

#if defined(KP_ARCHIVE_CORE) && defined(QT_GUI_LIB)
#error "kp_archive is a core library: it must not use Qt GUI (move window code to kp_archive_ui)"
#endif
