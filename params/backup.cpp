/*
 * Turns a module's parameter set into a backup JSON document and back, and compares a module's
 * values with a file's. Writing puts every register of parameterTable() under its zero-padded
 * number key, with the model and connection beside it, and saveBackup stores that through
 * QSaveFile. Reading goes loadBackup, then readLimited, then backupFromJson, which rejects the
 * whole file at the first problem it meets. The checks run from syntax and duplicate keys through
 * types, spelling, ranges and completeness to the same refusal check a live write passes, so a
 * returned Backup holds every table register. diffParameters and typedText serve the display of a
 * module against a file.
 */
#include "params/backup.h"

#include "link/lineoptions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velt::params {

// The value the "format" member must carry; backupFromJson refuses any file whose format text
// differs.
const char* const kBackupFormatName = "velt-parameters";

namespace {

// Decimal, zero-padded to at least three digits: register 13 gives "013" and register 5 gives
// "005", while register 1234 keeps all four digits because 3 is only a minimum width.
QString registerKey(uint16_t reg) { return QStringLiteral("%1").arg(reg, 3, 10, QLatin1Char('0')); }

// True only for a JSON number with no fractional part whose magnitude is below 1e9: 13.0 passes,
// while 13.5, the text "13", infinity and 2e9 fail. The bound keeps later casts to int in range.
bool isWholeNumber(const QJsonValue& v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e9;
}

// A JSON object may name a key twice; the JSON reader keeps only the last, so a file that sets a
// register twice would pass unnoticed. This walks the text (already known to be valid JSON) and
// returns the first key that appears twice in one object, with the key of the object holding it.
struct DuplicateKey {
    QString key;
    QString inside; // empty at the top level
};

// Wrapping the quoted token in an array lets the JSON reader decode it, so keys are compared by
// what they mean rather than how they are spelled; a token that does not decode yields an empty
// string.
QString jsonStringText(const QByteArray& token)
{
    // The token with its quotes; the reader undoes its escapes ("\u0031" is "1").
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + token + "]");
    return doc.array().at(0).toString();
}

