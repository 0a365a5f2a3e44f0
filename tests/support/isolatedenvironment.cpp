/*
 * Sets up a throwaway environment for the test process. The constructor makes home, config, data
 * and runtime folders inside a QTemporaryDir and points the matching environment variables at
 * them. The free functions read those variables each time they are called, so their paths are
 * isolated only once an IsolatedEnvironment exists.
 */
#include "isolatedenvironment.h"

#include <QDir>
#include <QSettings>

#include <cstdlib>

#include "settingsstore.h"

namespace testsupport {

IsolatedEnvironment::IsolatedEnvironment() : root(QDir::tempPath() + "/quorvel-test-XXXXXX")
{
    const QString base = root.path();
    QDir().mkpath(base + "/home");
    QDir().mkpath(base + "/config");
    QDir().mkpath(base + "/data");
    qputenv("HOME", QFile::encodeName(base + "/home"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(base + "/data"));
    QDir().mkpath(base + "/runtime");
    // Qt expects XDG_RUNTIME_DIR to be owner-only (0700) and warns when it is not.
    QFile::setPermissions(base + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base + "/runtime"));
    // The C locale keeps text and number formatting the same on every machine.
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    qputenv("AVAHI_COMPAT_NOWARN", "1");
    // A platform the caller already chose is kept; otherwise offscreen lets widgets run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

IsolatedEnvironment::~IsolatedEnvironment() = default;

QString IsolatedEnvironment::home() const
{
    return root.path() + "/home";
}

QString settingsFilePath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/halvane/quorvelclient.conf";
}

QString dataDirectory()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + "/Halvane/QuorvelClient";
}

QSettings store()
{
    return settingsstore::openSettingsStore();
}

void resetSettings()
{
    QSettings store = settingsstore::openSettingsStore();
    // sync() writes the emptied store to the file at once, so a QSettings opened afterwards on the
    // same file reads it empty.
    store.clear();
    store.sync();
}

} // namespace testsupport
