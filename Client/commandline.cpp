#include "commandline.h"

#include <QProcess>

QStringList splitCommandLine(const QString &commandLine)
{
    return QProcess::splitCommand(commandLine);
}
