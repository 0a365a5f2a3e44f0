// A full disk: the client's real store on a tiny file system of its own,
// filled to one free block or to none, or made read-only. Whatever the client
// writes meanwhile, once its process has ended the settings file holds what
// it held before, and the user has been told that the save failed.
//
// The file system lives in a private mount namespace: the test runs this
// program again under `unshare -m`, which mounts a tmpfs as the config folder
// and runs the program a third time as the client, then copies the settings
// file out once the client has ended.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "filecontent.h"
#include "modalboxes.h"
#include "preferences.h"
#include "settingsstore.h"
#include "startup.h"
#include "testmain.h"
#include "testserver.h"
#include "timeentry.h"

using testsupport::fileContent;

namespace {

constexpr char kRole[] = "QUORVEL_FULLDISK_ROLE";
constexpr char kScenario[] = "QUORVEL_FULLDISK_SCENARIO";
constexpr char kFreeBlocks[] = "QUORVEL_FULLDISK_FREE";
constexpr char kOutFolder[] = "QUORVEL_FULLDISK_OUT";
constexpr char kSaved[] = "QUORVEL_FULLDISK_SAVED";
// In place of a number of free blocks: the file system turns read-only.
constexpr int kReadOnly = -1;
// Sixteen pages: the settings file takes one, the filler the rest.
constexpr char kMountOptions[] = "size=64k,mode=0700";
constexpr int kWaitMs = 120000;

// Start-up connects to the saved server and writes it again; the server
// may then ask for no password any more; the preferences dialog writes its
// ten keys.
enum class Scenario { StartUp, VerifyPunch, Preferences };

// The key each scenario changes, if any, and its new value in the file.
const char *changedKey(Scenario scenario)
{
    switch (scenario) {
    case Scenario::StartUp: return nullptr;
    case Scenario::VerifyPunch: return "VerifyPassword";
    case Scenario::Preferences: return "location";
    }
    return nullptr;
}

const char *changedValue(Scenario scenario)
{
    return scenario == Scenario::VerifyPunch ? "false" : "Back door";
}

int fail(const char *what)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    return 1;
}

// ---- The client, run on the small file system ------------------------------

// Every key of the client, none at its default.
bool seedStore(quint16 port)
{
    QSettings store = settingsstore::openSettingsStore();
    store.setValue("ServerAddress", TestServer::address());
    store.setValue("ServerPort", port);
    store.setValue("DisplayHours", true);
    store.setValue("showDate", false);
    store.setValue("miniSize", 17);
    // The family the preferences dialog shows, so its OK writes it unchanged.
    store.setValue("miniFont", QFontInfo(QFont("DejaVu Sans")).family());
    store.setValue("roundTime", true);
    store.setValue("TimeFormat", 12);
    store.setValue("runCommand", true);
    store.setValue("punchCommand", "\"/opt/time tools/after punch\" -q");
    store.setValue("passPunchType", true);
    store.setValue("location", "Front desk, 2nd floor");
    store.setValue("VerifyPassword", true);
    store.setValue("lastUser", "ann");
    store.sync();
    return store.status() == QSettings::NoError;
}

// Fills the file system of `folder` until exactly `freeBlocks` remain.
int fillTo(const QByteArray &folder, long freeBlocks)
{
    const QByteArray path = folder + "/filler";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("opening the filler");
    struct statvfs fs;
    if (fstatvfs(fd, &fs) != 0)
        return fail("statvfs");
    const long block = long(fs.f_frsize);
    const QByteArray chunk(int(block), 'x');
    for (;;) {
        const ssize_t written = ::write(fd, chunk.constData(), size_t(block));
        if (written > 0)
            continue;
        if (written < 0 && errno == ENOSPC)
            break;
        return fail("filling");
    }
    const off_t size = lseek(fd, 0, SEEK_END);
    const off_t used = (size + block - 1) / block;
    if (used < freeBlocks || ftruncate(fd, (used - freeBlocks) * block) != 0)
        return fail("freeing blocks");
    if (fstatvfs(fd, &fs) != 0 || long(fs.f_bavail) != freeBlocks) {
        std::fprintf(stderr, "%ld free blocks, not %ld\n", long(fs.f_bavail), freeBlocks);
        return 1;
    }
    ::close(fd);
    return 0;
}

bool mainWindowShown()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<TimeEntry *>(widget) && widget->isVisible())
            return true;
    }
    return false;
}

