// kovparlex-make-demo-card DIR: writes a sample recorder card into DIR.
#include "DemoCard.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '\0') {
        std::fputs("usage: kovparlex-make-demo-card DIR\n", stderr);
        return 2;
    }
    QString error;
    if (!kp::MakeDemoCard(QString::fromLocal8Bit(argv[1]), nullptr, &error)) {
        std::fprintf(stderr, "kovparlex-make-demo-card: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
