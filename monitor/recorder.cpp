#include "recorder.h"

#include "csvformat.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <memory>

namespace velt {

// Lives on the recorder's thread: writes and flushes one row at a time.
class RecorderWriter : public QObject {
    Q_OBJECT
public:
    RecorderWriter(const QString& path)
        : m_file(path)
    {
    }

    bool open(Recorder::Mode mode, QString* error)
    {
        const QIODevice::OpenMode how = mode == Recorder::Mode::Append ? QIODevice::WriteOnly | QIODevice::Append
                                                                      : QIODevice::WriteOnly | QIODevice::Truncate;
        if (!m_file.open(how)) {
            *error = tr("无法打开记录文件 %1：%2").arg(m_file.fileName(), m_file.errorString());
            return false;
        }
        if (m_file.size() == 0) {
            const QByteArray head = QByteArray("\xEF\xBB\xBF") + csv::header().toUtf8();
            if (m_file.write(head) != head.size() || !m_file.flush()) {
                *error = tr("无法写入记录文件 %1：%2").arg(m_file.fileName(), m_file.errorString());
                m_file.close();
                return false;
            }
        }
        return true;
    }

public slots:
    void write(const QByteArray& row)
    {
        if (!m_file.isOpen())
            return;
        // A file whose folder was removed still takes writes on some systems: they would go
        // nowhere anyone can find, so a vanished file is an error too.
        if (!QFileInfo::exists(m_file.fileName())) {
            fail(tr("记录文件 %1 已不存在（文件夹被删除或驱动器已断开），记录已停止").arg(m_file.fileName()));
            return;
        }
        if (m_file.write(row) != row.size() || !m_file.flush()) {
            fail(tr("无法写入记录文件 %1：%2，记录已停止").arg(m_file.fileName(), m_file.errorString()));
            return;
        }
        emit written(++m_rows);
    }

    qint64 rows() const { return m_rows; }

    void finish()
    {
        if (m_file.isOpen())
            m_file.close();
        thread()->quit();
    }

signals:
    void written(qint64 rows);
    void failed(const QString& message);

private:
    void fail(const QString& message)
    {
        m_file.close();
        emit failed(message);
    }

    QFile m_file;
    qint64 m_rows = 0;
};

Recorder::Recorder(QObject* parent)
    : QObject(parent)
{
}

Recorder::~Recorder() { stop(); }

bool Recorder::start(const QString& path, Mode mode, QString* error)
{
    stop();
    auto writer = std::make_unique<RecorderWriter>(path);
    QString message;
    if (!writer->open(mode, &message)) {
        if (error)
            *error = message;
        return false;
    }
    m_path = path;
    m_rowsWritten = 0;
    m_thread = new QThread(this);
    m_writer = writer.release();
    m_writer->moveToThread(m_thread);
    // Reports of an earlier recording that arrive late are dropped.
    const quint64 generation = ++m_generation;
    connect(m_writer, &RecorderWriter::written, this, [this, generation](qint64 rows) {
        if (generation != m_generation || !m_writer)
            return;
        m_rowsWritten = rows;
        emit rowsWrittenChanged(rows);
    });
    connect(m_writer, &RecorderWriter::failed, this, [this, generation](const QString& message) {
        if (generation == m_generation && m_writer)
            onWriterFailed(message);
    });
    m_thread->start();
    emit rowsWrittenChanged(0);
    return true;
}

void Recorder::record(const Sample& sample)
{
    if (!m_writer)
        return;
    const QByteArray row = csv::row(sample).toUtf8();
    QMetaObject::invokeMethod(m_writer, [writer = m_writer, row] { writer->write(row); }, Qt::QueuedConnection);
}

void Recorder::stop()
{
    if (!m_writer)
        return;
    // The rows already queued are written before the file closes.
    QMetaObject::invokeMethod(m_writer, &RecorderWriter::finish, Qt::QueuedConnection);
    m_thread->wait();
    ++m_generation; // the writer's last reports are stale now
    m_rowsWritten = m_writer->rows(); // its thread has finished: safe to read
    delete m_writer;
    m_writer = nullptr;
    delete m_thread;
    m_thread = nullptr;
}

void Recorder::onWriterFailed(const QString& message)
{
    stop();
    emit failed(message);
}

} // namespace velt

#include "recorder.moc"
