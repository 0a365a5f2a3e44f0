/*
 * Splits command text with Qt's own splitter, quotes words so that splitter returns them whole,
 * and finds the executable file a program name would run.
 */
#include "commandline.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace commandline {

QStringList splitCommandLine(const QString &commandLine)
{
    return QProcess::splitCommand(commandLine);
}

QString quotedCommandWord(const QString &word)
{
    QString quoted = word;
    // Each quote becomes three, the form QProcess::splitCommand reads back as one literal quote:
    // a"b becomes "a"""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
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

} // namespace commandline
