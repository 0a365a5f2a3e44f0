// The text of the store's file: what Qt's own INI format writes and reads, so
// the files written so far read the same and a rewritten file looks as it
// did; and a write that the file cannot take is reported.
#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include "filecontent.h"
#include "settingsini.h"
#include "settingsstore.h"
#include "testmain.h"

using testsupport::fileContent;

namespace {

// Kind, null-ness and value, so an empty text and a null one, or 13 and "13",
// do not compare equal.
QString described(const QVariant &value)
{
    // The stream form of a QVariant carries its type and whether it is null, so an empty QString
    // and a null one give different hex. The type name in front separates 13 from "13".
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return QString::fromLatin1(value.typeName()) + QLatin1Char(' ')
        + QString::fromLatin1(bytes.toHex());
}

// Maps each key to its description. The empty key maps to a null string without reading its value,
// so for that key the two readers are compared only on whether it exists. QMap keeps the keys
// sorted, so the order allKeys gives does not matter.
QMap<QString, QString> describedAll(QSettings &settings)
{
    QMap<QString, QString> all;
    for (const QString &key : settings.allKeys())
        all.insert(key, key.isEmpty() ? QString() : described(settings.value(key)));
    return all;
}

void putFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Truncate replaces an existing file whole, so no bytes from an earlier content are left
    // behind.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Comparing the count written with the size fails the test on a short write, before any reader
    // sees a partial file.
    QCOMPARE(file.write(content), content.size());
}

} // namespace

// Every slot compares settingsini with Qt's own INI handling on the same bytes. The _data slots
// supply rows to the slot of the same name without the suffix.
class SettingsIniTest : public QObject
{
    Q_OBJECT

private slots:
    void writesWhatQtWrites_data();
    void writesWhatQtWrites();
    void aFileOfEveryKeyIsWrittenAsQtWritesIt();
    void readsWhatQtReads_data();
    void readsWhatQtReads();
    void aWriteTheFileCannotTakeFails_data();
    void aWriteTheFileCannotTakeFails();

private:
    // Holds every file the slots write. QTemporaryDir removes it when the test object goes.
    QTemporaryDir dir;
    // Counts the names handed out. The first call gives "f1.ini", the next "f2.conf", and so on.
    int files = 0;
    // A fresh name each time: Qt keeps what it read of a file by its name.
    QString freshPath(const char *extension)
    {
        return dir.filePath(QStringLiteral("f%1.").arg(++files) + QLatin1String(extension));
    }
};

