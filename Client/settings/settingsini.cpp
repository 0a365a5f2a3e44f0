#include "settingsini.h"

#include <QDataStream>
#include <QDateTime>
#include <QFileDevice>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringEncoder>

namespace settingsini {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kByteOrderMark[] = "\xef\xbb\xbf";

bool isHexDigit(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---- Writing -------------------------------------------------------------

// Letters, digits and "_-." as they are, "/" as "\", the rest as %XX or %UXXXX.
void appendKey(QByteArray &out, QStringView key)
{
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '_' || c == '-' || c == '.') {
            out += char(c);
        } else if (c <= 0xff) {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 0xf];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kUpperHex[(c >> shift) & 0xf];
        }
    }
}

QString streamed(const QVariant &value, QDataStream::Version version)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    stream << value;
    return QString::fromLatin1(bytes);
}

// One value as text, with the "@" forms for what is no plain text.
QString variantText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray())
            + QLatin1Char(')');
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text.contains(QChar(0)))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            return QLatin1Char('@') + text;
        return text;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    case QMetaType::QRect: {
        // Width and height wrap as in Qt's writer, without overflowing.
        const QRect r = value.toRect();
        const int width = int(uint(r.right()) - uint(r.left()) + 1u);
        const int height = int(uint(r.bottom()) - uint(r.top()) + 1u);
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(width).arg(height);
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    case QMetaType::QDateTime:
        return QStringLiteral("@DateTime(") + streamed(value, QDataStream::Qt_5_6)
            + QLatin1Char(')');
    default:
        return QStringLiteral("@Variant(") + streamed(value, QDataStream::Qt_4_0)
            + QLatin1Char(')');
    }
}

