// No password, typed or digested, is written to the settings, to a file, to
// the debug output or to the process's own output; the digest goes only to
// the server, and the password itself nowhere.
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

#include "clientfixture.h"
#include "connectedwindow.h"
#include "isolatedenvironment.h"
#include "loginbox.h"
#include "patience.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"

using namespace testsupport;

namespace {

// Drives the client along five routes on which a password is typed and checks where each spelling
// of it ends up. The routes are a login with a typed name, a login with a listed name, a login
// refused and then granted, and a punch that is granted or refused. OutputCapture sends Qt
// messages and the process's standard output and error into a temporary file for the whole run.
// spellings() derives the plain, hex, base64 and raw MD5 forms, and filesHolding() searches the
// disk for them. The window must be destroyed, the settings synced and the capture finished before
// the files and the output are scanned.
enum class Road { LoginTypedName, LoginFromList, LoginRefusedThenGranted, PunchGranted, PunchRefused };

// Shared between captureMessage, which Qt calls as a free function, and OutputCapture, so it lives
// at namespace scope; each new capture clears it.
QStringList capturedMessages;
// The handler in place before the capture; warnings and worse are forwarded to it meanwhile, and
// finish() puts it back.
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Every message is kept whatever its type, prefixed with its category name and ": ", so a
    // secret logged at any level is found.
    capturedMessages << QString::fromLatin1(context.category) + ": " + message;
    // Qt's own debug lines, all switched on here, would flood the test log.
    if (type != QtDebugMsg && type != QtInfoMsg && previousHandler)
        previousHandler(type, context, message);
}

// Every message through Qt's logging, every category switched on, and every
// byte written to the standard output and error, from creation to finish().
class OutputCapture
{
public:
    // The order matters: messages are switched on and hooked first, then the streams are flushed,
    // saved and redirected into the temporary file.
    OutputCapture()
    {
        capturedMessages.clear();
        // Turns on debug and info output for every category, so a secret logged quietly in any
        // category is still caught.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\n*.info=true"));
        // qInstallMessageHandler returns the handler it replaces, which is kept for forwarding and
        // for finish().
        previousHandler = qInstallMessageHandler(captureMessage);
        file.open();
        // Flushing first keeps bytes buffered before the capture on the real terminal, out of the
        // captured text.
        std::fflush(stdout);
        std::fflush(stderr);
        // These duplicates keep the original stdout and stderr open, so finish() can put them
        // back.
        savedOut = ::dup(STDOUT_FILENO);
        savedErr = ::dup(STDERR_FILENO);
        ::dup2(file.handle(), STDOUT_FILENO);
        ::dup2(file.handle(), STDERR_FILENO);
    }
    ~OutputCapture()
    {
        // Left early by a failed check: show what was caught, its report included.
        if (!finished) {
            finish();
            // written holds only the stream bytes; the Qt warnings had already been forwarded to
            // the previous handler as they came.
            std::fwrite(written.constData(), 1, size_t(written.size()), stdout);
        }
    }

    // Can be called more than once: only the first call restores the streams, handler and filter
    // rules and reads the file, and every call returns the same stream bytes followed by the
    // messages.
    QByteArray finish()
    {
        if (!finished) {
            finished = true;
            // Flushing before restoring makes the last stdio output land in the capture file
            // rather than on the terminal.
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(savedOut, STDOUT_FILENO);
            ::dup2(savedErr, STDERR_FILENO);
            ::close(savedOut);
            ::close(savedErr);
            qInstallMessageHandler(previousHandler);
            QLoggingCategory::setFilterRules(QString());
            // dup2 shares the file offset with the redirected streams, which their writes have
            // moved to the end, so reading starts again from the beginning.
            file.seek(0);
            written = file.readAll();
        }
        // The log lines are joined with '\n' and appended straight after the stream bytes, with no
        // separator between the two parts.
        return written + capturedMessages.join('\n').toUtf8();
    }

private:
    QTemporaryFile file;
    // -1 until the constructor duplicates the descriptors.
    int savedOut = -1;
    int savedErr = -1;
    // Guards finish() and tells the destructor whether a check left the test early.
    bool finished = false;
    QByteArray written;
};

// The ways a secret could be spelled out.
QList<QByteArray> spellings(const QString &password)
{
    // raw is the 16-byte MD5 of the Latin-1 bytes. The order of the list matters: index 2, the
    // lower-case hex, is the form the test expects the server to receive.
    const QByteArray raw = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5);
    return {password.toLatin1(), password.toUtf8(), raw.toHex(), raw.toHex().toUpper(), raw,
            raw.toBase64()};
}

// Every file under the test's own home, configuration and data folders.
QStringList filesHolding(const QList<QByteArray> &secrets)
{
    QStringList found;
    // HOME's parent, with symbolic links resolved, is the root that holds the isolated home,
    // configuration and data folders.
    const QString root = QDir(qEnvironmentVariable("HOME") + "/..").canonicalPath();
    // Hidden and system entries are included, and directories are descended into but never matched
    // themselves.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened is skipped and never reported.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        for (const QByteArray &secret : secrets) {
            if (content.contains(secret)) {
                found << file.fileName();
                // One match is enough, so each file is listed at most once.
                break;
            }
        }
    }
    return found;
}

void clickOk(QDialog *dialog)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    // A failed QVERIFY returns only from this helper, so the click is skipped and the calling test
    // goes on.
    QVERIFY(buttons && buttons->button(QDialogButtonBox::Ok));
    buttons->button(QDialogButtonBox::Ok)->click();
}

} // namespace

// Lets Road serve as the type of a QTest data column.
Q_DECLARE_METATYPE(Road)

class SecretsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void passwordIsNeverWrittenDown_data();
    void passwordIsNeverWrittenDown();
};

