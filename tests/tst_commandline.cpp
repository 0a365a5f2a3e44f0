// Splitting the punch program's command line as the user wrote it.
#include <QTest>

#include "commandline.h"
#include "testmain.h"

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
};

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
    QTest::newRow("literal quote inside a quoted stretch")
        << "prog \"say \"\"\"hi\"\"\" now\"" << QStringList{"prog", "say \"hi\" now"};
    QTest::newRow("empty quoted argument drops") << "prog \"\" x" << QStringList{"prog", "x"};
    QTest::newRow("only white space") << " \t " << QStringList();
    QTest::newRow("only an empty pair of quotes") << "\"\"" << QStringList();
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("unclosed quote runs to the end")
        << "prog \"a b" << QStringList{"prog", "a b"};
    QTest::newRow("single quotes are plain characters")
        << "prog 'a b'" << QStringList{"prog", "'a", "b'"};
}

void CommandLineTest::split()
{
    QFETCH(QString, commandLine);
    QFETCH(QStringList, words);
    QCOMPARE(splitCommandLine(commandLine), words);
}

QUORVEL_TEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