// Escapes a value's text; quoted when it holds a separator or starts or ends
// with a blank. A hex digit right after a numeric escape is escaped too, so
// the reader cannot take it for part of that escape.
void appendText(QByteArray &out, const QString &text)
{
    // Streamed bytes stay bytes; everything else goes out as UTF-8.
    const bool asUtf8 = !text.startsWith(QLatin1String("@ByteArray("))
        && !text.startsWith(QLatin1String("@Variant("))
        && !text.startsWith(QLatin1String("@DateTime("));
    // One encoder for the whole text, as Qt's writer has: a surrogate that
    // finds no partner in the next encoded character becomes U+FFFD, or is
    // left out at the end.
    QStringEncoder utf8(QStringEncoder::Utf8);
    const qsizetype start = out.size();
    bool needsQuotes = false;
    bool guardDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        if (guardDigit && isHexDigit(c)) {
            out += "\\x" + QByteArray::number(uint(c), 16);
            continue;
        }
        guardDigit = false;
        switch (c) {
        case 0:
            out += "\\0";
            guardDigit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c < 0x20 || (c >= 0x7f && !asUtf8)) {
                out += "\\x" + QByteArray::number(uint(c), 16);
                guardDigit = true;
            } else if (asUtf8) {
                out += utf8(text.at(i));
            } else {
                out += char(c);
            }
        }
    }
    if (needsQuotes
        || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendValue(QByteArray &out, const QVariant &value)
{
    const int type = value.metaType().id();
    const bool isList = type == QMetaType::QStringList
        || (type == QMetaType::QVariantList && value.toList().size() != 1);
    if (!isList) {
        appendText(out, variantText(value));
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        appendText(out, variantText(items.at(i)));
    }
}

// ---- Reading -------------------------------------------------------------

// Before a line: blanks and line breaks. Around a key: any white space.
bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isWhiteSpace(char c)
{
    return isLineSpace(c) || c == '\v' || c == '\f';
}

struct Line
{
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype equals = -1;
};

// The next line with content. A backslash takes the next character with it
// (so a line may go on after a backslash and a line break), a quoted part
// may span lines, a ";" outside quotes starts a comment to the line's end.
bool nextLine(const QByteArray &text, qsizetype &pos, Line &line)
{
    const qsizetype n = text.size();
    for (;;) {
        while (pos < n && isLineSpace(text.at(pos)))
            ++pos;
        if (pos >= n)
            return false;
        if (text.at(pos) != ';')
            break;
        while (pos < n && text.at(pos) != '\n' && text.at(pos) != '\r')
            ++pos;
    }
    line = Line();
    line.start = pos;
    bool quoted = false;
    while (pos < n) {
        const char c = text.at(pos);
        if (c == '\\') {
            ++pos;
            if (pos < n) {
                const char next = text.at(pos++);
                if (pos < n
                    && ((next == '\n' && text.at(pos) == '\r')
                        || (next == '\r' && text.at(pos) == '\n')))
                    ++pos;
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '=' && line.equals < 0)
                line.equals = pos;
            else if (c == '\n' || c == '\r' || c == ';')
                break;
        }
        ++pos;
    }
    line.end = pos;
    return true;
}

// Undoes appendKey: "\" is "/", %XX and %UXXXX are characters, the rest UTF-8.
// Qt's reader drops a byte-order mark at the start of a key, and only there.
QString keyText(QByteArrayView raw, bool dropLeadingMark = true)
{
    QString key;
    qsizetype i = 0;
    if (dropLeadingMark && raw.startsWith(kByteOrderMark))
        i = 3;
    while (i < raw.size()) {
        const char c = raw.at(i);
        if (c == '\\') {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != '%' || i == raw.size() - 1) {
            qsizetype j = i + 1;
            while (j < raw.size() && raw.at(j) != '%' && raw.at(j) != '\\')
                ++j;
            // A byte-order mark after the key's start is part of it, though
            // fromUtf8 would drop it at the start of this run.
            QByteArrayView run = raw.sliced(i, j - i);
            while (run.startsWith(kByteOrderMark)) {
                key += QChar(0xfeff);
                run = run.sliced(3);
            }
            key += QString::fromUtf8(run);
            i = j;
            continue;
        }
        qsizetype first = i + 1;
        qsizetype digits = 2;
        if (raw.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        // Read as Qt reads it, as an unsigned number: leading blanks, a "+"
        // and a "0x" pass, a "-" does not.
        bool ok = first + digits <= raw.size();
        const uint code = ok ? raw.sliced(first, digits).toUInt(&ok, 16) : 0;
        if (!ok) {
            key += QLatin1Char('%');
            ++i;
            continue;
        }
        key += QChar(char16_t(code));
        i = first + digits;
    }
    return key;
}

void chopBlanks(QString &text, qsizetype limit)
{
    qsizetype size = text.size();
    while (size > limit && (text.at(size - 1) == QLatin1Char(' ')
                            || text.at(size - 1) == QLatin1Char('\t')))
        --size;
    text.truncate(size);
}

// Undoes appendText; a value with commas outside quotes is a list. Blanks
// around unquoted items are dropped; escaped ones are kept.
bool parseText(QByteArrayView raw, QString &text, QStringList &list)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const qsizetype n = raw.size();
    bool isList = false;
    bool inQuotes = false;
    bool wasQuoted = false;
    qsizetype i = 0;
    qsizetype keepFrom = 0;   // blanks before this index are escaped, not dropped
    auto skipBlanks = [&] {
        while (i < n && (raw.at(i) == ' ' || raw.at(i) == '\t'))
            ++i;
        keepFrom = text.size();
    };
    // A numeric escape: digits while they last, the value as one character.
    auto numeric = [&](int base) {
        char16_t code = 0;
        while (i < n) {
            const int v = hexValue(raw.at(i));
            if (v < 0 || v >= base)
                break;
            code = char16_t(code * base + v);
            ++i;
        }
        text += QChar(code);
    };
    // Input that ends inside an escape keeps its trailing blanks.
    auto finish = [&] {
        if (isList)
            list.append(text);
        return isList;
    };
    skipBlanks();
    while (i < n) {
        const char c = raw.at(i);
        if (c == '\\') {
            ++i;
            if (i >= n)
                return finish();
            const char e = raw.at(i++);
            switch (e) {
            case 'a': text += QLatin1Char('\a'); break;
            case 'b': text += QLatin1Char('\b'); break;
            case 'f': text += QLatin1Char('\f'); break;
            case 'n': text += QLatin1Char('\n'); break;
            case 'r': text += QLatin1Char('\r'); break;
            case 't': text += QLatin1Char('\t'); break;
            case 'v': text += QLatin1Char('\v'); break;
            case '"':
            case '?':
            case '\'':
            case '\\':
                text += QLatin1Char(e);
                break;
            case 'x':
                if (i >= n)
                    return finish();
                if (hexValue(raw.at(i)) >= 0) {
                    numeric(16);
                    if (i >= n)
                        return finish();
                }
                break;
            case '\n':
            case '\r':
                // A continued line.
                if (i < n && (raw.at(i) == '\n' || raw.at(i) == '\r') && raw.at(i) != e)
                    ++i;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    --i;
                    numeric(8);
                    if (i >= n)
                        return finish();
                }
                // Any other escaped character is dropped.
                break;
            }
            keepFrom = text.size();
        } else if (c == '"') {
            ++i;
            wasQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!wasQuoted)
                chopBlanks(text, keepFrom);
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(text);
            text.clear();
            wasQuoted = false;
            ++i;
            skipBlanks();
        } else {
            qsizetype j = i + 1;
            while (j < n && raw.at(j) != '\\' && raw.at(j) != '"' && raw.at(j) != ',')
                ++j;
            text += utf8(raw.sliced(i, j - i));
            i = j;
        }
    }
    if (!wasQuoted)
        chopBlanks(text, keepFrom);
    return finish();
}

