// kovparlex-make-demo-card DIR: writes a sample recorder card into DIR.
#include "DemoCard.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kUsage[] = "usage: kovparlex-make-demo-card [--] DIR\n";

} // namespace

int main(int argc, char** argv)
{
    // "--" lets a folder whose name starts with a dash through; any other
    // option is a mistake, not a folder to fill with a card.
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--") == 0)
        ++first;
    else if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    } else if (argc > 1 && argv[1][0] == '-') {
        std::fprintf(stderr, "kovparlex-make-demo-card: unknown option %s\n%s", argv[1], kUsage);
        return 2;
    }
    if (argc != first + 1 || argv[first][0] == '\0') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QString error;
    if (!kp::MakeDemoCard(QString::fromLocal8Bit(argv[first]), nullptr, &error)) {
        std::fprintf(stderr, "kovparlex-make-demo-card: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
