#include "monitor/recorder.h"

#include "monitor/alarms.h"
#include "monitor/csvformat.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velt::monitor {

// Lives on the recorder's thread: writes one row at a time straight to the file (no buffer of
// our own, so a killed process loses at most the row being written), and knows why a write
// failed from the system's own error number.
class RecorderWriter : public QObject {
    Q_OBJECT
public:
    // `header`: the header line the file starts with (the recording's, or the alarm file's).
    RecorderWriter(const QString& path, const QString& header)
        : m_path(path), m_head(kBom + header.toUtf8())
    {
    }
    ~RecorderWriter() override { closeFile(); }

    bool open(Recorder::Mode mode, QString* error)
    {
        const int flags = O_WRONLY | O_CLOEXEC | O_CREAT | (mode == Recorder::Mode::Append ? O_APPEND : O_TRUNC);
        m_fd = ::open(QFile::encodeName(m_path).constData(), flags, 0666);
        if (m_fd < 0) {
            *error = tr("无法打开记录文件 %1：%2").arg(m_path, reason(errno));
            return false;
        }
        struct stat st{};
        if (::fstat(m_fd, &st) != 0) {
            *error = tr("无法打开记录文件 %1：%2").arg(m_path, reason(errno));
            closeFile();
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            *error = tr("无法打开记录文件 %1：%2").arg(m_path, reason(EISDIR));
            closeFile();
            return false;
        }
        int failure = 0;
        if (mode == Recorder::Mode::Append && S_ISREG(st.st_mode) && st.st_size > 0)
            failure = mendTail(st.st_size);
        if (!failure && S_ISREG(st.st_mode) && ::lseek(m_fd, 0, SEEK_END) == 0)
            failure = writeAll(m_head);
        else if (!failure && !S_ISREG(st.st_mode))
            failure = writeAll(m_head); // a device or a pipe: it starts now
        if (failure) {
            *error = tr("无法写入记录文件 %1：%2").arg(m_path, reason(failure));
            closeFile();
            return false;
        }
        m_regular = S_ISREG(st.st_mode);
        return true;
    }

    // A regular file (not a device or a pipe): only then does an alarm file go beside it.
    bool isRegularFile() const { return m_regular; }

public slots:
    void write(const QByteArray& row)
    {
        if (m_fd < 0)
            return;
        // A file whose folder was removed still takes writes on some systems: they would go
        // nowhere anyone can find, so a vanished file is an error too.
        if (!QFileInfo::exists(m_path)) {
            fail(tr("记录文件 %1 已不存在（文件夹被删除或驱动器已断开），记录已停止").arg(m_path));
            return;
        }
        if (const int failure = writeRow(row)) {
            fail(tr("无法写入记录文件 %1：%2，记录已停止").arg(m_path, reason(failure)));
            return;
        }
        emit written(++m_rows);
    }

    qint64 rows() const { return m_rows; }

    void closeNow() { closeFile(); }

    void finish()
    {
        closeFile();
        thread()->quit();
    }

signals:
    void written(qint64 rows);
    void failed(const QString& message);

private:
    inline static const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

    // Why a write or an open failed, in words (the system's own text only for the rare rest).
    static QString reason(int error)
    {
        switch (error) {
        case ENOSPC: return tr("磁盘已满");
        case EDQUOT: return tr("超出磁盘配额");
        case EFBIG: return tr("文件已达到允许的最大长度");
        case EROFS: return tr("文件系统为只读");
        case EACCES:
        case EPERM: return tr("没有写入权限");
        case ENOENT: return tr("文件夹不存在");
        case ENOTDIR: return tr("路径中有一项不是文件夹");
        case EISDIR: return tr("这是一个文件夹");
        case ENAMETOOLONG: return tr("文件名太长");
        case EIO: return tr("输入/输出错误（驱动器可能已断开）");
        case ENODEV:
        case ENXIO:
        case ESTALE: return tr("驱动器已断开");
        case EBADF: return tr("文件已关闭");
        default: return tr("系统错误 %1（%2）").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
        }
    }

