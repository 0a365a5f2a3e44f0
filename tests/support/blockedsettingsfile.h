#ifndef BLOCKEDSETTINGSFILE_H
#define BLOCKEDSETTINGSFILE_H

#include <QDir>
#include <QFile>

#include "isolatedenvironment.h"

namespace testsupport {

// While it lives (or until release()), the store's file is a folder: no
// save can reach it, whoever the test runs as.
class BlockedSettingsFile
{
public:
    BlockedSettingsFile()
    {
        QFile::remove(settingsFilePath());
        blocked = QDir().mkpath(settingsFilePath());
    }
    ~BlockedSettingsFile() { release(); }
    BlockedSettingsFile(const BlockedSettingsFile &) = delete;
    BlockedSettingsFile &operator=(const BlockedSettingsFile &) = delete;

    bool isBlocked() const { return blocked; }
    void release()
    {
        if (blocked)
            QDir(settingsFilePath()).removeRecursively();
        blocked = false;
    }

private:
    bool blocked = false;
};

} // namespace testsupport

#endif