// Each row is one key and one value. Several rows share a key, which is harmless because each row
// gets its own file.
void SettingsIniTest::writesWhatQtWrites_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    // What the client stores.
    QTest::newRow("address") << "ServerAddress" << QVariant("127.0.0.1");
    QTest::newRow("port") << "ServerPort" << QVariant(52284);
    QTest::newRow("time format") << "TimeFormat" << QVariant(12);
    QTest::newRow("negative int") << "miniSize" << QVariant(-40);
    QTest::newRow("true") << "showDate" << QVariant(true);
    QTest::newRow("false") << "roundTime" << QVariant(false);
    QTest::newRow("font family") << "miniFont" << QVariant("Lucida Grande");
    // The empty and the null text are separate rows: described tells them apart, so Qt and
    // settingsini must keep that difference too.
    QTest::newRow("empty text") << "ServerAddress" << QVariant(QString(""));
    QTest::newRow("null text") << "punchCommand" << QVariant(QString());
    QTest::newRow("quoted command")
        << "punchCommand" << QVariant("\"/opt/time tools/after punch\" -v");
    QTest::newRow("separators") << "location" << QVariant("Front; Back, Side=3");
    QTest::newRow("comment sign") << "location" << QVariant("Front; Back");
    QTest::newRow("blanks at the ends") << "location" << QVariant(" Front ");
    QTest::newRow("only a blank") << "location" << QVariant(" ");
    QTest::newRow("backslashes") << "punchCommand" << QVariant("C:\\tools\\punch.exe");
    // The literal is split after "\x01" because a hex escape takes every hex digit after it, and
    // "\x012" would be one character.
    QTest::newRow("control characters")
        << "lastUser" << QVariant(QString::fromLatin1("a\tb\nc\rd\x01" "2\x7f" "f\a\b\f\v"));
    // The explicit length 3 keeps the NUL. The split stops "\0" and "1" from forming one octal
    // escape.
    QTest::newRow("NUL") << "lastUser" << QVariant(QString::fromLatin1("a\0" "1", 3));
    QTest::newRow("leading @") << "lastUser" << QVariant("@home");
    QTest::newRow("Latin-1") << "lastUser" << QVariant(QString::fromLatin1("Zo\xeb M\xfcller"));
    QTest::newRow("beyond Latin-1") << "location" << QVariant(QString::fromUtf8("Caf\u00e9 \u20ac 1"));
    QTest::newRow("beyond 16 bits") << "location" << QVariant(QString::fromUtf8("\U0001F600"));
    // A lone surrogate has no UTF-8 form. Its string check is skipped below.
    QTest::newRow("lone surrogate") << "location" << QVariant(QString(QChar(0xd800)) + "x");
    QTest::newRow("ends in a surrogate") << "location" << QVariant(QString("x") + QChar(0xd800));

    // What a merged old preferences file can bring.
    QTest::newRow("list") << "users" << QVariant(QStringList{"ann", " bob ", "c,d", "@e"});
    QTest::newRow("list of one") << "users" << QVariant(QStringList{"ann"});
    QTest::newRow("empty list") << "users" << QVariant(QStringList{});
    QTest::newRow("mixed list") << "values" << QVariant(QVariantList{1, "x", true});
    QTest::newRow("list of one value") << "values" << QVariant(QVariantList{7});
    // Length 8 keeps the embedded NUL. The blank ends the "\xe9" escape before the 2.
    QTest::newRow("bytes") << "raw" << QVariant(QByteArray("a\0\"\\,\xe9 2", 8));
    QTest::newRow("no value") << "gone" << QVariant();
    QTest::newRow("rectangle") << "geometry" << QVariant(QRect(1, -2, 300, 40));
    QTest::newRow("size") << "size" << QVariant(QSize(640, 480));
    QTest::newRow("point") << "pos" << QVariant(QPoint(-5, 7));
    QTest::newRow("date and time")
        << "when" << QVariant(QDateTime(QDate(2011, 5, 3), QTime(10, 8), Qt::UTC));
    QTest::newRow("fraction") << "ratio" << QVariant(0.1);
    // Beyond the range of int, so the value stays a 64-bit integer.
    QTest::newRow("large number") << "big" << QVariant(Q_INT64_C(-9000000000));
    QTest::newRow("character") << "mark" << QVariant(QChar('x'));
    // Found by the differential fuzz target.
    QTest::newRow("list of escaped @ items")
        << "values" << QVariant(QVariantList{"@Invalid()", "@@x", QByteArray("b")});
    // The corners lie so far apart that the width, computed from them, does not fit in an int.
    QTest::newRow("rectangle whose corner wraps")
        << "geometry" << QVariant(QRect(QPoint(2147483000, -5), QPoint(-2147483000, 7)));

    // Keys.
    QTest::newRow("key in a group") << "window/width" << QVariant(5);
    QTest::newRow("key in a nested group") << "a/b/c" << QVariant(5);
    // Qt's INI format names the top-level section [General], so a group actually named General, in
    // either case, must be told apart from it.
    QTest::newRow("group named General") << "General/x" << QVariant(5);
    QTest::newRow("group named general") << "general/x" << QVariant(5);
    // Blanks and these signs are not written as they stand in a Qt INI key, so both writers must
    // escape them the same way.
    QTest::newRow("key with blanks and signs") << "my key%=;" << QVariant(5);
    QTest::newRow("key beyond ASCII") << QString::fromUtf8("k\u00eb\u20ac") << QVariant(5);
}

