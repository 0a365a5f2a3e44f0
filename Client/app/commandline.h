#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>

namespace commandline {

// A command line as the user wrote it: white space outside double quotes
// separates, """ is one literal quote, empty arguments drop. The first entry
// is the program.
QStringList splitCommandLine(const QString &commandLine);

// `word` written so that splitCommandLine gives it back as one whole entry:
// inside a pair of quotes, each of its own quotes as three, so blanks,
// quotes and backslashes in it all stay its own. `word` must not be empty.
QString quotedCommandWord(const QString &word);

// The executable file that starting `program` would run: a name with a "/"
// is taken as a path (relative ones from the current directory), any other
// name is looked up in PATH. Empty when no executable file answers to it.
QString resolveProgram(const QString &program);

} // namespace commandline

#endif
