// Splitting the punch program's command line as the user wrote it, and
// finding the file it would run.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "commandline.h"
#include "testmain.h"

// Data-driven checks of the command-line helpers: how a line is split into words, how one word is
// quoted, and how a program name is resolved to a runnable file.
class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void quotedWordSplitsBackWhole_data();
    void quotedWordSplitsBackWhole();
    void resolveProgram_data();
    void resolveProgram();
};

// The rows pin down the splitting rules: white space separates words, double quotes group a
// stretch that may sit inside a word, three quotes in a row give one literal quote, and single
// quotes are ordinary characters.
void CommandLineTest::split_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("program only") << "/usr/bin/logger" << QStringList{"/usr/bin/logger"};
    QTest::newRow("blanks separate") << "prog a b" << QStringList{"prog", "a", "b"};
    QTest::newRow("runs of white space") << "  prog \t a   b  "
                                         << QStringList{"prog", "a", "b"};
    QTest::newRow("quoted path with blanks")
        << "\"/Applications/My Tools/record punch.sh\" --verbose"
        << QStringList{"/Applications/My Tools/record punch.sh", "--verbose"};
    QTest::newRow("quoted stretch inside a word")
        << "prog --name=\"a b\"c" << QStringList{"prog", "--name=a bc"};
    QTest::newRow("three quotes are one literal quote")
        << "prog \"\"\"hi\"\"\"" << QStringList{"prog", "\"hi\""};
    // Traced: the opening quote starts a stretch, "say " is kept with its blank, each run of three
    // quotes adds one literal quote, and the final quote closes the stretch, giving the single
    // word say "hi" now.
    QTest::newRow("literal quote inside a quoted stretch")
        << "prog \"say \"\"\"hi\"\"\" now\"" << QStringList{"prog", "say \"hi\" now"};
    // An empty quoted pair yields no word at all, so an empty argument cannot be passed on this
    // way.
    QTest::newRow("empty quoted argument drops") << "prog \"\" x" << QStringList{"prog", "x"};
    QTest::newRow("only white space") << " \t " << QStringList();
    QTest::newRow("only an empty pair of quotes") << "\"\"" << QStringList();
    QTest::newRow("empty") << "" << QStringList();
    // A quote that is never closed does not fail the split; the quoted stretch simply lasts to the
    // end of the line.
    QTest::newRow("unclosed quote runs to the end")
        << "prog \"a b" << QStringList{"prog", "a b"};
    QTest::newRow("single quotes are plain characters")
        << "prog 'a b'" << QStringList{"prog", "'a", "b'"};
}

void CommandLineTest::split()
{
    QFETCH(QString, commandLine);
    QFETCH(QStringList, words);
    QCOMPARE(commandline::splitCommandLine(commandLine), words);
}

// The words put quotes at the start, middle and end and in runs of one to four, because runs of
// three quotes are read specially; backslashes, tabs, line breaks and non-ASCII text check that
// nothing else is treated as an escape.
void CommandLineTest::quotedWordSplitsBackWhole_data()
{
    QTest::addColumn<QString>("word");

    QTest::newRow("plain path") << "/usr/bin/logger";
    QTest::newRow("blanks") << "/Applications/My Tools/record punch.sh";
    QTest::newRow("quote blank quote") << "/tmp/a\" \"b";
    QTest::newRow("quote in a name") << "/tmp/say \"hi\".sh";
    QTest::newRow("trailing quote") << "/tmp/end\"";
    QTest::newRow("leading quote") << "\"start";
    QTest::newRow("only a quote") << "\"";
    QTest::newRow("two quotes in a row") << "/tmp/a\"\"b";
    QTest::newRow("three quotes in a row") << "/tmp/a\"\"\"b";
    QTest::newRow("four quotes and a blank") << "/tmp/\"\"\"\" x";
    QTest::newRow("backslashes") << "/tmp/a\\b\\ \\\"c";
    QTest::newRow("trailing backslash") << "/tmp/a\\";
    QTest::newRow("single quotes") << "/tmp/it's 'here'";
    QTest::newRow("tabs and line breaks") << "/tmp/a\tb\nc";
    QTest::newRow("only blanks") << "   ";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/home/zo\u00eb/Caf\u00e9 \u20ac/\U0001F600 \"x\"");
    QTest::newRow("no-break space") << QString::fromUtf8("/tmp/a\u00a0b");
}