// The not-saved boxes among those shown: exactly one when the save failed,
// none when it worked.
int checkNotSavedBoxes(const BoxAnswerer &boxes, bool saved)
{
    const QString text = QStringLiteral("The preferences could not be saved to ")
        + settingsstore::openSettingsStore().fileName() + QLatin1Char('.');
    int told = 0;
    for (const ShownBox &box : boxes.boxes()) {
        if (box.text == text && box.title == QLatin1String("Quorvel Client"))
            ++told;
    }
    if (told != (saved ? 0 : 1)) {
        std::fprintf(stderr, "%d boxes told of a failed save\n", told);
        return 1;
    }
    return 0;
}

// Start-up with the saved server, until the server's answer has been handled.
int startUp(QApplication &app, TestServer &server, Scenario scenario, bool saved)
{
    server.replyTo("GetLogin", scenario == Scenario::VerifyPunch
                                   ? "LoginInfo\nFalse|VerifyPunch\nFalse|"
                                   : "LoginInfo\nFalse|");
    BoxAnswerer boxes;
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        answered = mainWindowShown()
            && (scenario != Scenario::VerifyPunch
                || !settingsstore::openSettingsStore().value("VerifyPassword").toBool());
        if (answered)
            QCoreApplication::quit();
    });
    poll.start(50);
    QTimer::singleShot(kWaitMs / 2, &app, &QCoreApplication::quit);
    startup::runClient(app);
    if (!answered || server.countOf("GetLogin") != 1) {
        std::fprintf(stderr, "start-up did not reach the server's answer\n");
        return 1;
    }
    return checkNotSavedBoxes(boxes, saved);
}

// The preferences dialog's OK, with one field changed: it closes when
// saved, and stays open with the change when not.
int preferencesOk(bool saved)
{
    BoxAnswerer boxes;
    preferences dialog;
    dialog.show();
    auto *location = dialog.findChild<QLineEdit *>("leLocation");
    location->setText(changedValue(Scenario::Preferences));
    dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    const bool closed = dialog.result() == QDialog::Accepted && !dialog.isVisible();
    if (closed != saved || location->text() != QLatin1String(changedValue(Scenario::Preferences))) {
        std::fprintf(stderr, "the dialog %s\n", closed ? "closed" : "stayed open");
        return 1;
    }
    return checkNotSavedBoxes(boxes, saved);
}

int makeReadOnly(const QByteArray &folder)
{
    if (mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) != 0)
        return fail("making the file system read-only");
    return 0;
}

int runClientRole(int argc, char **argv)
{
    QApplication app(argc, argv);
    const auto scenario = Scenario(qEnvironmentVariableIntValue(kScenario));
    TestServer server;
    if (!seedStore(server.port()))
        return fail("seeding the store");
    const QString file = settingsstore::openSettingsStore().fileName();
    if (!QFile::copy(file, qEnvironmentVariable(kOutFolder) + "/before.conf"))
        return fail("copying the file before");
    const int freeBlocks = qEnvironmentVariableIntValue(kFreeBlocks);
    const QByteArray folder = qgetenv("XDG_CONFIG_HOME");
    if ((freeBlocks == kReadOnly ? makeReadOnly(folder) : fillTo(folder, freeBlocks)) != 0)
        return 1;
    const bool saved = qEnvironmentVariableIntValue(kSaved) != 0;
    return scenario == Scenario::Preferences ? preferencesOk(saved)
                                             : startUp(app, server, scenario, saved);
}

// ---- The private mount namespace ------------------------------------------

int runNamespaceRole(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    if (mount("tmpfs", config.constData(), "tmpfs", MS_NOSUID | MS_NODEV, kMountOptions) != 0)
        return fail("mounting the small file system");

    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kRole, "client");
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    client.start(QCoreApplication::applicationFilePath(), {});
    if (!client.waitForFinished(kWaitMs)) {
        client.kill();
        client.waitForFinished(5000);
        std::fprintf(stderr, "the client did not end\n");
        return 1;
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        std::fprintf(stderr, "the client failed\n");
        return 1;
    }
    // The client has ended: what the file holds now is what the next run reads.
    const QString file = QString::fromLocal8Bit(config) + "/halvane/quorvelclient.conf";
    const QString after = qEnvironmentVariable(kOutFolder) + "/after.conf";
    if (QFile::exists(file) && !QFile::copy(file, after))
        return fail("copying the file after");
    return 0;
}