    // 0, or the error number of the write that failed.
    int writeAll(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno : EIO;
            done += n;
        }
        return 0;
    }

    // A row goes in whole or not at all: when the disk fills in the middle of one, the part
    // that got in is taken out again, so the file ends with a complete row.
    int writeRow(const QByteArray& row)
    {
        struct stat st{};
        const bool regular = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
        const int failure = writeAll(row);
        if (failure && regular && ::ftruncate(m_fd, st.st_size) != 0) {
            // Nothing more to do: the file keeps the cut row, which the next append mends.
        }
        return failure;
    }

    // Appending to a file whose last row was cut (a kill, a crash, a full disk mid-row): rows
    // must not run on from it. In a recording of ours (the same header first) the cut row, which
    // the earlier session never finished, is taken off, so every row of the file is whole; a
    // header that was itself cut is written again. In any other file the new rows start on a new
    // line. Returns 0 or an error number.
    int mendTail(qint64 size)
    {
        // Read through a descriptor of its own: the file may be open for writing only.
        const int in = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return 0; // cannot be looked at: appended to as it is
        const int result = mendTail(in, size);
        ::close(in);
        return result;
    }

    int mendTail(int in, qint64 size)
    {
        const QByteArray& head = m_head;
        const auto readAt = [in](QByteArray& into, qint64 at) {
            return ::pread(in, into.data(), static_cast<size_t>(into.size()), at) == into.size();
        };
        QByteArray last(1, '\0');
        if (!readAt(last, size - 1))
            return errno ? errno : EIO;
        if (last[0] == '\n')
            return 0;
        QByteArray start(static_cast<qsizetype>(std::min<qint64>(size, head.size())), Qt::Uninitialized);
        if (!readAt(start, 0))
            return errno ? errno : EIO;
        if (size < head.size() && head.startsWith(start))
            return ::ftruncate(m_fd, 0) == 0 ? 0 : errno; // only a cut header: start afresh
        // A file of ours, of this version or an earlier one (the first three columns never change).
        qsizetype third = -1;
        for (int i = 0; i < 3 && (third = head.indexOf(',', third + 1)) >= 0;)
            ++i;
        const QByteArray ours = head.left(third + 1);
        if (!start.startsWith(ours) || !start.contains('\n'))
            return writeAll(QByteArrayLiteral("\r\n"));
        // The last line end, looked for backwards in blocks.
        constexpr qint64 kBlock = 4096;
        for (qint64 end = size; end > 0;) {
            const qint64 from = std::max<qint64>(0, end - kBlock);
            QByteArray block(static_cast<qsizetype>(end - from), Qt::Uninitialized);
            if (!readAt(block, from))
                return errno ? errno : EIO;
            if (const qsizetype at = block.lastIndexOf('\n'); at >= 0)
                return ::ftruncate(m_fd, from + at + 1) == 0 ? 0 : errno;
            end = from;
        }
        return 0; // not reached: the header's line end is there
    }

    void closeFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    void fail(const QString& message)
    {
        closeFile();
        emit failed(message);
    }

    QString m_path;
    QByteArray m_head;
    int m_fd = -1;
    bool m_regular = false;
    qint64 m_rows = 0;
};

QString Recorder::alarmFilePath(const QString& recordingPath)
{
    const QString suffix = QStringLiteral(".csv");
    if (recordingPath.endsWith(suffix, Qt::CaseInsensitive))
        return recordingPath.left(recordingPath.size() - suffix.size()) + QStringLiteral(".alarms.csv");
    return recordingPath + QStringLiteral(".alarms.csv");
}

Recorder::Recorder(QObject* parent)
    : QObject(parent)
{
}

Recorder::~Recorder() { stop(); }

bool Recorder::start(const QString& path, Mode mode, QString* error)
{
    stop();
    auto writer = std::make_unique<RecorderWriter>(path, csv::header());
    QString message;
    std::unique_ptr<RecorderWriter> alarmWriter;
    bool opened = writer->open(mode, &message);
    // The alarm file beside a recording file, opened in the same mode: a replaced recording
    // must not keep an earlier recording's alarms beside it.
    if (opened && writer->isRegularFile()) {
        alarmWriter = std::make_unique<RecorderWriter>(alarmFilePath(path), csv::line(alarmCsvHeaderFields()));
        opened = alarmWriter->open(mode, &message);
    }
    if (!opened) {
        m_lastError = message;
        if (error)
            *error = message;
        return false;
    }
    m_lastError.clear();
    m_path = path;
    m_alarmPath = alarmWriter ? alarmFilePath(path) : QString();
    m_rowsWritten = 0;
    m_alarmRowsWritten = 0;
    m_thread = new QThread(this);
    m_writer = writer.release();
    m_writer->moveToThread(m_thread);
    m_alarmWriter = alarmWriter.release();
    if (m_alarmWriter)
        m_alarmWriter->moveToThread(m_thread);
    // Reports of an earlier recording that arrive late are dropped.
    const quint64 generation = ++m_generation;
    if (m_alarmWriter) {
        connect(m_alarmWriter, &RecorderWriter::written, this, [this, generation](qint64 rows) {
            if (generation == m_generation && m_alarmWriter)
                m_alarmRowsWritten = rows;
        });
        // A failing alarm file stops the recording as its own failure would: a recording whose
        // alarms went missing would tell less than it seems to.
        connect(m_alarmWriter, &RecorderWriter::failed, this, [this, generation](const QString& message) {
            if (generation == m_generation && m_writer)
                onWriterFailed(message);
        });
    }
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

void Recorder::recordTransitions(const std::vector<AlarmTransition>& transitions)
{
    if (!m_alarmWriter || transitions.empty())
        return;
    QList<QByteArray> rows;
    for (const AlarmTransition& t : transitions)
        rows << csv::line(alarmCsvFields(t)).toUtf8();
    // One row at a time, each whole and flushed as the recording's rows are.
    QMetaObject::invokeMethod(m_alarmWriter, [writer = m_alarmWriter, rows] {
        for (const QByteArray& row : rows)
            writer->write(row);
    }, Qt::QueuedConnection);
}

void Recorder::stop()
{
    if (!m_writer)
        return;
    // The rows already queued are written before the files close.
    if (m_alarmWriter)
        QMetaObject::invokeMethod(m_alarmWriter, [writer = m_alarmWriter] { writer->closeNow(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_writer, &RecorderWriter::finish, Qt::QueuedConnection);
    m_thread->wait();
    ++m_generation; // the writer's last reports are stale now
    m_rowsWritten = m_writer->rows(); // its thread has finished: safe to read
    delete m_writer;
    m_writer = nullptr;
    if (m_alarmWriter)
        m_alarmRowsWritten = m_alarmWriter->rows();
    delete m_alarmWriter;
    m_alarmWriter = nullptr;
    delete m_thread;
    m_thread = nullptr;
}

void Recorder::onWriterFailed(const QString& message)
{
    stop();
    m_lastError = message;
    emit failed(message);
}

} // namespace velt::monitor

#include "recorder.moc"