// Keeps one Level per open brace or bracket, and only objects collect keys. A string counts as a
// key only while its object expects one: that is true right after '{' and after each ',', and
// false once a key is read, so string values are never taken for keys.
std::optional<DuplicateKey> findDuplicateKey(const QByteArray& json)
{
    struct Level {
        bool object = false;
        bool expectKey = false;
        QString name;     // the key this object or array sits under
        // The most recent key, which names any object or array opened next.
        QString lastKey;
        // Decoded keys already seen in this object.
        QSet<QString> keys;
    };
    std::vector<Level> levels;
    const qsizetype n = json.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = json[i];
        switch (c) {
        case '{':
        case '[': {
            Level level;
            level.object = c == '{';
            level.expectKey = level.object;
            // Only a child of an object inherits a name; a child of an array keeps an empty name.
            if (!levels.empty() && levels.back().object)
                level.name = levels.back().lastKey;
            levels.push_back(std::move(level));
            break;
        }
        case '}':
        case ']':
            // The guard keeps an unmatched closer from popping an empty stack.
            if (!levels.empty())
                levels.pop_back();
            break;
        case ',':
            // A comma inside an object ends a member, so the next string is a key; inside an array
            // it changes nothing.
            if (!levels.empty() && levels.back().object)
                levels.back().expectKey = true;
            break;
        case '"': {
            const qsizetype start = i;
            // Runs to the closing quote, stepping over the character after each backslash so an
            // escaped quote does not end the string; i is left on the closing quote.
            for (++i; i < n && json[i] != '"'; ++i)
                if (json[i] == '\\')
                    ++i;
            // A string that is a value, or that sits in an array, is skipped whole.
            if (levels.empty() || !levels.back().object || !levels.back().expectKey)
                break;
            Level& level = levels.back();
            level.expectKey = false;
            level.lastKey = jsonStringText(json.mid(start, i - start + 1));
            // Example: {"a":1,"a":2} gives key "a" with an empty inside, and
            // {"registers":{"013":{},"013":{}}} gives "013" inside "registers".
            if (level.keys.contains(level.lastKey))
                return DuplicateKey{level.lastKey, level.name};
            level.keys.insert(level.lastKey);
            break;
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

// The register number of a key as a person may have meant it ("13", "+13", " 013"), or -1.
int lenientRegisterNumber(const QString& key)
{
    bool number = false;
    // Parses in base 10 after trimming, so a leading zero never means octal and " 013" is 13;
    // negative, out-of-range or non-numeric text gives -1.
    const int r = key.trimmed().toInt(&number, 10);
    return number && r >= 0 && r <= 0xFFFF ? r : -1;
}

// A text member that must be a string when present.
bool stringOrAbsent(const QJsonObject& object, const char* name)
{
    const QJsonValue v = object.value(QLatin1String(name));
    return v.isUndefined() || v.isString();
}

// A member that must be a whole number, in isWholeNumber's sense, when present.
bool wholeOrAbsent(const QJsonObject& object, const char* name)
{
    const QJsonValue v = object.value(QLatin1String(name));
    return v.isUndefined() || isWholeNumber(v);
}

} // namespace

// Copies each table register's value into the backup's own ParameterSet and converts the time to
// UTC. The model text and number are set both on the Backup and on its parameters, which is the
// same shape backupFromJson returns.
Backup makeBackup(const ParameterSet& set, const Connection& connection, const QDateTime& savedAt)
{
    Backup b;
    b.savedAt = savedAt.toUTC();
    b.modelText = set.modelText;
    b.modelNumber = set.modelNumber;
    b.connection = connection;
    for (const ParameterInfo& info : parameterTable())
        b.parameters.set(info.reg, set.value(info.reg));
    b.parameters.modelText = set.modelText;
    b.parameters.modelNumber = set.modelNumber;
    return b;
}

// Each register entry holds the table name and, under "raw", the number typedValue gives for the
// stored word; backupFromJson turns that number back into a word with rawValue. For example,
// register 13 goes under the key "013".
QByteArray backupToJson(const Backup& backup)
{
    QJsonObject registers;
    for (const ParameterInfo& info : parameterTable()) {
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), QString::fromLatin1(info.name));
        entry.insert(QStringLiteral("raw"), typedValue(info, backup.parameters.value(info.reg)));
        registers.insert(registerKey(info.reg), entry);
    }
    QJsonObject connection{
        {QStringLiteral("device"), backup.connection.device},
        {QStringLiteral("address"), backup.connection.address},
        {QStringLiteral("baud"), backup.connection.baud},
        {QStringLiteral("parity"), backup.connection.parity},
    };
    QJsonObject model{
        {QStringLiteral("text"), backup.modelText},
        {QStringLiteral("number"), backup.modelNumber},
    };
    // saved_at is ISO 8601 text in UTC, and backupFromJson reads it back with the same format.
    QJsonObject root{
        {QStringLiteral("format"), QString::fromLatin1(kBackupFormatName)},
        {QStringLiteral("format_version"), backup.formatVersion},
        {QStringLiteral("saved_at"), backup.savedAt.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("model"), model},
        {QStringLiteral("connection"), connection},
        {QStringLiteral("registers"), registers},
    };
    // QJsonObject keeps its keys sorted, so the members come out in key order whatever order they
    // were inserted in.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The checks run in a fixed order and the first failure wins. The order is: emptiness, JSON
// syntax, top-level object, duplicate keys, format name and version, descriptive member types,
// then registers key by key, completeness, the communication word, and writeRefusal for every
// value. A Backup comes back only when all of them pass.
std::optional<Backup> backupFromJson(const QByteArray& bytes, QString* error)
{
    // Sets *error when a pointer is given and yields nothing, so each check ends in a single
    // return.
    auto fail = [&](const QString& text) -> std::optional<Backup> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // Text that is only whitespace counts as empty and gets its own message rather than a parse
    // error.
    if (bytes.trimmed().isEmpty())
        return fail(QStringLiteral("The file is empty."));
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError) {
        // An unterminated object, array or string, an illegal value, or an error at or beside the
        // last byte all suggest a cut-off file. Together with a leading '{', that gives the
        // truncation message; anything else gets the parser's own description.
        const bool truncated = parse.error == QJsonParseError::UnterminatedObject
            || parse.error == QJsonParseError::UnterminatedArray || parse.error == QJsonParseError::UnterminatedString
            || parse.error == QJsonParseError::IllegalValue || parse.offset >= bytes.size() - 1;
        return fail(truncated && bytes.trimmed().startsWith('{')
                        ? QStringLiteral("The file ends too early (at byte %1): it is not a complete backup.")
                              .arg(parse.offset)
                        : QStringLiteral("The file is not JSON: %1 at byte %2.").arg(parse.errorString()).arg(parse.offset));
    }
    if (!doc.isObject())
        return fail(QStringLiteral("The file is JSON but not a parameter backup (no object at the top)."));
    // Runs on the raw bytes because QJsonDocument has already kept only one of two repeated keys.
    // The bytes are known to be valid JSON here, which the scanner relies on.
    if (const auto twice = findDuplicateKey(bytes)) {
        return fail(twice->inside.isEmpty()
                        ? QStringLiteral("The key \"%1\" appears twice in the file.").arg(twice->key)
                        : QStringLiteral("The key \"%1\" appears twice in \"%2\".").arg(twice->key, twice->inside));
    }
    const QJsonObject root = doc.object();
    // A missing or non-text format reads as an empty string, so it fails here as well.
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kBackupFormatName))
        return fail(QStringLiteral("The file is not a parameter backup (its \"format\" is not \"%1\").")
                        .arg(QLatin1String(kBackupFormatName)));
    const QJsonValue version = root.value(QStringLiteral("format_version"));
    // The version must be a whole number before toInt means anything: 1.5, the text "1" and an
    // absent member all fail here.
    if (!isWholeNumber(version))
        return fail(QStringLiteral("The backup has no format version."));
    if (version.toInt() != kBackupFormatVersion)
        return fail(QStringLiteral("The backup has format version %1; this program reads version %2.")
                        .arg(version.toInt())
                        .arg(kBackupFormatVersion));

    // The descriptive parts are not written to the module, but a file whose parts have the wrong
    // types was not written by this program and is not trusted with the rest either.
    const QJsonValue modelValue = root.value(QStringLiteral("model"));
    const QJsonValue connectionValue = root.value(QStringLiteral("connection"));
    if (!stringOrAbsent(root, "saved_at"))
        return fail(QStringLiteral("The backup's \"saved_at\" is not a text."));
    // An absent model or connection passes, because toObject() on an undefined value gives an
    // empty object whose members are all absent.
    if (!(modelValue.isUndefined() || modelValue.isObject()) || !stringOrAbsent(modelValue.toObject(), "text")
        || !wholeOrAbsent(modelValue.toObject(), "number"))
        return fail(QStringLiteral("The backup's \"model\" is not a model text and number."));
    if (!(connectionValue.isUndefined() || connectionValue.isObject())
        || !stringOrAbsent(connectionValue.toObject(), "device") || !wholeOrAbsent(connectionValue.toObject(), "address")
        || !wholeOrAbsent(connectionValue.toObject(), "baud") || !stringOrAbsent(connectionValue.toObject(), "parity"))
        return fail(QStringLiteral("The backup's \"connection\" is not a device, address, baud rate and parity."));

    Backup b;
    b.formatVersion = version.toInt();
    // A date that does not parse yields an invalid QDateTime rather than a failure.
    b.savedAt = QDateTime::fromString(root.value(QStringLiteral("saved_at")).toString(), Qt::ISODate);
    const QJsonObject model = root.value(QStringLiteral("model")).toObject();
    b.modelText = model.value(QStringLiteral("text")).toString();
    b.modelNumber = model.value(QStringLiteral("number")).toInt();
    const QJsonObject connection = root.value(QStringLiteral("connection")).toObject();
    b.connection.device = connection.value(QStringLiteral("device")).toString();
    // Absent connection members take the same defaults as Connection: address 1, 9600 baud and
    // parity "none".
    b.connection.address = connection.value(QStringLiteral("address")).toInt(1);
    b.connection.baud = connection.value(QStringLiteral("baud")).toInt(9600);
    b.connection.parity = connection.value(QStringLiteral("parity")).toString(QStringLiteral("none"));

    const QJsonValue regsValue = root.value(QStringLiteral("registers"));
    if (!regsValue.isObject())
        return fail(QStringLiteral("The backup has no \"registers\" section."));
    const QJsonObject regs = regsValue.toObject();
    // Two keys that name one register ("013" and "13") would leave the value to the key order.
    QHash<int, QString> keyOfRegister;
    // The first pass looks only at number-like keys, so a pair such as "013" and "13" is reported
    // as a duplicate before the second pass could reject "13" for its spelling.
    for (auto it = regs.begin(); it != regs.end(); ++it) {
        const int r = lenientRegisterNumber(it.key());
        if (r < 0)
            continue;
        if (const auto other = keyOfRegister.constFind(r); other != keyOfRegister.constEnd())
            return fail(QStringLiteral("Register %1 appears twice (\"%2\" and \"%3\").").arg(r).arg(*other, it.key()));
        keyOfRegister.insert(r, it.key());
    }
    // In the second pass, every key must be a number that names a table register and is spelled as
    // registerKey writes it. It must also hold an object whose optional name matches and whose raw
    // value is a whole number inside the register's range.
    for (auto it = regs.begin(); it != regs.end(); ++it) {
        const int r = lenientRegisterNumber(it.key());
        if (r < 0)
            return fail(QStringLiteral("\"%1\" in \"registers\" is not a register number.").arg(it.key()));
        const ParameterInfo* info = parameterInfo(static_cast<uint16_t>(r));
        if (!info)
            return fail(QStringLiteral("Register %1 is not a parameter this program restores.").arg(r));
        // One spelling per register, the one this program writes, so files compare line by line.
        if (it.key() != registerKey(info->reg))
            return fail(QStringLiteral("\"%1\" in \"registers\" is not written as a register key: register %2 is \"%3\".")
                            .arg(it.key())
                            .arg(r)
                            .arg(registerKey(info->reg)));
        if (!it.value().isObject())
            return fail(QStringLiteral("Register %1 (%2) is not an entry with a \"raw\" value.").arg(r).arg(QLatin1String(info->name)));
        const QJsonObject entry = it.value().toObject();
        const QJsonValue nameValue = entry.value(QStringLiteral("name"));
        if (!nameValue.isUndefined() && !nameValue.isString())
            return fail(QStringLiteral("Register %1's \"name\" is not a text (this program knows it as \"%2\").")
                            .arg(r)
                            .arg(QLatin1String(info->name)));
        const QString name = nameValue.toString();
        // An empty or absent name is accepted; only a non-empty name that differs fails.
        if (!name.isEmpty() && name != QLatin1String(info->name))
            return fail(QStringLiteral("Register %1 is called \"%2\" in the file; this program knows it as \"%3\".")
                            .arg(r)
                            .arg(name, QLatin1String(info->name)));
        const QJsonValue raw = entry.value(QStringLiteral("raw"));
        if (!isWholeNumber(raw))
            return fail(QStringLiteral("Register %1 (%2) has no whole-number \"raw\" value.").arg(r).arg(QLatin1String(info->name)));
        // isWholeNumber kept the magnitude below 1e9, so this cast cannot overflow int.
        const int typed = static_cast<int>(raw.toDouble());
        if (!inRange(*info, typed))
            return fail(QStringLiteral("Register %1 (%2) holds %3, outside %4..%5.")
                            .arg(r)
                            .arg(QLatin1String(info->name))
                            .arg(typed)
                            .arg(info->min)
                            .arg(info->max));
        // Stored as the word the module holds, converted back from the typed number the file
        // carries.
        b.parameters.set(info->reg, rawValue(*info, typed));
    }
    // Every table register must have been set by the loop above; a file that lacks any one of them
    // is refused rather than restored in part.
    for (const ParameterInfo& info : parameterTable())
        if (!b.parameters.has(info.reg))
            return fail(QStringLiteral("Register %1 (%2) is missing: the backup is incomplete.")
                            .arg(info.reg)
                            .arg(QLatin1String(info.name)));
    // The communication word must describe settings a module can take.
    const CommFields comm = commFields(b.parameters.value(link::reg::CommWord), b.parameters.value(link::reg::BaudHundreds));
    // The address, parity and baud come from registers 16 and 17 together, as commFields decodes
    // them.
    if (!link::isModuleAddress(comm.address))
        return fail(QStringLiteral("Register 16 (comm_word) names address %1, outside 1..247.").arg(comm.address));
    if (comm.parity > 2)
        return fail(QStringLiteral("Register 16 (comm_word) names no parity setting."));
    if (comm.baud == 0)
        return fail(QStringLiteral("Registers 16 and 17 name no baud rate."));
    // Every value passes the check each write passes before the wire (register 17, for one, is
    // written with the communication pair whatever code register 16 names).
    for (const ParameterInfo& info : parameterTable()) {
        // The refusal text gets an upper-case first letter and a closing full stop so that it
        // reads like the other messages.
        const QString refusal = writeRefusal(RegisterWrite{info.reg, b.parameters.value(info.reg)});
        if (!refusal.isEmpty())
            return fail(refusal.left(1).toUpper() + refusal.mid(1) + QLatin1Char('.'));
    }
    // The parameters carry the model as well, matching what makeBackup produces.
    b.parameters.modelText = b.modelText;
    b.parameters.modelNumber = b.modelNumber;
    return b;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
