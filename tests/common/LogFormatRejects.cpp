// Compiled only by the tests that check that a log format which does not
// match its arguments is refused by the compiler. KP_CASE picks the case.
#include "Common/LogFile.h"

#include <QString>

void Case()
{
    const QString name = QStringLiteral("SETTINGS");
    const long long big = 1;
#if KP_CASE == 0
    LOG_TRACE("Created %s semaphore <%s>", "unnamed", name); // correct: must compile
    LOG_TRACE("%d %i %X %u %c %%", 1, -1, 2u, 3u, 'x');
#elif KP_CASE == 1
    LOG_TRACE("Error <%d> creating semaphore <%s>", name, 5); // swapped
#elif KP_CASE == 2
    LOG_TRACE("size %d", big); // not a 32-bit integer
#elif KP_CASE == 3
    LOG_TRACE("Semaphore <%s> timeout from [%s(%d)]", name, name); // an argument short
#elif KP_CASE == 4
    LOG_TRACE("Closed handle for semaphore", name); // an argument too many
#elif KP_CASE == 5
    LOG_TRACE("%f", 1); // no such conversion
#endif
    (void)name;
    (void)big;
}