QMap<QString, QString> fileValues(const QString &path)
{
    QSettings file(path, QSettings::IniFormat);
    QMap<QString, QString> values;
    for (const QString &key : file.allKeys())
        values.insert(key, file.value(key).toString());
    return values;
}

} // namespace

Q_DECLARE_METATYPE(Scenario)

class FullDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void fileKeepsItsContent_data();
    void fileKeepsItsContent();
};

void FullDiskTest::fileKeepsItsContent_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("freeBlocks");
    QTest::addColumn<bool>("saved");
    // With room for the lock and the new file, the write is saved: the
    // scenarios do write.
    QTest::newRow("start-up, one free block") << Scenario::StartUp << 1 << false;
    QTest::newRow("start-up, no free block") << Scenario::StartUp << 0 << false;
    QTest::newRow("start-up, room to save") << Scenario::StartUp << 6 << true;
    QTest::newRow("VerifyPunch, one free block") << Scenario::VerifyPunch << 1 << false;
    QTest::newRow("VerifyPunch, no free block") << Scenario::VerifyPunch << 0 << false;
    QTest::newRow("VerifyPunch, room to save") << Scenario::VerifyPunch << 6 << true;
    QTest::newRow("preferences, one free block") << Scenario::Preferences << 1 << false;
    QTest::newRow("preferences, no free block") << Scenario::Preferences << 0 << false;
    QTest::newRow("preferences, room to save") << Scenario::Preferences << 6 << true;
    QTest::newRow("start-up, read-only") << Scenario::StartUp << kReadOnly << false;
    QTest::newRow("preferences, read-only") << Scenario::Preferences << kReadOnly << false;
}

void FullDiskTest::fileKeepsItsContent()
{
    QFETCH(Scenario, scenario);
    QFETCH(int, freeBlocks);
    QFETCH(bool, saved);

    // CI runs as root and must run this; elsewhere it may be skipped.
    const QString unshare = QStandardPaths::findExecutable("unshare");
    QString cannot;
    if (geteuid() != 0)
        cannot = "needs root to mount a file system in a private namespace";
    else if (unshare.isEmpty())
        cannot = "needs unshare (util-linux)";
    if (!cannot.isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL(qPrintable(cannot));
        QSKIP(qPrintable(cannot));
    }

    QTemporaryDir work(QDir::tempPath() + "/quorvel-fulldisk-XXXXXX");
    const QString config = work.filePath("config");
    const QString out = work.filePath("out");
    QVERIFY(QDir().mkpath(config) && QDir().mkpath(out));

    QProcess inNamespace;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kRole, "namespace");
    environment.insert(kScenario, QString::number(int(scenario)));
    environment.insert(kFreeBlocks, QString::number(freeBlocks));
    environment.insert(kSaved, saved ? "1" : "0");
    environment.insert(kOutFolder, out);
    environment.insert("XDG_CONFIG_HOME", config);
    inNamespace.setProcessEnvironment(environment);
    inNamespace.setProcessChannelMode(QProcess::MergedChannels);
    inNamespace.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    inNamespace.start(unshare, {"-m", "--propagation", "private",
                                QCoreApplication::applicationFilePath()});
    if (!inNamespace.waitForFinished(kWaitMs)) {
        inNamespace.kill();
        inNamespace.waitForFinished(5000);
        QFAIL("the run in the private namespace did not end");
    }
    const QByteArray output = inNamespace.readAll();
    QVERIFY2(inNamespace.exitStatus() == QProcess::NormalExit && inNamespace.exitCode() == 0,
             output.constData());

    const QMap<QString, QString> before = fileValues(out + "/before.conf");
    QCOMPARE(before.size(), 14);
    QMap<QString, QString> expected = before;
    if (saved && changedKey(scenario))
        expected.insert(changedKey(scenario), changedValue(scenario));
    QCOMPARE(fileValues(out + "/after.conf"), expected);
    if (!saved)
        QCOMPARE(fileContent(out + "/after.conf"), fileContent(out + "/before.conf"));
}

// The same program plays the client and the namespace's first process.
#define main quorvelTestMain
QUORVEL_TEST_MAIN(FullDiskTest)
#undef main

int main(int argc, char **argv)
{
    const QByteArray role = qgetenv(kRole);
    if (role == "namespace")
        return runNamespaceRole(argc, argv);
    if (role == "client")
        return runClientRole(argc, argv);
    return quorvelTestMain(argc, argv);
}

#include "tst_robustness_fulldisk.moc"
