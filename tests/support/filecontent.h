#ifndef FILECONTENT_H
#define FILECONTENT_H

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testsupport {

// A file's bytes; empty when it cannot be read.
inline QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testsupport

#endif
