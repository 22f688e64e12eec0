// KovParlex: the companion program of the Kov Call Tessel recorder.
#include "app/KovSDRecorderApp.h"
#include "Common/EmbeddedVersion.h"
#include "platform/TerminationSignals.h"
#include "program/ProgramOptions.h"

#include <QApplication>

#include <cstdio>

KP_EMBED_PRODUCT_VERSION();

namespace {

// Exit status 0 when the whole text reached the stream, else 1 (a full disk
// or a closed pipe is not success).
int Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream) ==
        static_cast<std::size_t>(bytes.size());
    return written && std::fflush(stream) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before QApplication exists: they need no display and must not
    // touch the configuration.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    switch (kp::FindInformationRequest(arguments)) {
    case kp::InformationRequest::Help:
        return Print(stdout, kp::ProgramHelpText());
    case kp::InformationRequest::Version:
        return Print(stdout, kp::ProgramVersionText());
    case kp::InformationRequest::None:
        break;
    }

    QApplication qtApp(argc, argv);
    // Qt has taken its own options; anything left is a mistake.
    if (const QString error = kp::UnexpectedArgumentsError(QCoreApplication::arguments()); !error.isEmpty()) {
        Print(stderr, QStringLiteral("kovparlex: %1\nTry 'kovparlex --help' for more information.\n").arg(error));
        return 2;
    }
    // Names the desktop entry, so that Wayland shells show the menu's icon
    // and name for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral(KP_APP_ID));

    // A termination request closes the windows, so that shut-down runs as
    // after a normal close and saves the configuration.
    kp::TerminationSignals termination;
    QObject::connect(&termination, &kp::TerminationSignals::received, &qtApp, &QApplication::closeAllWindows);
    CKovSDRecorderApp app;
    return app.Run();
}
