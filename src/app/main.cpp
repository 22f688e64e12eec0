// KovParlex: the companion program of the Kov Call Tessel recorder.
#include "Common/EmbeddedVersion.h"
#include "app/KovSDRecorderApp.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

KP_EMBED_PRODUCT_VERSION();

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    // A termination request closes the windows, so that shut-down runs as
    // after a normal close and saves the configuration.
    kp::TerminationSignals termination;
    QObject::connect(&termination, &kp::TerminationSignals::received, &qtApp, &QApplication::closeAllWindows);
    CKovSDRecorderApp app;
    return app.Run();
}
