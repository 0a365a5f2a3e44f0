/*
 * Splits command text with Qt's own splitter and finds the executable file that a program name,
 * bare or given as a path, would run.
 */
#include "commandline.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QStringList splitCommandLine(const QString &commandLine)
{
    return QProcess::splitCommand(commandLine);
}

QString resolveProgram(const QString &program)
{
    if (program.isEmpty())
        return QString();
    if (!program.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(program);
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable())
        return QString();
    return info.absoluteFilePath();
}