// Qt writes the file; settingsini must give the same bytes for the same pair. Reading those bytes
// back must then give the same key and value as Qt reads.
void SettingsIniTest::writesWhatQtWrites()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    const QString path = freshPath("ini");
    {
        // The inner scope ends before the file is read, because QSettings writes its changes out
        // when it is destroyed.
        QSettings qt(path, QSettings::IniFormat);
        qt.setValue(key, value);
    }
    const QByteArray expected = fileContent(path);
    // Guards against two empty outputs comparing equal. Even the "no value" row makes Qt write a
    // line.
    QVERIFY(!expected.isEmpty());
    const QByteArray written = settingsini::write({{key, value}});
    QCOMPARE(written, expected);

    // Read back, the value is what Qt reads from that file.
    const QString copy = freshPath("ini");
    putFile(copy, written);
    QSettings qtRead(copy, QSettings::IniFormat);
    const QSettings::SettingsMap read = settingsini::read(written);
    QCOMPARE(read.keys(), qtRead.allKeys());
    // With one key written, first() is that key's value. value(0) gives an empty key rather than
    // failing when Qt read no keys. Comparing descriptions makes the type and null-ness count as
    // well as the value.
    QCOMPARE(described(read.first()), described(qtRead.value(qtRead.allKeys().value(0))));
    // Text, numbers and truth values come back as text, as they do from Qt;
    // a broken surrogate has no UTF-8 form to come back from.
    if ((value.typeId() == QMetaType::QString && value.toString().isValidUtf16())
        || value.typeId() == QMetaType::Int || value.typeId() == QMetaType::Bool) {
        // toString gives "true" or "false" for a bool and decimal digits for an int, so for
        // example 52284 must come back as the text "52284".
        QCOMPARE(read.first().toString(), value.toString());
    }
}

// A whole file with many keys and a second group, so the order of sections and keys must match as
// well as each line.
void SettingsIniTest::aFileOfEveryKeyIsWrittenAsQtWritesIt()
{
    const QSettings::SettingsMap all{
        {"ServerAddress", "time.example.org"}, {"ServerPort", 52284},
        {"DisplayHours", true}, {"showDate", false}, {"miniSize", 13},
        {"miniFont", "DejaVu Sans"}, {"roundTime", true}, {"TimeFormat", 24},
        {"runCommand", true}, {"punchCommand", "\"/usr/bin/after punch\" --quiet"},
        {"passPunchType", false}, {"location", "Front desk, 2nd floor"},
        {"VerifyPassword", true}, {"lastUser", "Ann-Marie O'Neil"},
        {"Old/geometry", QRect(1, 2, 3, 4)}, {"zzz", QStringList{"x", "y"}}};
    const QString path = freshPath("ini");
    {
        QSettings qt(path, QSettings::IniFormat);
        // Each pair is set in map order, the same map that write receives.
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            qt.setValue(it.key(), it.value());
    }
    QCOMPARE(settingsini::write(all), fileContent(path));
}