// leaves any existing file as it was.
bool saveBackup(const QString& path, const Backup& backup, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.write(backupToJson(backup));
    // commit() also fails when an earlier write failed, so this one check covers the write as
    // well.
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Reads in pieces of 64 KiB into a buffer that never grows past limit + 1 bytes, and reaching
// limit + 1 proves the file is too large. With limit 1048576, a file of exactly that size fills
// the buffer, one more read with room 1 returns 0, and the bytes come back. One byte more reaches
// 1048577, and the next pass refuses the file.
std::optional<QByteArray> readLimited(const QString& path, qint64 limit, QString* error)
{
    auto fail = [&](const QString& text) -> std::optional<QByteArray> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("No file name given."));
    QFile file(path);
    // Unbuffered, so each read goes straight to the file.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // The size a file claims says nothing for a device, a pipe or a /proc file (0, or endless):
    // read in pieces and stop one byte past the limit.
    QByteArray bytes;
    constexpr qint64 kChunk = 64 * 1024;
    for (;;) {
        const qint64 room = limit + 1 - bytes.size();
        if (room <= 0)
            return fail(QStringLiteral("%1 is larger than %2 bytes: it is no parameter backup.").arg(path).arg(limit));
        const qsizetype before = bytes.size();
        // Grows the buffer by the smaller of one chunk and the remaining room, reads into the new
        // space, then shrinks it back to what actually arrived.
        bytes.resize(before + static_cast<qsizetype>(std::min(kChunk, room)));
        const qint64 got = file.read(bytes.data() + before, bytes.size() - before);
        if (got < 0)
            return fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        bytes.resize(before + static_cast<qsizetype>(got));
        // A read of 0 bytes means end of file.
        if (got == 0)
            return bytes;
    }
}

