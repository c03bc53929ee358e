/*
 * Fans recording out to one Recorder per module address, each writing its own file, and merges
 * their signals into this object's. start names the files, starts each recorder and connects its
 * signals. record and recordTransitions route by address through find. stop, also run by the
 * destructor, stops each recorder.
 */
#include "monitor/modulerecorders.h"

#include <QFileInfo>

namespace velt::monitor {

ModuleRecorders::ModuleRecorders(QObject* parent)
    : QObject(parent)
{
}

ModuleRecorders::~ModuleRecorders() { stop(); }

// Tags the file name with the address before its ending: "run.csv" with 12 gives "run-12.csv", and
// "run" gives "run-12". ".csv" gives ".csv-12", since a name that is only a dot and a suffix has
// no ending to keep.
QString ModuleRecorders::modulePath(const QString& path, uint8_t address)
{
    const QString tag = QStringLiteral("-%1").arg(address);
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // A dot in a folder's name is no ending: only the file name's last dot counts.
    if (suffix.isEmpty() || info.fileName() == QLatin1Char('.') + suffix)
        return path + tag;
    return path.left(path.size() - suffix.size() - 1) + tag + QLatin1Char('.') + suffix;
}

bool ModuleRecorders::start(const QString& path, const std::vector<uint8_t>& addresses, Recorder::Mode mode, QString* error)
{
    // Any earlier recording is stopped first.
    stop();
    m_path = path;
    m_lastError.clear();
    for (uint8_t address : addresses) {
        Entry entry{address, std::make_unique<Recorder>()};
        // A single module records to the path as given; with several, each gets a tagged name.
        const QString file = addresses.size() == 1 ? path : modulePath(path, address);
        QString why;
        // On the first failure the reason goes to m_lastError and to *error if given, every
        // recorder started so far is stopped, and start returns false.
        if (!entry.recorder->start(file, mode, &why)) {
            m_lastError = why;
            if (error)
                *error = why;
            stop();
            return false;
        }
        // Using this as the connection context ties the lambdas' life to this object. Each change
        // is re-emitted as the total over all modules.
        connect(entry.recorder.get(), &Recorder::rowsWrittenChanged, this, [this] { emit rowsWrittenChanged(rowsWritten()); });
        connect(entry.recorder.get(), &Recorder::failed, this, [this](const QString& message) {
            m_lastError = message;
            emit failed(message);
        });
        m_entries.push_back(std::move(entry));
    }
    // An empty address list starts nothing and gives false.
    return !m_entries.empty();
}

void ModuleRecorders::stop()
{
    // Each file's last rows are written before it closes; what was written stays readable.
    for (Entry& e : m_entries)
        e.recorder->stop();
}

bool ModuleRecorders::isRecording() const
{
    for (const Entry& e : m_entries)
        if (e.recorder->isRecording())
            return true;
    return false;
}

QStringList ModuleRecorders::filePaths() const
{
    QStringList paths;
    for (const Entry& e : m_entries)
        paths << e.recorder->filePath();
    return paths;
}

std::vector<uint8_t> ModuleRecorders::addresses() const
{
    std::vector<uint8_t> list;
    for (const Entry& e : m_entries)
        list.push_back(e.address);
    return list;
}

Recorder* ModuleRecorders::find(uint8_t address) const
{
    // The first entry with that address is returned.
    for (const Entry& e : m_entries)
        if (e.address == address)
            return e.recorder.get();
    return nullptr;
}

const Recorder* ModuleRecorders::recorder(uint8_t address) const { return find(address); }

qint64 ModuleRecorders::rowsWritten() const
{
    qint64 rows = 0;
    for (const Entry& e : m_entries)
        rows += e.recorder->rowsWritten();
    return rows;
}

void ModuleRecorders::record(const Sample& sample)
{
    // A sample from an address without a recorder is dropped.
    if (Recorder* r = find(sample.address))
        r->record(sample);
}

void ModuleRecorders::recordTransitions(const std::vector<AlarmTransition>& transitions)
{
    // Each transition goes alone to its own module's recorder, and those for unknown addresses are
    // dropped.
    for (const AlarmTransition& t : transitions)
        if (Recorder* r = find(t.address))
            r->recordTransitions({t});
}

} // namespace velt::monitor