// Round trip: quoting a word and splitting the result must give back exactly that word, both with
// this project's splitter and with QProcess::splitCommand, so both read the quoted form alike.
void CommandLineTest::quotedWordSplitsBackWhole()
{
    QFETCH(QString, word);
    const QString quoted = commandline::quotedCommandWord(word);
    QCOMPARE(commandline::splitCommandLine(quoted), QStringList{word});
    QCOMPARE(QProcess::splitCommand(quoted), QStringList{word});
    // Arguments after it stay arguments of their own.
    QCOMPARE(commandline::splitCommandLine(quoted + " -v \"x y\""),
             (QStringList{word, "-v", "x y"}));
}

namespace {

// Writes a shell header and then sets the permissions; the && chain stops at the first failing
// step and returns false, so the callers' QVERIFY reports it.
bool writeFile(const QString &path, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n") > 0
        && file.setPermissions(permissions);
}

// Owner-only bits; kPlain lacks the execute bit, which is what makes the "not executable" rows
// resolve to nothing.
const QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions kPlain = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

void CommandLineTest::resolveProgram_data()
{
    // Paths are relative to a folder made for the test, which is also the
    // current directory and the only entry of PATH; "=" stands for it in
    // the expected result, empty for no program.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("resolved");

    // Every '=' in both columns is replaced by the test folder, so no program name in these rows
    // may itself contain '='.
    QTest::newRow("absolute path") << "=/tools/run punch" << "=/tools/run punch";
    QTest::newRow("relative path") << "tools/run punch" << "=/tools/run punch";
    QTest::newRow("dot path") << "./tools/run punch" << "=/tools/run punch";
    QTest::newRow("link to a program") << "=/tools/link" << "=/tools/link";
    QTest::newRow("name found in PATH") << "in-path" << "=/bin/in-path";
    QTest::newRow("missing path") << "=/tools/no such program" << "";
    QTest::newRow("missing name") << "no-such-program" << "";
    QTest::newRow("not executable") << "=/tools/plain" << "";
    QTest::newRow("not executable, in PATH") << "plain-in-path" << "";
    QTest::newRow("directory") << "=/tools" << "";
    QTest::newRow("directory in PATH") << "folder-in-path" << "";
    QTest::newRow("dangling link") << "=/tools/dangling" << "";
    // "run" exists in the current directory, but a bare name is looked up only through PATH, so it
    // is not found.
    QTest::newRow("name beside, not in PATH") << "run" << "";
    QTest::newRow("empty") << "" << "";
}

// Each row builds a fresh tree: tools/ holds an executable with a blank in its name, a plain file,
// a link and a dangling link, while bin/ (the only PATH entry) holds an executable, a plain file
// and a folder.
void CommandLineTest::resolveProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, resolved);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The canonical path is used so the expected paths compare equal even when the temporary
    // folder's path runs through a symbolic link.
    const QString root = QDir(dir.path()).canonicalPath();
    QVERIFY(QDir(root).mkpath("tools"));
    QVERIFY(QDir(root).mkpath("bin/folder-in-path"));
    QVERIFY(writeFile(root + "/tools/run punch", kExecutable));
    QVERIFY(writeFile(root + "/run", kExecutable));
    QVERIFY(writeFile(root + "/tools/plain", kPlain));
    QVERIFY(writeFile(root + "/bin/in-path", kExecutable));
    QVERIFY(writeFile(root + "/bin/plain-in-path", kPlain));
    QVERIFY(QFile::link(root + "/tools/run punch", root + "/tools/link"));
    // The link's target is never created, so the link dangles.
    QVERIFY(QFile::link(root + "/tools/gone", root + "/tools/dangling"));

    // PATH and the current directory are restored before the comparison, because a failing
    // QCOMPARE returns at once and would leave them changed for later tests.
    const QByteArray oldPath = qgetenv("PATH");
    const QString oldDir = QDir::currentPath();
    qputenv("PATH", QFile::encodeName(root + "/bin"));
    QVERIFY(QDir::setCurrent(root));
    const QString result = commandline::resolveProgram(QString(program).replace('=', root));
    QDir::setCurrent(oldDir);
    qputenv("PATH", oldPath);

    QCOMPARE(result, QString(resolved).replace('=', root));
}

QUORVEL_TEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
