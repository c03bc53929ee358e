// The parameter backup file: JSON, sorted keys, one entry per parameter register keyed by its
// zero-padded number, so two backups of similar modules diff line by line. Reading validates
// everything before anything may be written to a module.
#pragma once
#include "params/parameters.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velt::params {

constexpr int kBackupFormatVersion = 1;
extern const char* const kBackupFormatName; // "velt-parameters"

// Where a backup was read from.
struct Connection {
    QString device;  // the serial device, as opened
    int address = 1;
    int baud = 9600;
    QString parity = QStringLiteral("none"); // "none", "odd", "even"
};

struct Backup {
    int formatVersion = kBackupFormatVersion;
    QDateTime savedAt;      // UTC
    QString modelText;
    int modelNumber = 0;
    Connection connection;
    ParameterSet parameters; // every table register present
};

// The backup of a complete read.
Backup makeBackup(const ParameterSet& set, const Connection& connection, const QDateTime& savedAt);

// Indented JSON with sorted keys, ending in a newline.
QByteArray backupToJson(const Backup& backup);
// Parses and validates; on any problem returns nothing and one clear sentence in *error.
std::optional<Backup> backupFromJson(const QByteArray& bytes, QString* error);

// A parameter backup is a few kilobytes; anything larger is refused unread.
constexpr qint64 kBackupFileLimit = 1024 * 1024;
// At most `limit` bytes of the file at `path`, whatever it is (a device, a pipe, a /proc file): a
// file with more is refused. Nothing, with a message, on failure.
std::optional<QByteArray> readLimited(const QString& path, qint64 limit, QString* error);

// File helpers: false / nothing with a message on failure.
bool saveBackup(const QString& path, const Backup& backup, QString* error);
std::optional<Backup> loadBackup(const QString& path, QString* error);

// ---- Difference between a module and a file ----
struct DiffRow {
    uint16_t reg;
    QString name;
    uint16_t moduleRaw;
    uint16_t fileRaw;
    bool differs;
    bool communication;
};
// One row per table register, in register order.
QList<DiffRow> diffParameters(const ParameterSet& module, const ParameterSet& file);
// A raw value as its register's typed number, in decimal ("-1000", "3950").
QString typedText(uint16_t reg, uint16_t raw);

} // namespace velt::params
