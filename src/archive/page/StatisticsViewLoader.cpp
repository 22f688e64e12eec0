/*
 * Makes the statistics view by giving the charts module's file name and factory symbol to
 * MakeFromKeptModule, passing its result on.
 */
#include "archive/page/StatisticsView.h"

#include "platform/ProgramModule.h"

namespace kp {

std::unique_ptr<StatisticsView> LoadStatisticsView(QString* error, const QString& moduleFolder)
{
    return MakeFromKeptModule<StatisticsView>(QString::fromLatin1(kChartsModuleFileName), kCreateStatisticsViewSymbol,
                                              moduleFolder, error);
}

} // namespace kp
