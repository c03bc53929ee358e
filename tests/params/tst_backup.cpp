// Backup files: the JSON written is stable and complete, reads back to the same values, and every
// kind of bad file is refused with a message naming the problem.
#include "params/backup.h"
#include "tests/params/paramsfixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velt;
using namespace velt::link;
using namespace velt::params;

namespace {

// Factory values with three changes: a signed value stored as 0xFC18, a negative warning on
// channel 16, and 32767, the top of the analog range; the fixed time makes every call give the
// same file.
Backup sampleBackup()
{
    ParameterSet s = paramstest::factoryModule();
    s.set(reg::InvalidTemperature, 0xFC18);
    s.set(reg::channelWarn(16), static_cast<uint16_t>(-55));
    s.set(reg::analogUpper(8), 32767);
    return makeBackup(s, Connection{QStringLiteral("/dev/ttyUSB0"), 1, 9600, QStringLiteral("none")},
                      QDateTime(QDate(2026, 12, 17), QTime(2, 30), Qt::UTC));
}

// The sample backup as a JSON object, changed by `edit`, back to bytes.
QByteArray edited(const std::function<void(QJsonObject&)>& edit)
{
    // Going through QJsonObject drops duplicate keys and sorts them, so rows that need duplicates
    // or unusual spellings edit the bytes instead.
    QJsonObject root = QJsonDocument::fromJson(backupToJson(sampleBackup())).object();
    edit(root);
    return QJsonDocument(root).toJson();
}

void setRegister(QJsonObject& root, const QString& key, const QJsonValue& entry)
{
    // QJsonObject::value returns a copy, so the registers object is taken out, changed and put
    // back into the root.
    QJsonObject regs = root.value(QStringLiteral("registers")).toObject();
    regs.insert(key, entry);
    root.insert(QStringLiteral("registers"), regs);
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT
private slots:
    void writtenFileIsSortedCompleteAndReadable();
    void sameModuleGivesTheSameFileApartFromTheTime();
    void roundTripKeepsEveryRawValue();
    void badFilesAreRefusedWithAClearMessage_data();
    void badFilesAreRefusedWithAClearMessage();
    void filesAreReadWithAHardLimit_data();
    void filesAreReadWithAHardLimit();
    void pipesAndLargeFilesAreReadUpToTheLimit();
    void diffMarksOnlyDifferingRegisters();
    void saveAndLoadThroughAFile();
};

void TestBackup::writtenFileIsSortedCompleteAndReadable()
{
    const QByteArray json = backupToJson(sampleBackup());
    // Keys of one level appear in sorted order, registers by zero-padded number.
    QVERIFY(json.indexOf("\"connection\"") < json.indexOf("\"format\""));
    QVERIFY(json.indexOf("\"format\"") < json.indexOf("\"format_version\""));
    // Zero padding makes text order match number order: unpadded, "105" would sort before "19".
    QVERIFY(json.indexOf("\"005\"") < json.indexOf("\"019\""));
    QVERIFY(json.indexOf("\"019\"") < json.indexOf("\"066\""));
    QVERIFY(json.indexOf("\"099\"") < json.indexOf("\"105\""));
    QVERIFY(json.contains("\"saved_at\": \"2026-12-17T02:30:00Z\""));
    QVERIFY(json.contains("\"text\": \"NTC16\""));
    QVERIFY(json.contains("\"device\": \"/dev/ttyUSB0\""));
    const QJsonObject regs = QJsonDocument::fromJson(json).object().value(QStringLiteral("registers")).toObject();
    // One entry for each row of the parameter table, no more and no fewer.
    QCOMPARE(regs.size(), int(parameterTable().size()));
    // Signed registers as signed numbers, so the file reads as the module means them.
    QCOMPARE(regs.value(QStringLiteral("018")).toObject().value(QStringLiteral("raw")).toInt(), -1000);
    QCOMPARE(regs.value(QStringLiteral("018")).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("invalid_temperature"));
    // Register 81 is channelWarn(16), which sampleBackup set to -55.
    QCOMPARE(regs.value(QStringLiteral("081")).toObject().value(QStringLiteral("raw")).toInt(), -55);
    // The file ends with a newline after its closing brace.
    QVERIFY(json.endsWith("}\n"));
}

void TestBackup::sameModuleGivesTheSameFileApartFromTheTime()
{
    Backup a = sampleBackup();
    Backup b = sampleBackup();
    QCOMPARE(backupToJson(a), backupToJson(b));
    // Changing one register must change exactly one line, which requires each register to be
    // written on a line of its own.
    b.parameters.set(reg::NtcK, 20);
    const QList<QByteArray> la = backupToJson(a).split('\n');
    const QList<QByteArray> lb = backupToJson(b).split('\n');
    QCOMPARE(la.size(), lb.size());
    int differing = 0;
    for (int i = 0; i < la.size(); ++i)
        differing += la[i] != lb[i];
    QCOMPARE(differing, 1); // one changed register is one changed line
}

void TestBackup::roundTripKeepsEveryRawValue()
{
    const Backup original = sampleBackup();
    QString error;
    // The error text is filled only on failure; it is printed if the round trip fails.
    const std::optional<Backup> back = backupFromJson(backupToJson(original), &error);
    QVERIFY2(back, qPrintable(error));
    for (const ParameterInfo& info : parameterTable())
        QCOMPARE(back->parameters.value(info.reg), original.parameters.value(info.reg));
    QCOMPARE(back->modelText, QStringLiteral("NTC16"));
    QCOMPARE(back->modelNumber, 1);
    QCOMPARE(back->connection.device, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(back->savedAt, original.savedAt);
}

void TestBackup::badFilesAreRefusedWithAClearMessage_data()
{
    // Each row holds the file's bytes and a fragment that must appear, ignoring case, in the error
    // message.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QByteArray good = backupToJson(sampleBackup());
    // A file of whitespace alone counts as empty.
    QTest::newRow("empty") << QByteArray("  \n") << QStringLiteral("empty");
    QTest::newRow("not JSON") << QByteArray("address,value\n1,2\n") << QStringLiteral("not JSON");
    // Half of a good file stops inside the JSON, so parsing ends too early.
    QTest::newRow("truncated") << good.left(good.size() / 2) << QStringLiteral("ends too early");
    QTest::newRow("a JSON array") << QByteArray("[1, 2]") << QStringLiteral("not a parameter backup");
    QTest::newRow("another format") << edited([](QJsonObject& r) { r.insert(QStringLiteral("format"), QStringLiteral("x")); })
                                    << QStringLiteral("not a parameter backup");
    QTest::newRow("version 2") << edited([](QJsonObject& r) { r.insert(QStringLiteral("format_version"), 2); })
                               << QStringLiteral("format version 2");
    QTest::newRow("no version") << edited([](QJsonObject& r) { r.remove(QStringLiteral("format_version")); })
                                << QStringLiteral("no format version");
    QTest::newRow("no registers") << edited([](QJsonObject& r) { r.remove(QStringLiteral("registers")); })
                                  << QStringLiteral("no \"registers\"");
    // The register table has no register 9, so a file naming it is refused.
    QTest::newRow("unknown register")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("009"), QJsonObject{{QStringLiteral("raw"), 1}}); })
        << QStringLiteral("Register 9 is not a parameter");
    QTest::newRow("register 1 is no parameter")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("001"), QJsonObject{{QStringLiteral("raw"), 60}}); })
        << QStringLiteral("Register 1 is not a parameter");
    QTest::newRow("key not a number")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("ntc"), QJsonObject{{QStringLiteral("raw"), 1}}); })
        << QStringLiteral("\"ntc\" in \"registers\" is not a register number");
    // 40000 lies above 32767, the top of an analog limit.
    QTest::newRow("analog limit too large")
        << edited([](QJsonObject& r) {
               setRegister(r, QStringLiteral("083"),
                           QJsonObject{{QStringLiteral("name"), QStringLiteral("analog_upper_ch1")}, {QStringLiteral("raw"), 40000}});
           })
        << QStringLiteral("Register 83 (analog_upper_ch1) holds 40000, outside 0..32767");
    // A delay is unsigned, so -1 falls outside 0..65535.
    QTest::newRow("negative delay")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("007"), QJsonObject{{QStringLiteral("raw"), -1}}); })
        << QStringLiteral("outside 0..65535");
    QTest::newRow("relay function 3")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("006"), QJsonObject{{QStringLiteral("raw"), 3}}); })
        << QStringLiteral("outside 0..2");
    QTest::newRow("fractional value")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("019"), QJsonObject{{QStringLiteral("raw"), 10.5}}); })
        << QStringLiteral("no whole-number");
    QTest::newRow("text value")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("019"), QJsonObject{{QStringLiteral("raw"), QStringLiteral("10")}}); })
        << QStringLiteral("no whole-number");
    QTest::newRow("wrong name")
        << edited([](QJsonObject& r) {
               setRegister(r, QStringLiteral("019"),
                           QJsonObject{{QStringLiteral("name"), QStringLiteral("ntc_b")}, {QStringLiteral("raw"), 10}});
           })
        << QStringLiteral("called \"ntc_b\"");
    QTest::newRow("missing register") << edited([](QJsonObject& r) {
        QJsonObject regs = r.value(QStringLiteral("registers")).toObject();
        regs.remove(QStringLiteral("105"));
        r.insert(QStringLiteral("registers"), regs);
    }) << QStringLiteral("Register 105 (analog_lower_ch8) is missing");
    // A raw value of 4 is 0x0004: the high byte, which holds the address, is 0.
    QTest::newRow("address 0 in the comm word")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("016"), QJsonObject{{QStringLiteral("raw"), 4}}); })
        << QStringLiteral("address 0");
    // 0x0107 keeps address 1 in the high byte and puts code 7 in the low byte.
    QTest::newRow("baud code 7 without a rate")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("017"), QJsonObject{{QStringLiteral("raw"), 100}});
                                       setRegister(r, QStringLiteral("016"), QJsonObject{{QStringLiteral("raw"), 0x0107}}); })
        << QStringLiteral("name no baud rate");
    // Register 17 goes out with the pair whatever code register 16 names.
    QTest::newRow("unknown rate in 17")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("017"), QJsonObject{{QStringLiteral("raw"), 123}}); })
        << QStringLiteral("Register 17 (baud_hundreds) takes a known rate in hundreds of baud (12, 24, 48, 96, 144, 192, 384, 576, 1152), not 123.");
    // The reader keeps only the last of two equal keys; the file is refused instead.
    QByteArray twice = good;
    // The duplicate goes in ahead of the existing "019" entry by editing the bytes, because a
    // QJsonObject cannot hold the same key twice.
    twice.replace("\"registers\": {", "\"registers\": {\n        \"019\": {\"raw\": 99},");
    QTest::newRow("same register key twice") << twice << QStringLiteral("The key \"019\" appears twice in \"registers\"");
    QByteArray escaped = good;
    escaped.replace("\"registers\": {", "\"registers\": {\n        \"\\u0030\\u00319\": {\"raw\": 99},");
    QTest::newRow("same key twice, one escaped") << escaped << QStringLiteral("The key \"019\" appears twice");
    QByteArray format = good;
    // A second "format" key goes in just before "format_version" at the top level.
    format.replace("\"format_version\"", "\"format\": \"velt-parameters\", \"format_version\"");
    QTest::newRow("top-level key twice") << format << QStringLiteral("The key \"format\" appears twice in the file");
    // "13" and "013" name the same register, so both together count as a duplicate.
    QTest::newRow("013 and 13")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("13"), QJsonObject{{QStringLiteral("raw"), 300}}); })
        << QStringLiteral("Register 13 appears twice (\"013\" and \"13\")");
    // The entry of register 13 is moved under another key, so the spelling of the key is the only
    // thing wrong with the file.
    const auto respelt = [](const char* key) {
        return edited([key](QJsonObject& r) {
            QJsonObject regs = r.value(QStringLiteral("registers")).toObject();
            regs.insert(QLatin1String(key), regs.take(QStringLiteral("013")));
            r.insert(QStringLiteral("registers"), regs);
        });
    };
    // Only the three-digit, zero-padded spelling is accepted; the message names the one expected.
    QTest::newRow("key 13") << respelt("13") << QStringLiteral("\"13\" in \"registers\" is not written as a register key: register 13 is \"013\"");
    QTest::newRow("key +13") << respelt("+13") << QStringLiteral("\"+13\" in \"registers\" is not written as a register key");
    QTest::newRow("key 0013") << respelt("0013") << QStringLiteral("\"0013\" in \"registers\" is not written");
    QTest::newRow("key with a space") << respelt(" 013") << QStringLiteral("\" 013\" in \"registers\" is not written");
    QTest::newRow("name is a number")
        << edited([](QJsonObject& r) {
               setRegister(r, QStringLiteral("019"), QJsonObject{{QStringLiteral("name"), 19}, {QStringLiteral("raw"), 10}});
           })
        << QStringLiteral("Register 19's \"name\" is not a text");
    // An entry must be an object with a raw value; a bare number is refused.
    QTest::newRow("entry is a bare number")
        << edited([](QJsonObject& r) { setRegister(r, QStringLiteral("019"), 10); })
        << QStringLiteral("Register 19 (ntc_k) is not an entry");
    QTest::newRow("model is a text")
        << edited([](QJsonObject& r) { r.insert(QStringLiteral("model"), QStringLiteral("NTC16")); })
        << QStringLiteral("\"model\" is not");
    QTest::newRow("connection address is a text")
        << edited([](QJsonObject& r) {
               QJsonObject c = r.value(QStringLiteral("connection")).toObject();
               c.insert(QStringLiteral("address"), QStringLiteral("1"));
               r.insert(QStringLiteral("connection"), c);
           })
        << QStringLiteral("\"connection\" is not");
}