// Raw bytes, many of them malformed. A row checks only that both readers agree, not any particular
// value.
void SettingsIniTest::readsWhatQtReads_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("a file the client wrote")
        << QByteArray("[General]\nDisplayHours=true\nServerAddress=127.0.0.1\nServerPort=52284\n"
                      "TimeFormat=12\nVerifyPassword=false\nlastUser=ann\nlocation=\"a, b\"\n"
                      "miniFont=Lucida Grande\nminiSize=13\npunchCommand=\"\\\"/bin/x y\\\" -v\"\n"
                      "roundTime=false\nrunCommand=true\nshowDate=true\n");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("groups")
        << QByteArray("[General]\na=1\n\n[grp]\nb=2\nsub\\c=3\n\n[%General]\nd=4\n[%GENERAL]\ne=5\n");
    // A group seen twice, so both readers must agree on how its keys merge and which of a repeated
    // key wins.
    QTest::newRow("group again") << QByteArray("[g]\na=1\n[General]\nb=2\n[g]\na=3\nc=4\n");
    QTest::newRow("no group line") << QByteArray("a=1\nb=two\n");
    QTest::newRow("comments")
        << QByteArray("; first\n[General]\n;a=0\na=1 ; after\nb=\"x;y\" ; after\n#c=2\n");
    QTest::newRow("quotes")
        << QByteArray("a=\" x, y \"\nb=\"x\" \"y\"\nc=x \" y \" z\nd=\"\"\ne=\"open\n");
    QTest::newRow("quote across lines") << QByteArray("a=\"x\ny\"\nb=2\n");
    QTest::newRow("escapes")
        << QByteArray("a=\\t\\n\\r\\a\\b\\f\\v\\\"\\'\\?\\\\\nb=\\x41\\x20\\x263a\\101\\0\\0771\n"
                      "c=\\q\\;\\,\nd=x\\\ne=\\x\n");
    QTest::newRow("blanks kept and dropped")
        << QByteArray("a=  x  \nb=\\x20x\\x20\nc= \\ty\\t \nd=\t\n");
    QTest::newRow("line continued") << QByteArray("a=one\\\ntwo\nb=three\\\r\nfour\n");
    QTest::newRow("lists") << QByteArray("a= x , y ,z \nb=1,\nc=,\nd=\" a \", \"b,c\"\ne=@@x, @@y\n");
    QTest::newRow("CR LF and CR line ends") << QByteArray("[General]\r\na=1\r\nb=2\rc=3\r\n");
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[General]\na=1\n");
    // Both readers must keep the same one of the two values.
    QTest::newRow("duplicate key") << QByteArray("a=1\na=2\n");
    QTest::newRow("lines without a value") << QByteArray("a\n=1\n  =2\nb=\n[General\nc=3\n[]\nd=4\n");
    QTest::newRow("blanks around keys") << QByteArray("  a  =1\n\tb\t=2\n\fc\v=3\n\f[g]\nd=4\n");
    QTest::newRow("@ forms")
        << QByteArray("a=@Rect(1 2 3 4)\nb=@Size(5 6)\nc=@Point(7 8)\nd=@Invalid()\n"
                      "e=@ByteArray(x\\0y)\nf=@@home\ng=@Rect(1 2)\nh=@Other(1)\ni=@\n"
                      "j=@String(a\\0b)\nk=@Variant(\\0\\0\\0\\x7f)\nl=@ByteArray(\xc3\xa9)\n"
                      "m=@Variant(\\0\\0\\0\\n\\0\\0\\0\\0\\x4\\0x\\0y)\nn=1, @Size(1 2)\n");
    QTest::newRow("escaped keys")
        << QByteArray("%20x%U20AC=1\nsub\\key=2\n%zz=3\n%=4\na%=5\n%U00e9=6\n%2=7\n");
    // Bytes that are not valid UTF-8, in a value and in a key.
    QTest::newRow("bytes beyond UTF-8") << QByteArray("a=\xff\xfe\xc3\nb\xe9=1\n");
    QTest::newRow("parser noise")
        << QByteArray("[[[\n]]]\n[General\n\\\\\\\n\"\"\"\n;;;\n@Variant(\n\xef\xbb\xbf\xfe\xff\n"
                      "[\xc3\x28]\n=\n==\n\\x\\u\\0\n");
    // Length 11 keeps the NUL between x and y.
    QTest::newRow("NUL bytes") << QByteArray("a=x\0y\nb=1\n", 11);
    // Found by the differential fuzz target.
    QTest::newRow("list of escaped @ items") << QByteArray("k=@@Invalid(), @@@x, @ByteArray(b)\n");
    QTest::newRow("byte-order mark after % or \\ in a key")
        << QByteArray("a%\xef\xbb\xbf=1\nb\\\xef\xbb\xbf=2\n%\xef\xbb\xbf=#\xff" "b\n");
    QTest::newRow("blanks after the byte-order mark") << QByteArray("\xef\xbb\xbf  a \t=1\nb=2\n");
    QTest::newRow("\\v and \\f after the byte-order mark")
        << QByteArray("\xef\xbb\xbf\v\f b=1\n");
    QTest::newRow("two byte-order marks") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf" "a=1\n");
    QTest::newRow("byte-order mark, line break, blanks")
        << QByteArray("\xef\xbb\xbf  \n  a=1\n\xef\xbb\xbf b=2\n \xef\xbb\xbf\v c=3\n");
    QTest::newRow("byte-order mark before a group")
        << QByteArray("\xef\xbb\xbf [g]\na=1\n\xef\xbb\xbf[h]\nb=2\n");
    QTest::newRow("byte-order mark alone before =") << QByteArray("\xef\xbb\xbf\t=1\nx=2\n");
    QTest::newRow("signs and blanks in key escapes")
        << QByteArray("a%-F=1\nb%+F=2\nc% F=3\nd%U0x41=4\ne%U-001=5\nf%F =6\n");
    QTest::newRow("broken UTF-8 ending a key") << QByteArray("\xd0=1\n\xff\xef=2\n\\\xe4=3\n");
    QTest::newRow("rectangle whose corner wraps")
        << QByteArray("r=@Rect(2147483647 0 5 -2147483648)\ns=@Rect(-2147483648 1 -1 2147483647)\n");
}

