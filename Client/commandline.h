#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>

// A command line as the user wrote it: white space outside double quotes
// separates, """ is one literal quote, empty arguments drop. The first entry
// is the program.
QStringList splitCommandLine(const QString &commandLine);

#endif