std::optional<Backup> loadBackup(const QString& path, QString* error)
{
    // readLimited fills *error on failure, so the caller gets its message unchanged.
    const auto bytes = readLimited(path, kBackupFileLimit, error);
    if (!bytes)
        return std::nullopt;
    return backupFromJson(*bytes, error);
}

// A row differs when the module lacks the register or its raw value is not the file's. The
// communication flag is copied from the table.
QList<DiffRow> diffParameters(const ParameterSet& module, const ParameterSet& file)
{
    QList<DiffRow> rows;
    for (const ParameterInfo& info : parameterTable()) {
        const uint16_t m = module.value(info.reg);
        const uint16_t f = file.value(info.reg);
        rows.append(DiffRow{info.reg, QString::fromLatin1(info.name), m, f, !module.has(info.reg) || m != f,
                            info.communication});
    }
    return rows;
}

// A register missing from the table prints its raw number, a bit-field register prints four
// hexadecimal digits, and any other register prints its typed number.
QString typedText(uint16_t reg, uint16_t raw)
{
    const ParameterInfo* info = parameterInfo(reg);
    if (!info)
        return QString::number(raw);
    if (info->type == ValueType::Bits)
        return QStringLiteral("0x%1").arg(raw, 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
    return QString::number(typedValue(*info, raw));
}

} // namespace velt::params