// The same bytes go into two files, one read by Qt's INI format and one by the store's format.
// Comparing full descriptions makes keys, types and null-ness all have to agree.
void SettingsIniTest::readsWhatQtReads()
{
    QFETCH(QByteArray, text);
    const QString qtPath = freshPath("ini");
    const QString ourPath = freshPath("conf");
    putFile(qtPath, text);
    putFile(ourPath, text);
    QSettings qt(qtPath, QSettings::IniFormat);
    QSettings ours(ourPath, settingsstore::settingsStoreFormat());
    QCOMPARE(describedAll(ours), describedAll(qt));
}

// Each row gives a path and whether writeDevice should report the write as done.
void SettingsIniTest::aWriteTheFileCannotTakeFails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("saved");
    // Every write to this device fails for want of space.
    QTest::newRow("a full device") << "/dev/full" << false;
    // An empty path makes the test use a fresh file in the temporary directory.
    QTest::newRow("a file with room") << "" << true;
}

void SettingsIniTest::aWriteTheFileCannotTakeFails()
{
    QFETCH(QString, path);
    QFETCH(bool, saved);
    // Filled in here because the temporary directory's paths are only known at run time.
    if (path.isEmpty())
        path = freshPath("conf");
    const QSettings::SettingsMap map{{"ServerAddress", "127.0.0.1"}, {"ServerPort", 52284}};
    QFile file(path);
    // Buffered as QSettings opens its file, so the failure shows only when
    // the buffer is handed on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // writeDevice reports whether the device took every byte. On a full device it must say false.
    QCOMPARE(settingsini::writeDevice(file, map), saved);
    file.close();
    // Only a saved file is checked, and it must hold exactly what write returns for the same map.
    if (saved)
        QCOMPARE(fileContent(path), settingsini::write(map));

    // An in-memory device takes any write, so writeDevice must report true and leave the same
    // bytes as write.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(settingsini::writeDevice(buffer, map));
    QCOMPARE(buffer.data(), settingsini::write(map));
}

QUORVEL_TEST_MAIN(SettingsIniTest)
#include "tst_settingsini.moc"