void TestBackup::badFilesAreRefusedWithAClearMessage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!backupFromJson(bytes, &error));
    // The expected fragment may stand anywhere in the message.
    QVERIFY2(error.contains(message, Qt::CaseInsensitive), qPrintable(error));
    // One sentence, not a list of complaints.
    QCOMPARE(error.count(QLatin1Char('\n')), 0);
}

void TestBackup::filesAreReadWithAHardLimit_data()
{
    // Each row names a path that loadBackup must refuse and a fragment of the message it gives.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    // Files that claim no size, or an endless one: read up to the limit, never further.
    QTest::newRow("endless device") << QStringLiteral("/dev/zero") << QStringLiteral("larger than 1048576 bytes");
    QTest::newRow("empty device") << QStringLiteral("/dev/null") << QStringLiteral("empty");
    // Files under /proc report a size of 0 yet have content; it is read and then refused as not
    // JSON.
    QTest::newRow("a /proc file of size 0") << QStringLiteral("/proc/self/status") << QStringLiteral("not JSON");
    QTest::newRow("no name") << QString() << QStringLiteral("No file name given");
    // A folder cannot be read as a file.
    QTest::newRow("a folder") << QStringLiteral("/tmp") << QStringLiteral("Cannot read /tmp");
}

void TestBackup::filesAreReadWithAHardLimit()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!loadBackup(path, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestBackup::pipesAndLargeFilesAreReadUpToTheLimit()
{
    QTemporaryDir dir;
    // A regular file one byte over the limit, and one whose backup is padded to the limit exactly.
    const QString large = dir.filePath(QStringLiteral("large.json"));
    QFile file(large);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray padded = backupToJson(sampleBackup());
    // Spaces are JSON whitespace, so the padded file still parses at exactly kBackupFileLimit
    // bytes; one more byte below makes it too large.
    padded += QByteArray(kBackupFileLimit - padded.size(), ' ');
    QCOMPARE(file.write(padded), kBackupFileLimit);
    file.close();
    QString error;
    QVERIFY2(loadBackup(large, &error), qPrintable(error));
    QVERIFY(file.open(QIODevice::Append));
    file.write(" ");
    file.close();
    QVERIFY(!loadBackup(large, &error));
    QVERIFY2(error.contains(QStringLiteral("larger than")), qPrintable(error));

    // A pipe that a writer feeds more than the limit: refused once the limit is passed, while
    // the writer still has bytes to give.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // 0600 leaves the pipe readable and writable by the owner only.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // With SIGPIPE ignored, a write after the reader has closed returns an error instead of ending
    // the test process.
    std::signal(SIGPIPE, SIG_IGN); // the writer outlives the reader
    // 64 chunks of 64 KiB are 4 MiB, four times the 1048576-byte limit; the open blocks until
    // loadBackup opens the pipe for reading.
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        const QByteArray chunk(64 * 1024, '{');
        for (int i = 0; i < 64 && fd >= 0; ++i)
            if (::write(fd, chunk.constData(), static_cast<size_t>(chunk.size())) < 0)
                break; // the reader has gone
        if (fd >= 0)
            ::close(fd);
    });
    // loadBackup must give up while the writer still has bytes to send; the join then waits for
    // the writer to stop on its failed write.
    QVERIFY(!loadBackup(fifo, &error));
    writer.join();
    QVERIFY2(error.contains(QStringLiteral("larger than")), qPrintable(error));
}

