// The store's file codec against Qt's own INI format, on files: every input
// is read as the text of a file by both, which must give the same keys and
// values; and the same input, decoded into a list of settings, is written
// through both, which must give the same bytes. A difference aborts with
// both sides printed.
//
// The settings an input decodes to: records of a kind byte, a key and a
// value, the key and value each a length byte and that many bytes. The kind
// picks the value's type (text, bytes, numbers, lists, geometry, times, an
// invalid value, a streamed one) and whether the key's bytes are Latin-1 or
// UTF-16 (so keys and texts reach every code unit, lone surrogates too).
#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settingsstore.h"

namespace {

QTemporaryDir *folder = nullptr;
quint64 files = 0;

// Qt keeps what it read of a file by its name: every file gets a new one.
QString freshPath(const char *extension)
{
    return folder->filePath(QStringLiteral("f%1.").arg(++files) + QLatin1String(extension));
}

void putFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        std::abort();
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Kind, null-ness and value, so an empty text and a null one, or 13 and "13",
// differ.
QByteArray described(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return QByteArray(value.typeName() ? value.typeName() : "invalid") + ' ' + bytes.toHex();
}

QByteArray describedAll(QSettings &settings)
{
    QByteArray all;
    for (const QString &key : settings.allKeys())
        all += key.toUtf8().toHex() + " = " + described(settings.value(key)) + '\n';
    return all;
}

[[noreturn]] void differ(const char *what, const QByteArray &input, const QByteArray &qt,
                         const QByteArray &ours)
{
    std::fprintf(stderr, "%s differ\ninput: %s\nQt:\n%s\nours:\n%s\n", what,
                 input.toHex().constData(), qt.constData(), ours.constData());
    std::abort();
}

void compareReading(const QByteArray &text)
{
    const QString qtPath = freshPath("ini");
    const QString ourPath = freshPath("conf");
    putFile(qtPath, text);
    putFile(ourPath, text);
    QByteArray qtRead;
    QByteArray ourRead;
    {
        QSettings qt(qtPath, QSettings::IniFormat);
        QSettings ours(ourPath, settingsstore::settingsStoreFormat());
        qtRead = describedAll(qt);
        ourRead = describedAll(ours);
    }
    QFile::remove(qtPath);
    QFile::remove(ourPath);
    if (qtRead != ourRead)
        differ("readings", text, qtRead, ourRead);
}

// ---- The settings an input decodes to -------------------------------------

class Bytes
{
public:
    Bytes(const uint8_t *data, size_t size) : data(data), size(size) {}
    bool atEnd() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    QByteArray chunk()
    {
        const size_t length = std::min<size_t>(byte(), size - pos);
        const QByteArray bytes(reinterpret_cast<const char *>(data + pos), qsizetype(length));
        pos += length;
        return bytes;
    }
    template<typename T>
    T number()
    {
        T value{};
        const size_t length = std::min(sizeof(T), size - pos);
        std::memcpy(&value, data + pos, length);
        pos += length;
        return value;
    }

private:
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
};

QString utf16(const QByteArray &bytes)
{
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8)));
    return text;
}

QString text(const QByteArray &bytes, bool wide)
{
    return wide ? utf16(bytes) : QString::fromLatin1(bytes);
}

// Items of a list: parts of the chunk between 0x01 bytes.
QList<QByteArray> parts(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QList<QByteArray>() : bytes.split('\x01');
}

QVariant valueOf(uint8_t kind, Bytes &in)
{
    const bool wide = kind & 0x20;
    switch (kind & 0x1f) {
    case 0: return text(in.chunk(), wide);
    case 1: return in.chunk();
    case 2: return in.number<int>();
    case 3: return bool(in.byte() & 1);
    case 4: return in.number<double>();
    case 5: return in.number<qlonglong>();
    case 6: return in.number<uint>();
    case 7: {
        QStringList items;
        for (const QByteArray &part : parts(in.chunk()))
            items.append(text(part, wide));
        return items;
    }
    case 8: {
        // Each item's first byte picks its kind: text, bytes, an int, no value.
        QVariantList items;
        for (const QByteArray &part : parts(in.chunk())) {
            const char first = part.isEmpty() ? 0 : part.at(0);
            const QByteArray rest = part.mid(1);
            switch (uchar(first) % 5) {
            case 0: items.append(text(rest, wide)); break;
            case 1: items.append(rest); break;
            case 2: items.append(rest.size()); break;
            case 3: items.append(QVariant()); break;
            default: items.append(QVariant(QStringList{text(rest, wide)})); break;
            }
        }
        return items;
    }
    case 9: return QVariant();
    case 10: {
        // By its corners: any four numbers, without overflowing.
        const QPoint topLeft(in.number<int>(), in.number<int>());
        return QRect(topLeft, QPoint(in.number<int>(), in.number<int>()));
    }
    case 11: return QSize(in.number<int>(), in.number<int>());
    case 12: return QPoint(in.number<int>(), in.number<int>());
    case 13:
        return QDateTime::fromMSecsSinceEpoch(in.number<qint64>() % (Q_INT64_C(1) << 44), Qt::UTC);
    case 14: return QChar(in.number<char16_t>());
    case 15: return QUrl(text(in.chunk(), wide));
    case 16: return QVariantMap{{text(in.chunk(), wide), text(in.chunk(), wide)}};
    default: return text(in.chunk(), wide);
    }
}

void compareWriting(const QByteArray &input)
{
    Bytes in(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    QList<QPair<QString, QVariant>> writes;
    while (!in.atEnd() && writes.size() < 64) {
        const uint8_t kind = in.byte();
        const QString key = text(in.chunk(), kind & 0x40);
        writes.append({key, valueOf(kind, in)});
    }
    if (writes.isEmpty())
        return;

    const QString qtPath = freshPath("ini");
    const QString ourPath = freshPath("conf");
    {
        QSettings qt(qtPath, QSettings::IniFormat);
        QSettings ours(ourPath, settingsstore::settingsStoreFormat());
        for (const auto &[key, value] : std::as_const(writes)) {
            qt.setValue(key, value);
            ours.setValue(key, value);
        }
    }
    const QByteArray qtBytes = fileContent(qtPath);
    const QByteArray ourBytes = fileContent(ourPath);
    QFile::remove(qtPath);
    QFile::remove(ourPath);
    if (qtBytes != ourBytes)
        differ("written files", input, qtBytes, ourBytes);
}

// QSettings warns of empty keys, which inputs give often.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quietMessages);
    static int argc = 1;
    static char name[] = "fuzz_settings";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    folder = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/fuzz-settings-XXXXXX"));
    if (!folder->isValid())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    compareReading(input);
    compareWriting(input);
    return 0;
}
