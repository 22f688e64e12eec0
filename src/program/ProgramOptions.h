#pragma once
// The window program's command line. It takes no arguments of its own: it
// answers --help and --version before any window, display or configuration
// is touched, and refuses whatever Qt did not take for itself (-platform,
// -style, ...).

#include <QString>
#include <QStringList>

namespace kp {

enum class InformationRequest { None, Help, Version };

// Looks for --help (-h) and --version (-v) among the raw arguments, the
// program's name first and Qt's own options still among them.
InformationRequest FindInformationRequest(const QStringList& arguments);

// What to say about the arguments Qt left over (program name first): an
// empty text when there are none, else the complaint.
QString UnexpectedArgumentsError(const QStringList& arguments);

QString ProgramHelpText();
QString ProgramVersionText();

} // namespace kp