void TestBackup::diffMarksOnlyDifferingRegisters()
{
    const Backup file = sampleBackup();
    ParameterSet module = file.parameters;
    module.set(reg::NtcK, 20);
    // 0x0104 becomes 0x0204: the address byte goes from 1 to 2, so register 16 differs and is
    // marked as a communication register.
    module.set(reg::CommWord, 0x0204);
    const QList<DiffRow> rows = diffParameters(module, file.parameters);
    QCOMPARE(rows.size(), int(parameterTable().size()));
    QStringList differing;
    for (const DiffRow& r : rows)
        if (r.differs)
            differing << QStringLiteral("%1:%2").arg(r.reg).arg(r.communication);
    QCOMPARE(differing, (QStringList{QStringLiteral("16:1"), QStringLiteral("19:0")}));
    // A signed register shows 0xFC18 as -1000, a mask register shows its value as four hex digits.
    QCOMPARE(typedText(reg::InvalidTemperature, 0xFC18), QStringLiteral("-1000"));
    QCOMPARE(typedText(reg::TempAlarmMask, 0x0100), QStringLiteral("0x0100"));
}

void TestBackup::saveAndLoadThroughAFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("module.json"));
    QString error;
    // Saving and then loading the same path must both succeed; a missing file gives "Cannot read".
    QVERIFY2(saveBackup(path, sampleBackup(), &error), qPrintable(error));
    QVERIFY2(loadBackup(path, &error), qPrintable(error));
    QVERIFY(!loadBackup(dir.filePath(QStringLiteral("none.json")), &error));
    QVERIFY(error.contains(QStringLiteral("Cannot read")));
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
