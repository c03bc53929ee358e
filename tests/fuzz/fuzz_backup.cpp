// Fuzzes the backup-file reader (params/backup.cpp): whatever the bytes, it returns a backup or
// one message. Beside crashes and undefined behaviour it traps when a file it accepts breaks a
// rule the restore relies on: every register of the table present, keys spelt as this program
// writes them, each value inside its register's range, a communication word with an address of
// 1..247, a parity and a rate, register 17 one of the module's rates; and what it accepts it
// writes back as a file that reads to the same values.
#include "params/backup.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace velt;
using namespace velt::link;
using namespace velt::params;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto backup = backupFromJson(bytes, &error);
    if (!backup) {
        require(!error.isEmpty());
        return 0;
    }
    const ParameterSet& p = backup->parameters;
    require(p.complete());
    for (const ParameterInfo& info : parameterTable())
        require(inRange(info, typedValue(info, p.value(info.reg))));
    const CommFields comm = commFields(p.value(reg::CommWord), p.value(reg::BaudHundreds));
    require(comm.address >= 1 && comm.address <= 247 && comm.parity <= 2 && comm.baud > 0);
    require(std::find(kBaudHundreds.begin(), kBaudHundreds.end(), p.value(reg::BaudHundreds)) != kBaudHundreds.end());

    // Accepted keys are the three-digit ones, one per table register.
    const QJsonObject regs = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("registers")).toObject();
    require(regs.size() == static_cast<qsizetype>(parameterTable().size()));
    for (auto it = regs.begin(); it != regs.end(); ++it)
        require(it.key().size() == 3 && it.key().front().isDigit() && it.key().back().isDigit());

    const auto again = backupFromJson(backupToJson(*backup), &error);
    require(again.has_value());
    for (const ParameterInfo& info : parameterTable())
        require(again->parameters.value(info.reg) == p.value(info.reg));
    return 0;
}