void SecretsTest::init()
{
    // Runs before each data row, so every row starts from fresh settings.
    resetSettings();
}

void SecretsTest::cleanup()
{
    // Hides every top-level widget, so none left over by one row shows during the next.
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

void SecretsTest::passwordIsNeverWrittenDown_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<QString>("password");
    // Each row types a different password.
    QTest::newRow("login, typed name") << Road::LoginTypedName << "s3cret-typed-Pw";
    QTest::newRow("login, name from the list") << Road::LoginFromList << "s3cret-listed-Pw";
    QTest::newRow("login refused, then granted")
        << Road::LoginRefusedThenGranted << "s3cret-refused-Pw";
    QTest::newRow("punch password granted") << Road::PunchGranted << "s3cret-punch-Pw";
    QTest::newRow("punch password refused") << Road::PunchRefused << "s3cret-wrong-Pw";
}

void SecretsTest::passwordIsNeverWrittenDown()
{
    QFETCH(Road, road);
    QFETCH(QString, password);
    const QList<QByteArray> secrets = spellings(password);
    // Index 2 of spellings() is the lower-case hex MD5.
    const QByteArray digest = secrets.at(2);

    OutputCapture output;
    // One marker goes through Qt logging and one through stderr; the final checks prove that both
    // channels were captured.
    qDebug("capture marker one");
    std::fprintf(stderr, "capture marker two\n");
    {
        ConnectedWindow c;
        c.server.replyTo("GetPunchType", "PunchType\nin|");
        c.server.replyTo("NewPunch", "PunchAdded|");
        auto *punch = widget<QPushButton>(&c.window, "bPunch");

        switch (road) {
        case Road::LoginTypedName:
        case Road::LoginFromList:
        case Road::LoginRefusedThenGranted: {
            const bool fromList = road == Road::LoginFromList;
            // The refused route first gets a False verification; its reply is swapped for True
            // before the second OK.
            c.server.replyTo("VerifyLogin", road == Road::LoginRefusedThenGranted
                                                ? "Verification\nlogin\nFalse|"
                                                : "Verification\nlogin\nTrue\nbob|");
            // The last LoginInfo field differs between the two routes, matching the combo box or
            // the typed name that the test then uses.
            c.server.send(fromList ? "users\nann\nbob|LoginInfo\nTrue\nselect|"
                                   : "users\nann\nbob|LoginInfo\nTrue\nname|");
            QTRY_VERIFY_WITH_TIMEOUT(c.loginDialog() && c.loginDialog()->isVisible(), kPatienceMs);
            loginBox *login = c.loginDialog();
            if (fromList) {
                auto *names = widget<QComboBox>(login, "cbUserSelection");
                names->setCurrentIndex(1);
                // setCurrentIndex does not emit activated, which Qt emits only on user action, so
                // it is emitted by hand.
                emit names->activated(1);
            } else {
                QTest::keyClicks(widget<QLineEdit>(login, "leUser"), "bob");
            }
            QTest::keyClicks(widget<QLineEdit>(login, "lePassword"), password);
            clickOk(login);
            if (road == Road::LoginRefusedThenGranted) {
                // The refused login shows one message box, and the dialog stays open for a second
                // OK.
                QVERIFY(c.boxes.waitForBoxes(1));
                QCOMPARE(c.boxes.last().text, QString("Login Failed."));
                c.server.replyTo("VerifyLogin", "Verification\nlogin\nTrue\nbob|");
                clickOk(login);
            }
            QTRY_VERIFY_WITH_TIMEOUT(c.window.isVisible(), kPatienceMs);
            QVERIFY(login->isHidden());
            QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch in"), kPatienceMs);
            break;
        }
        case Road::PunchGranted:
        case Road::PunchRefused: {
            store().setValue("lastUser", "ann");
            c.server.replyTo("VerifyLogin", road == Road::PunchGranted
                                                ? "Verification\npunch\nTrue|"
                                                : "Verification\npunch\nFalse|");
            c.server.send("VerifyPunch\nTrue|users\nann\nbob|LoginInfo\nFalse|");
            QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch in"), kPatienceMs);
            // The password is queued for the text box that the punch click then opens.
            c.boxes.enterText(password);
            punch->click();
            if (road == Road::PunchGranted) {
                QTRY_COMPARE_WITH_TIMEOUT(punch->text(), QString("Punch Recorded!"), kPatienceMs);
            } else {
                // Two boxes here: the password entry and the refusal message.
                QVERIFY(c.boxes.waitForBoxes(2));
                QCOMPARE(c.boxes.last().text, QString("Password Incorrect. Punch not recorded."));
            }
            break;
        }
        }
        QVERIFY(c.settle());

        // The digest went to the server, the password itself did not.
        const QByteArray sent = c.server.received();
        // The surrounding newlines make the digest match a whole field, not part of a longer one.
        QVERIFY(sent.contains("\n" + digest + "\n"));
        QVERIFY(!sent.contains(password.toLatin1()));
    }
    // The windows are gone and their settings objects with them.
    store().sync();
    const QByteArray printed = output.finish();

    // Proves the scan covers a settings file that really exists, not an empty folder tree.
    QVERIFY(QFile::exists(settingsFilePath()));
    const QStringList files = filesHolding(secrets);
    QVERIFY2(files.isEmpty(), qPrintable("written to " + files.join(", ")));
    for (const QByteArray &secret : secrets)
        QVERIFY2(!printed.contains(secret), "a spelling of the password was printed");
    // The capture itself worked, on both of its channels.
    QVERIFY(printed.contains("capture marker one"));
    QVERIFY(printed.contains("capture marker two"));
}

QUORVEL_TEST_MAIN(SecretsTest)
#include "tst_robustness_secrets.moc"
