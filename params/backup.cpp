#include "backup.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

#include <cmath>

namespace velt::params {

const char* const kBackupFormatName = "velt-parameters";

namespace {

QString registerKey(uint16_t reg) { return QStringLiteral("%1").arg(reg, 3, 10, QLatin1Char('0')); }

bool isWholeNumber(const QJsonValue& v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e9;
}

} // namespace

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
    QJsonObject root{
        {QStringLiteral("format"), QString::fromLatin1(kBackupFormatName)},
        {QStringLiteral("format_version"), backup.formatVersion},
        {QStringLiteral("saved_at"), backup.savedAt.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("model"), model},
        {QStringLiteral("connection"), connection},
        {QStringLiteral("registers"), registers},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<Backup> backupFromJson(const QByteArray& bytes, QString* error)
{
    auto fail = [&](const QString& text) -> std::optional<Backup> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (bytes.trimmed().isEmpty())
        return fail(QStringLiteral("The file is empty."));
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError) {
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
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kBackupFormatName))
        return fail(QStringLiteral("The file is not a parameter backup (its \"format\" is not \"%1\").")
                        .arg(QLatin1String(kBackupFormatName)));
    const QJsonValue version = root.value(QStringLiteral("format_version"));
    if (!isWholeNumber(version))
        return fail(QStringLiteral("The backup has no format version."));
    if (version.toInt() != kBackupFormatVersion)
        return fail(QStringLiteral("The backup has format version %1; this program reads version %2.")
                        .arg(version.toInt())
                        .arg(kBackupFormatVersion));

    Backup b;
    b.formatVersion = version.toInt();
    b.savedAt = QDateTime::fromString(root.value(QStringLiteral("saved_at")).toString(), Qt::ISODate);
    const QJsonObject model = root.value(QStringLiteral("model")).toObject();
    b.modelText = model.value(QStringLiteral("text")).toString();
    b.modelNumber = model.value(QStringLiteral("number")).toInt();
    const QJsonObject connection = root.value(QStringLiteral("connection")).toObject();
    b.connection.device = connection.value(QStringLiteral("device")).toString();
    b.connection.address = connection.value(QStringLiteral("address")).toInt(1);
    b.connection.baud = connection.value(QStringLiteral("baud")).toInt(9600);
    b.connection.parity = connection.value(QStringLiteral("parity")).toString(QStringLiteral("none"));

    const QJsonValue regsValue = root.value(QStringLiteral("registers"));
    if (!regsValue.isObject())
        return fail(QStringLiteral("The backup has no \"registers\" section."));
    const QJsonObject regs = regsValue.toObject();
    for (auto it = regs.begin(); it != regs.end(); ++it) {
        bool number = false;
        const int r = it.key().toInt(&number);
        if (!number || r < 0 || r > 0xFFFF)
            return fail(QStringLiteral("\"%1\" in \"registers\" is not a register number.").arg(it.key()));
        const ParameterInfo* info = parameterInfo(static_cast<uint16_t>(r));
        if (!info)
            return fail(QStringLiteral("Register %1 is not a parameter this program restores.").arg(r));
        if (b.parameters.has(info->reg))
            return fail(QStringLiteral("Register %1 appears twice.").arg(r));
        const QJsonObject entry = it.value().toObject();
        const QString name = entry.value(QStringLiteral("name")).toString();
        if (!name.isEmpty() && name != QLatin1String(info->name))
            return fail(QStringLiteral("Register %1 is called \"%2\" in the file; this program knows it as \"%3\".")
                            .arg(r)
                            .arg(name, QLatin1String(info->name)));
        const QJsonValue raw = entry.value(QStringLiteral("raw"));
        if (!isWholeNumber(raw))
            return fail(QStringLiteral("Register %1 (%2) has no whole-number \"raw\" value.").arg(r).arg(QLatin1String(info->name)));
        const int typed = static_cast<int>(raw.toDouble());
        if (!inRange(*info, typed))
            return fail(QStringLiteral("Register %1 (%2) holds %3, outside %4..%5.")
                            .arg(r)
                            .arg(QLatin1String(info->name))
                            .arg(typed)
                            .arg(info->min)
                            .arg(info->max));
        b.parameters.set(info->reg, rawValue(*info, typed));
    }
    for (const ParameterInfo& info : parameterTable())
        if (!b.parameters.has(info.reg))
            return fail(QStringLiteral("Register %1 (%2) is missing: the backup is incomplete.")
                            .arg(info.reg)
                            .arg(QLatin1String(info.name)));
    // The communication word must describe settings a module can take.
    const CommFields comm = commFields(b.parameters.value(reg::CommWord), b.parameters.value(reg::BaudHundreds));
    if (comm.address < 1 || comm.address > 247)
        return fail(QStringLiteral("Register 16 (comm_word) names address %1, outside 1..247.").arg(comm.address));
    if (comm.parity > 2)
        return fail(QStringLiteral("Register 16 (comm_word) names no parity setting."));
    if (comm.baud == 0)
        return fail(QStringLiteral("Registers 16 and 17 name no baud rate."));
    b.parameters.modelText = b.modelText;
    b.parameters.modelNumber = b.modelNumber;
    return b;
}

bool saveBackup(const QString& path, const Backup& backup, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.write(backupToJson(backup));
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

std::optional<Backup> loadBackup(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A parameter backup is a few kilobytes; anything far larger is no backup.
    if (file.size() > 1024 * 1024) {
        if (error)
            *error = QStringLiteral("%1 is too large to be a parameter backup.").arg(path);
        return std::nullopt;
    }
    return backupFromJson(file.readAll(), error);
}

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