// The items between "(" at `open` and the final ")", split at blanks.
QStringList arguments(const QString &text, qsizetype open)
{
    QStringList items;
    QString item;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(')')) {
            items.append(item);
        } else if (c == QLatin1Char(' ')) {
            items.append(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

QVariant unstreamed(const QString &bytes, QDataStream::Version version)
{
    QByteArray data = bytes.toLatin1();
    QDataStream stream(&data, QIODevice::ReadOnly);
    stream.setVersion(version);
    QVariant value;
    stream >> value;
    return value;
}

// Undoes variantText.
QVariant textVariant(const QString &text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return QStringView(text).sliced(8).chopped(1).toString();
        if (text.startsWith(QLatin1String("@Variant(")))
            return unstreamed(text.sliced(9), QDataStream::Qt_4_0);
        if (text.startsWith(QLatin1String("@DateTime(")))
            return unstreamed(text.sliced(10), QDataStream::Qt_5_6);
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = arguments(text, 5);
            if (a.size() == 4) {
                // The far corner wraps as in Qt's reader, without overflowing.
                const int x = a[0].toInt();
                const int y = a[1].toInt();
                return QRect(QPoint(x, y), QPoint(int(uint(x) + uint(a[2].toInt()) - 1u),
                                                  int(uint(y) + uint(a[3].toInt()) - 1u)));
            }
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList a = arguments(text, 5);
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList a = arguments(text, 6);
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.sliced(1);
    return text;
}

// A list of texts, or of values once any item is an "@" form.
// Each item is unescaped once: by textVariant when the list holds values,
// else by dropping the first "@" of "@@".
QVariant listVariant(const QStringList &items)
{
    QStringList texts = items;
    for (QString &item : texts) {
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        if (item.size() < 2 || item.at(1) != QLatin1Char('@')) {
            QVariantList values;
            for (const QString &text : items)
                values.append(textVariant(text));
            return values;
        }
        item.remove(0, 1);
    }
    return texts;
}

} // namespace

QByteArray write(const QSettings::SettingsMap &map)
{
    // Keys up to their first "/" name the group; the map's order sorts the
    // groups by name and the keys within each.
    QMap<QString, QSettings::SettingsMap> groups;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString &key = it.key();
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        if (slash < 0)
            groups[QString()].insert(key, it.value());
        else
            groups[key.left(slash)].insert(key.mid(slash + 1), it.value());
    }
    QByteArray out;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        if (group != groups.cbegin())
            out += '\n';
        QByteArray name;
        appendKey(name, group.key());
        if (name.isEmpty())
            out += "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            out += "[%General]";
        else
            out += '[' + name + ']';
        out += '\n';
        for (auto it = group->cbegin(); it != group->cend(); ++it) {
            appendKey(out, it.key());
            out += '=';
            appendValue(out, it.value());
            out += '\n';
        }
    }
    return out;
}

// Only blanks and tabs, so still the first line of the text.
bool onlyBlanks(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

QSettings::SettingsMap read(const QByteArray &text)
{
    QSettings::SettingsMap map;
    QString group;   // empty, or the group's name and "/"
    const bool marked = text.startsWith(kByteOrderMark);
    qsizetype pos = marked ? 3 : 0;
    bool firstLine = true;
    Line line;
    while (nextLine(text, pos, line)) {
        // Qt's reader takes the byte-order mark for the start of the first
        // line's key: the white space between them stays in the key.
        const bool markLine =
            firstLine && marked && onlyBlanks(QByteArrayView(text).sliced(3, line.start - 3));
        firstLine = false;
        const QByteArrayView content(text.constData() + line.start, line.end - line.start);
        if (content.front() == '[') {
            const qsizetype close = content.indexOf(']');
            QByteArray name = (close < 0 ? content.sliced(1) : content.sliced(1, close - 1))
                                  .toByteArray().trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                group.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                group = QString::fromLatin1(name.sliced(1)) + QLatin1Char('/');
            else
                group = keyText(name) + QLatin1Char('/');
            continue;
        }
        if (line.equals < 0)
            continue;
        const qsizetype keyFrom = markLine ? 3 : line.start;
        QByteArrayView rawKey(text.constData() + keyFrom, line.equals - keyFrom);
        while (!rawKey.isEmpty() && isWhiteSpace(rawKey.back()))
            rawKey.chop(1);
        while (!markLine && !rawKey.isEmpty() && isWhiteSpace(rawKey.front()))
            rawKey = rawKey.sliced(1);
        // The mark that started the line was the one a key may lose.
        const QString key = group + keyText(rawKey, !markLine);
        QString value(QLatin1String(""));   // an empty value reads as empty, not null
        QStringList items;
        const QByteArrayView rawValue = content.sliced(line.equals - line.start + 1);
        if (parseText(rawValue, value, items))
            map.insert(key, listVariant(items));
        else
            map.insert(key, textVariant(value));
    }
    return map;
}

bool readDevice(QIODevice &device, QSettings::SettingsMap &map)
{
    map = read(device.readAll());
    return true;
}

bool writeDevice(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QByteArray text = write(map);
    if (device.write(text) != text.size())
        return false;
    // QSettings commits the file after this returns true, even when the data
    // never left the buffer: flush here so a full disk fails the write.
    if (auto *file = qobject_cast<QFileDevice *>(&device))
        return file->flush() && file->error() == QFileDevice::NoError;
    return true;
}

} // namespace settingsini
