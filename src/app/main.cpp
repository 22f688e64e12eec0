// KovParlex: the companion program of the Kov Call Tessel recorder.
#include "Common/EmbeddedVersion.h"
#include "app/KovSDRecorderApp.h"

#include <QApplication>

KP_EMBED_PRODUCT_VERSION();

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    CKovSDRecorderApp app;
    return app.Run();
}
