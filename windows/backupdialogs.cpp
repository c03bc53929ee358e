/*
 * Builds three parameter dialogs over one link line. The backup dialog reads every parameter of
 * one module and saves it with the connection settings as a JSON file. The restore dialog loads a
 * file, reads the module, lists what the engine plans to change, and then runs a RestoreJob. The
 * clone dialog runs a CloneJob that applies a file to a list of addresses and writes a CSV report.
 * The shared helpers below build widgets, pick files and turn the engine's results into text.
 * While a read or job runs, the inputs are disabled, and closing the dialog cancels the job
 * instead of leaving a write half done.
 */
#include "windows/backupdialogs.h"

#include "link/registers.h"
#include "windows/documentsfolder.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velt::windows {

using namespace velt::params;

namespace {

// The texts of the helpers below, translated in a context of their own.
struct Texts {
    // Gives the struct a static tr() in the context velt::settings::BackupTexts, so the free
    // helpers, which belong to no QObject, all translate through that one context.
    Q_DECLARE_TR_FUNCTIONS(velt::settings::BackupTexts)
};

// When set, it replaces the Yes/No message box in confirm; its answer is used as is and
// yesByDefault plays no part.
std::function<bool(QWidget*, const QString&)> g_confirmHook;
// When set, it replaces both file dialogs in chooseFile; it gets the parent, whether a file is
// being saved, and the suggested path.
std::function<QString(QWidget*, bool, const QString&)> g_fileHook;


// Returns an empty string when the user cancels, and callers take that as "nothing chosen" and
// leave their path field alone.
QString chooseFile(QWidget* parent, bool save, const QString& suggested)
{
    if (g_fileHook)
        return g_fileHook(parent, save, suggested);
    const QString filter = Texts::tr("参数备份 (*.json);;所有文件 (*)");
    // Nothing typed yet: the chooser starts where backups are proposed.
    const QString start = suggested.isEmpty() ? documentsFolder() : suggested;
    // Saving accepts a new name, while opening accepts only an existing file; both offer the JSON
    // filter first.
    return save ? QFileDialog::getSaveFileName(parent, Texts::tr("保存参数备份"), start, filter)
                : QFileDialog::getOpenFileName(parent, Texts::tr("打开参数备份"), start, filter);
}

// Auto-default is off, so focusing a button never makes it the Enter target; only a button given
// setDefault explicitly answers Enter.
QPushButton* button(QWidget* parent, const char* name, const QString& text, const QString& accessible = {})
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Without an explicit accessible name the visible text is used with its ellipsis removed, so
    // "浏览…" is read as "浏览".
    b->setAccessibleName(accessible.isEmpty() ? QString(text).remove(QStringLiteral("…")) : accessible);
    b->setAutoDefault(false);
    return b;
}

QLineEdit* lineEdit(QWidget* parent, const char* name, const QString& accessible)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setAccessibleName(accessible);
    return e;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    // A check box's accessible name is its visible text.
    c->setAccessibleName(text);
    return c;
}

QLabel* statusLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("status"));
    l->setAccessibleName(Texts::tr("状态"));
    // Long messages wrap, and the text can be selected with the mouse so an error can be copied.
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// A read-only table that selects whole rows. It starts with no rows and gets one column per
// header. Each row is the font height plus 6 pixels, so a 14-pixel font gives 20-pixel rows.
QTableWidget* table(QWidget* parent, const char* name, const QString& accessible, const QStringList& headers)
{
    auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    t->setObjectName(QLatin1String(name));
    t->setAccessibleName(accessible);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->setVisible(false);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    return t;
}

QHBoxLayout* fileRow(QWidget* parent, QLineEdit* path, QPushButton* browse, QPushButton* extra = nullptr)
{
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(Texts::tr("备份文件："), parent);
    // The buddy lets the label's mnemonic move focus into the path field; the field takes stretch
    // 1, so it absorbs any spare width.
    label->setBuddy(path);
    row->addWidget(label);
    row->addWidget(path, 1);
    row->addWidget(browse);
    // Restore and clone pass their load button here; the backup dialog passes none.
    if (extra)
        row->addWidget(extra);
    return row;
}

QString blockText(const params::ReadResult& r)
{
    // Names the first failed block of a read as "registers first..last: outcome"; gives an empty
    // string when readFailure finds none.
    if (const auto failure = params::readFailure(r.blocks))
        return Texts::tr("寄存器 %1..%2：%3").arg(failure->first).arg(failure->last).arg(params::outcomeText(failure->result));
    return QString();
}

QString loadError(const QString& message)
{
    return Texts::tr("文件不能用于恢复，未写入任何参数。\n%1").arg(message);
}

// The backup in the chosen file; without one, the message the dialog shows instead.
std::optional<params::Backup> loadChosenBackup(const QString& path, QString* message)
{
    // This text stays only when the path is empty, because loadBackup is never called then;
    // otherwise loadBackup supplies its own error.
    QString error = QStringLiteral("No file chosen.");
    std::optional<params::Backup> backup = path.isEmpty() ? std::nullopt : params::loadBackup(path, &error);
    // The message is written only on failure; on success the caller's string is left as it was.
    if (!backup)
        *message = loadError(error);
    return backup;
}

void setRowGrey(QTableWidget* t, int row, bool grey)
{
    // Greys each existing cell of the row or puts back the default brush; columns without an item
    // are skipped.
    for (int c = 0; c < t->columnCount(); ++c)
        if (QTableWidgetItem* item = t->item(row, c))
            item->setForeground(grey ? QBrush(Qt::gray) : QBrush());
}

// Why a restore ended, in the window's words.
QString endText(const params::RestoreReport& r)
{
    // Each RestoreEnd value gets its own sentence; the %n forms use the number of written
    // registers, so plural translations apply.
    switch (r.end) {
    case params::RestoreEnd::Done:
        return r.written.isEmpty() ? Texts::tr("参数与文件一致，未写入任何参数。")
                                   : Texts::tr("%n 个寄存器已写入并回读一致。", nullptr, int(r.written.size()));
    case params::RestoreEnd::ReadFailed:
        // The failed block's range comes from kParameterBlocks: first is start and last is start +
        // quantity - 1, so a block starting at 40 with quantity 8 reads "40..47".
        return Texts::tr("读取模块失败（寄存器 %1..%2：%3），未写入任何参数。")
            .arg(link::kParameterBlocks[static_cast<std::size_t>(r.block)].start)
            .arg(link::kParameterBlocks[static_cast<std::size_t>(r.block)].start
                 + link::kParameterBlocks[static_cast<std::size_t>(r.block)].quantity - 1)
            .arg(params::outcomeText(r.failure));
    case params::RestoreEnd::UnlockRefused:
        return Texts::tr("模块未接受解除参数保护（寄存器 1：%1），未写入任何参数。").arg(params::outcomeText(r.failure));
    case params::RestoreEnd::WriteFailed:
        return Texts::tr("寄存器 %1 写入失败（%2），已停止；之前已写入 %n 个寄存器。", nullptr, int(r.written.size()))
            .arg(r.failedRegister)
            .arg(params::outcomeText(r.failure));
    case params::RestoreEnd::Cancelled:
        return Texts::tr("已取消；之前已写入 %n 个寄存器。", nullptr, int(r.written.size()));
    case params::RestoreEnd::ReadBackFailed:
        return Texts::tr("回读失败：已写入的 %n 个寄存器有应答，但未能校验。", nullptr, int(r.written.size()));
    case params::RestoreEnd::NotEqual:
        return Texts::tr("回读时有寄存器与文件不一致（见“结果”列）。");
    case params::RestoreEnd::CommNotReadBack:
        return Texts::tr("通讯参数已应答并立即生效，未能回读；请用新设置连接模块后再读取。");
    }
    // Reached only for a value outside the listed cases.
    return QString();
}

QString restoreSummary(const params::RestoreReport& r)
{
    // A successful report is prefixed "恢复完成"; any other also points the reader to the result
    // column.
    if (r.ok)
        return Texts::tr("恢复完成：") + endText(r);
    return Texts::tr("恢复未完成：") + endText(r) + Texts::tr("（各寄存器见“结果”列）");
}

// The window's name of a parameter register.
QString displayName(uint16_t r)
{
    // Named fixed registers come first, then the per-channel warning range, then the analog
    // limits; anything else is shown as its number.
    switch (r) {
    case link::reg::AnalogInputMode: return Texts::tr("模拟量输入类型（选中=0-10V）");
    case link::reg::RelayFunction: return Texts::tr("继电器功能");
    case link::reg::OutOfRangeDelay: return Texts::tr("超出范围闭合延时（秒）");
    case link::reg::BackToNormalDelay: return Texts::tr("恢复正常断开延时（秒）");
    case link::reg::TempAlarmOnDelay: return Texts::tr("温度报警On延迟");
    case link::reg::AnalogAlarmMask: return Texts::tr("参与模拟量报警的通道");
    case link::reg::TempAlarmMask: return Texts::tr("参与温度报警的通道");
    case link::reg::WarnTemperature: return Texts::tr("默认预警温度值 x 0.1℃");
    case link::reg::TempAlarmOffDelay: return Texts::tr("温度报警Off延迟");
    case link::reg::TempAlarmMode: return Texts::tr("温度报警模式");
    case link::reg::CommWord: return Texts::tr("通讯参数（地址、波特率、校验）");
    case link::reg::BaudHundreds: return Texts::tr("波特率 / 100");
    case link::reg::InvalidTemperature: return Texts::tr("无效温度值");
    case link::reg::NtcK: return Texts::tr("NTC电阻 K值");
    case link::reg::NtcB: return Texts::tr("NTC电阻 B值");
    default: break;
    }
    // The channel is counted from ChannelWarnFirst, so r == ChannelWarnFirst is channel 1 and the
    // next register is channel 2.
    if (r >= link::reg::channelWarn(1) && r <= link::reg::channelWarn(link::kTempChannels))
        return Texts::tr("第%1路预警温度值 x 0.1℃").arg(r - link::reg::ChannelWarnFirst + 1);
    // Each analog channel's upper and then lower limit register is compared in turn; the first
    // match names the register.
    for (int c = 1; c <= link::kAnalogChannels; ++c) {
        if (r == link::reg::analogUpper(c))
            return Texts::tr("通道%1上限报警值").arg(c);
        if (r == link::reg::analogLower(c))
            return Texts::tr("通道%1下限报警值").arg(c);
    }
    return QString::number(r);
}

// A row of buttons on the right of the dialog's foot.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right edge.
    row->addStretch(1);
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

QString cancellingText() { return Texts::tr("正在取消：当前写入结束后停止…"); }

// The cancel button of a job that writes: the job stops when its current write has ended.
template <class Job>
void connectCancel(QDialog* dialog, QPushButton* cancel, Job* const& job, QLabel* status)
{
    // job is a reference to the dialog's pointer member, and the lambda captures it by reference,
    // so a click acts on whichever job runs at that moment and does nothing while none runs.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [&job, status] {
        if (job) {
            job->cancel();
            status->setText(cancellingText());
        }
    });
}

} // namespace

void setConfirmHook(std::function<bool(QWidget*, const QString&)> hook) { g_confirmHook = std::move(hook); }

bool confirm(QWidget* parent, const QString& text, bool yesByDefault)
{
    // With a hook set, the hook alone decides.
    if (g_confirmHook)
        return g_confirmHook(parent, text);
    // The box is titled with the parent's window title and returns true only for Yes; No or
    // closing the box gives false.
    return QMessageBox::question(parent, parent->windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                 yesByDefault ? QMessageBox::Yes : QMessageBox::No)
        == QMessageBox::Yes;
}
void setFileChooserHook(std::function<QString(QWidget*, bool, const QString&)> hook) { g_fileHook = std::move(hook); }

QString stateText(const params::RegisterReport& row)
{
    switch (row.state) {
    case params::RegisterState::Unchanged: return Texts::tr("相同");
    case params::RegisterState::NotWritten: return Texts::tr("未写入");
    // A failed write also names the outcome of that write.
    case params::RegisterState::Failed: return Texts::tr("写入失败（%1）").arg(params::outcomeText(row.write));
    case params::RegisterState::Echoed: return Texts::tr("已应答，未回读");
    case params::RegisterState::Verified: return Texts::tr("已校验");
    case params::RegisterState::NotVerified: return Texts::tr("回读不一致");
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Backup

BackupDialog::BackupDialog(link::Line& line, int address, const params::Connection& connection, QWidget* parent)
    : QDialog(parent)
    , m_exchange(line)
    , m_connection(connection)
{
    setWindowTitle(tr("备份参数"));
    setObjectName(QStringLiteral("backupDialog"));
    // The address is set both on the exchange, which decides which module is read, and on the
    // stored copy of the connection, which goes into the backup file.
    m_exchange.setAddress(address);
    m_connection.address = address;
    m_status = statusLabel(this);
    m_path = lineEdit(this, "path", tr("备份文件"));
    m_browse = button(this, "browse", tr("浏览…"), tr("选择备份文件"));
    m_save = button(this, "save", tr("保存"));
    m_reread = button(this, "reread", tr("重新读取"));
    auto* close = button(this, "close", tr("关闭"));
    // Save is the dialog's default button, so Enter in the path field saves once a read has
    // succeeded.
    m_save->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addLayout(fileRow(this, m_path, m_browse));
    layout->addLayout(buttonRow({m_reread, m_save, close}));
    resize(520, 150);

    // Both stay disabled until the first read ends; that read begins when the dialog is shown.
    m_save->setEnabled(false);
    m_reread->setEnabled(false);
    connect(&m_exchange, &params::ParameterExchange::readFinished, this, &BackupDialog::onRead);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const QString path = chooseFile(this, true, m_path->text());
        // A cancelled chooser leaves the typed path as it was.
        if (!path.isEmpty())
            m_path->setText(path);
    });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_reread, &QPushButton::clicked, this, [this] { startRead(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void BackupDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The read starts on the first show rather than in the constructor, so the status is visible
    // while it runs; later shows do not read again.
    if (!m_started) {
        m_started = true;
        startRead();
    }
}

void BackupDialog::startRead()
{
    // Set here too, so a reread before the first show keeps showEvent from starting a second read.
    m_started = true;
    // The old result is dropped so that a save during the new read cannot write stale values.
    m_read.reset();
    m_save->setEnabled(false);
    m_reread->setEnabled(false);
    m_status->setText(tr("正在读取地址 %1 的模块参数…").arg(m_exchange.address()));
    m_exchange.readAll();
}

void BackupDialog::onRead(const params::ReadResult& result)
{
    // Reread becomes available whatever the outcome; after a failure m_read stays empty and Save
    // stays disabled.
    m_reread->setEnabled(true);
    if (!result.ok()) {
        m_status->setText(tr("读取失败（%1），不能备份。").arg(blockText(result)));
        return;
    }
    m_read = result;
    m_status->setText(tr("已读取：型号 %1-%2，地址 %3。选择文件后保存。")
                          .arg(result.set.modelText)
                          .arg(result.set.modelNumber)
                          .arg(result.address));
    // A name is proposed only when the field is empty:
    // "<model>-addr<address>-<yyyyMMdd-HHmm>.json" in local time, using "module" when the model
    // text is empty.
    if (m_path->text().isEmpty()) {
        const QString name = QStringLiteral("%1-addr%2-%3.json")
                                 .arg(result.set.modelText.isEmpty() ? QStringLiteral("module") : result.set.modelText)
                                 .arg(result.address)
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
        m_path->setText(QDir(documentsFolder()).filePath(name));
    }
    m_save->setEnabled(true);
}

bool BackupDialog::save()
{
    // Returns true only when the file was written; without a successful read it does nothing.
    if (!m_read)
        return false;
    const QString path = m_path->text().trimmed();
    if (path.isEmpty()) {
        m_status->setText(tr("请先选择备份文件。"));
        return false;
    }
    QString error;
    // The backup is built from the read set and the connection, stamped with the current UTC time.
    if (!params::saveBackup(path, params::makeBackup(m_read->set, m_connection, QDateTime::currentDateTimeUtc()), &error)) {
        m_status->setText(tr("保存失败：%1").arg(error));
        return false;
    }
    m_status->setText(tr("已保存到 %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Restore

RestoreDialog::RestoreDialog(link::Line& line, int address, QWidget* parent)
    : QDialog(parent)
    , m_exchange(line)
{
    setWindowTitle(tr("恢复参数"));
    setObjectName(QStringLiteral("restoreDialog"));
    m_exchange.setAddress(address);
    m_path = lineEdit(this, "path", tr("备份文件"));
    m_browse = button(this, "browse", tr("浏览…"), tr("选择备份文件"));
    m_load = button(this, "load", tr("载入并比较"));
    m_status = statusLabel(this);
    m_table = table(this, "diff", tr("模块与文件的差异"),
                    {tr("寄存器"), tr("名称"), tr("模块值"), tr("文件值"),
                     tr("结果")});
    // The three communication boxes start unchecked, so address, rate and parity are restored only
    // when the user asks; the restart box starts checked.
    m_address = checkBox(this, "commAddress", tr("地址"));
    m_rate = checkBox(this, "commRate", tr("波特率"));
    m_parity = checkBox(this, "commParity", tr("校验"));
    m_restart = checkBox(this, "restart", tr("重启模块后生效"));
    m_restart->setChecked(true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setAccessibleName(tr("恢复进度"));
    // A range of 0..1 at value 0 shows an empty bar until a job sets the real total.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_differencesOnly = checkBox(this, "differencesOnly", tr("仅显示差异"));
    m_restore = button(this, "restore", tr("写入差异"));
    m_cancel = button(this, "cancel", tr("取消"), tr("取消恢复"));
    m_close = button(this, "close", tr("关闭"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow(this, m_path, m_browse, m_load));
    layout->addWidget(m_status);
    layout->addWidget(m_differencesOnly, 0, Qt::AlignLeft);
    layout->addWidget(m_table, 1);
    auto* comm = new QHBoxLayout;
    comm->addWidget(new QLabel(tr("同时恢复通讯参数（最后写入）："), this));
    comm->addWidget(m_address);
    comm->addWidget(m_rate);
    comm->addWidget(m_parity);
    comm->addSpacing(12);
    comm->addWidget(m_restart);
    comm->addStretch(1);
    layout->addLayout(comm);
    layout->addWidget(m_progress);
    layout->addLayout(buttonRow({m_restore, m_cancel, m_close}));
    resize(640, 560);

    m_status->setText(tr("选择一个备份文件，载入后先显示与模块的差异。"));
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const QString path = chooseFile(this, false, m_path->text());
        if (!path.isEmpty()) {
            m_path->setText(path);
            loadFile(path);
        }
    });
    connect(m_load, &QPushButton::clicked, this, [this] { loadFile(m_path->text().trimmed()); });
    // Enter in the file field loads it, as it saves in the backup dialog; nothing is written
    // before "写入差异" is pressed.
    connect(m_path, &QLineEdit::returnPressed, this, [this] { loadFile(m_path->text().trimmed()); });
    connect(m_restore, &QPushButton::clicked, this, [this] { startRestore(); });
    connectCancel(this, m_cancel, m_job, m_status);
    connect(m_close, &QPushButton::clicked, this, &RestoreDialog::reject);
    // Toggling a communication box changes the plan, so the table is rebuilt and the restore
    // button checked again.
    for (QCheckBox* box : {m_address, m_rate, m_parity})
        connect(box, &QCheckBox::toggled, this, [this] {
            fillTable();
            updateButtons();
        });
    connect(m_differencesOnly, &QCheckBox::toggled, this, &RestoreDialog::showOnlyDifferences);
    connect(&m_exchange, &params::ParameterExchange::readFinished, this, [this](const params::ReadResult& r) {
        // Reads are answered only while a load is waiting for one; m_reading is set in loadFile
        // and cleared in onModuleRead.
        if (m_reading)
            onModuleRead(r);
    });
    updateButtons();
}

bool RestoreDialog::loadFile(const QString& path)
{
    // Refused while a job or a read runs. Everything from the previous file is cleared first, so a
    // failed load leaves nothing to restore.
    if (m_job || m_reading)
        return false;
    m_backup.reset();
    m_module.reset();
    m_table->setRowCount(0);
    QString message;
    std::optional<params::Backup> backup = loadChosenBackup(path, &message);
    if (!backup) {
        m_status->setText(message);
        updateButtons();
        return false;
    }
    // The field is set to the path that was loaded, such as one picked in the chooser.
    m_path->setText(path);
    m_backup = std::move(backup);
    m_reading = true;
    m_status->setText(tr("文件：型号 %1-%2，保存于 %3。正在读取地址 %4 的模块…")
                          .arg(m_backup->modelText)
                          .arg(m_backup->modelNumber)
                          .arg(m_backup->savedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                          .arg(m_exchange.address()));
    updateButtons();
    // The comparison waits for the module read, which arrives in onModuleRead.
    m_exchange.readAll();
    return true;
}

void RestoreDialog::onModuleRead(const params::ReadResult& result)
{
    // After a failed read m_module stays empty, so the restore button stays disabled.
    m_reading = false;
    if (!result.ok()) {
        m_status->setText(tr("读取模块失败（%1），未写入任何参数。").arg(blockText(result)));
        updateButtons();
        return;
    }
    m_module = result.set;
    fillTable();
    // The counts come from m_planned, which fillTable has just rebuilt.
    const params::PlannedCounts counts = params::countPlannedChanges(m_planned);
    QString text = tr("模块：型号 %1-%2，地址 %3。").arg(result.set.modelText).arg(result.set.modelNumber).arg(result.address)
                   + tr("%n 个参数与文件不同；", nullptr, int(counts.differing))
                   + tr("恢复将改变 %n 个寄存器（灰色行不变）。", nullptr, int(counts.affected));
    // A file from another model only adds a warning; the comparison is still shown and a restore
    // is still allowed.
    if (params::fromAnotherModel(*m_backup, result.set))
        text += tr("\n注意：文件来自型号 %1-%2。").arg(m_backup->modelText).arg(m_backup->modelNumber);
    m_status->setText(text);
    updateButtons();
}

params::RestoreOptions RestoreDialog::options() const
{
    params::RestoreOptions o;
    // Only this dialog offers the address; the clone dialog never sets comm.address.
    o.comm.address = m_address->isChecked();
    o.comm.rate = m_rate->isChecked();
    o.comm.parity = m_parity->isChecked();
    o.restartToApply = m_restart->isChecked();
    return o;
}

void RestoreDialog::fillTable()
{
    // Needs both the module and the file, and is skipped while a job runs, so rows that show the
    // job's results are not replaced.
    if (!m_module || !m_backup || m_job)
        return;
    // Which registers the restore changes is the engine's decision; the table only shows it.
    m_planned = params::plannedChanges(*m_module, m_backup->parameters, options());
    // There is one row per planned register, in plannedChanges' order, so row i matches
    // m_planned[i]; showOnlyDifferences and showReport both depend on this.
    m_table->setRowCount(static_cast<int>(m_planned.size()));
    for (int i = 0; i < m_planned.size(); ++i) {
        const params::PlannedRow& p = m_planned[i];
        QString result;
        switch (p.change) {
        case params::PlannedChange::Written: result = tr("将写入"); break;
        // ByModule means the register changes because another register, the cause, is written.
        case params::PlannedChange::ByModule: result = tr("将随寄存器 %1 改变").arg(p.cause); break;
        case params::PlannedChange::NotChosen: result = tr("不写（未勾选）"); break;
        case params::PlannedChange::None: break;
        }
        const QStringList cells{QString::number(p.reg), displayName(p.reg), params::typedText(p.reg, p.before),
                                params::typedText(p.reg, p.file), result};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Numeric columns are right-aligned; the name and the result stay left-aligned.
            if (c != 1 && c != 4)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == 1)
                item->setToolTip(QString::fromLatin1(params::parameterInfo(p.reg)->name)); // the name the backup file uses
            m_table->setItem(i, c, item);
        }
        // Rows that the restore will not touch are greyed.
        setRowGrey(m_table, i, !p.affected());
    }
    m_table->resizeColumnsToContents();
    showOnlyDifferences(m_differencesOnly->isChecked());
}

void RestoreDialog::showOnlyDifferences(bool only)
{
    // A row stays when the module differs from the file there or the restore changes it.
    for (int i = 0; i < m_table->rowCount() && i < m_planned.size(); ++i)
        m_table->setRowHidden(i, only && !m_planned[i].isDifference());
}

void RestoreDialog::updateButtons()
{
    // The restore button needs both an idle dialog and a plan with at least one register; the plan
    // is worked out again from the current options on each call.
    const bool idle = !m_job && !m_reading;
    bool anything = false;
    if (m_module && m_backup) {
        anything = params::planRestore(*m_module, m_backup->parameters, options()).registerCount() > 0;
    }
    m_restore->setEnabled(idle && anything);
    m_cancel->setEnabled(m_job != nullptr);
    m_load->setEnabled(idle);
    m_browse->setEnabled(idle);
    m_path->setEnabled(idle);
    // The restart box is locked along with the communication boxes, so options cannot change while
    // a job runs.
    for (QCheckBox* box : {m_address, m_rate, m_parity, m_restart})
        box->setEnabled(idle);
}

void RestoreDialog::startRestore()
{
    // The plan is worked out again here; with no registers to write, nothing happens and no
    // question is asked.
    if (!m_backup || !m_module || m_job)
        return;
    const params::RestorePlan plan = params::planRestore(*m_module, m_backup->parameters, options());
    const int count = plan.registerCount();
    if (count == 0)
        return;
    QString question = tr("将向地址 %1 的模块写入 %n 个寄存器（先解除参数保护）。", nullptr, int(count)).arg(m_exchange.address());
    // The communication note is added only when the plan writes communication parameters, and it
    // depends on the restart box.
    if (plan.comm)
        question += m_restart->isChecked() ? tr("\n通讯参数最后写入，模块重启后生效。")
                                           : tr("\n通讯参数最后写入并立即生效，之后需用新设置连接模块。");
    question += tr("\n继续吗？");
    if (!confirm(this, question))
        return;
    // The job is parented to the dialog; options() gives the same choices as the plan, because the
    // boxes are locked only afterwards.
    m_job = new params::RestoreJob(&m_exchange, *m_backup, options(), this);
    m_progress->setRange(0, count);
    m_progress->setValue(0);
    connect(m_job, &params::RestoreJob::progress, this, [this](int done, int total) {
        // A total of 0 would give range 0..0, which QProgressBar draws as a busy indicator; the
        // minimum of 1 avoids that.
        m_progress->setRange(0, std::max(total, 1));
        m_progress->setValue(done);
        m_status->setText(tr("正在写入：%1 / %2").arg(done).arg(total));
    });
    connect(m_job, &params::RestoreJob::finished, this, [this](const params::RestoreReport& report) {
        // The job is deleted later because this runs inside its own signal; m_job is cleared
        // before updateButtons, so the dialog counts as idle again.
        m_job->deleteLater();
        m_job = nullptr;
        showReport(report);
        updateButtons();
        emit restoreFinished(report.ok);
        // A close asked for during the job is carried out now.
        if (m_closeWhenDone)
            QDialog::reject();
    });
    m_status->setText(tr("正在读取模块并解除参数保护…"));
    m_job->start();
    updateButtons();
}

void RestoreDialog::showReport(const params::RestoreReport& report)
{
    m_report = report;
    for (int i = 0; i < m_table->rowCount(); ++i) {
        // Each table row finds its register from the number in column 0, then takes the report
        // rows with the same register.
        const uint16_t r = static_cast<uint16_t>(m_table->item(i, 0)->text().toInt());
        for (const params::RegisterReport& row : report.rows) {
            if (row.reg != r)
                continue;
            // What came of the register is the engine's verdict; the row only shows it.
            const params::ReportRowVerdict verdict = params::judgeReportRow(row, m_planned);
            m_table->item(i, 4)->setText(verdict.changedByModule ? tr("已随寄存器 %1 改变").arg(verdict.cause)
                                                                 : stateText(row));
            // When the register was read back, the module column shows the new value.
            if (row.after)
                m_table->item(i, 2)->setText(params::typedText(r, *row.after));
            setRowGrey(m_table, i, !verdict.touched);
            if (verdict.touched)
                m_table->setRowHidden(i, false); // a result is never hidden
            if (verdict.problem)
                m_table->item(i, 4)->setForeground(QBrush(Qt::red));
        }
    }
    m_status->setText(restoreSummary(report));
    // After any write, the module values held here are out of date; dropping them disables restore
    // until the file is loaded again.
    if (report.rows.size() > 0 && !report.written.isEmpty())
        m_module.reset(); // the module changed: load again to compare anew
}

void RestoreDialog::reject()
{
    // Escape and the close box come here as well as the close button.
    if (m_job) {
        // Never walk away from a write in flight: stop between writes, then close.
        m_closeWhenDone = true;
        m_job->cancel();
        m_status->setText(tr("正在取消：当前写入结束后关闭…"));
        return;
    }
    QDialog::reject();
}

// ---------------------------------------------------------------------------------------------
// Clone

CloneDialog::CloneDialog(link::Line& line, QWidget* parent)
    : QDialog(parent)
    , m_exchange(line)
{
    setWindowTitle(tr("批量克隆参数"));
    setObjectName(QStringLiteral("cloneDialog"));
    m_path = lineEdit(this, "path", tr("备份文件"));
    m_browse = button(this, "browse", tr("浏览…"), tr("选择备份文件"));
    m_load = button(this, "load", tr("载入"));
    m_status = statusLabel(this);
    m_addresses = lineEdit(this, "addresses", tr("模块地址"));
    // Proposes addresses 1 to 10 until the user types others.
    m_addresses->setText(QStringLiteral("1-10"));
    m_addresses->setPlaceholderText(tr("例如 1-10, 12, 15"));
    // There is no address box: each module keeps its own address.
    m_rate = checkBox(this, "commRate", tr("波特率"));
    m_parity = checkBox(this, "commParity", tr("校验"));
    m_restart = checkBox(this, "restart", tr("重启模块后生效"));
    m_restart->setChecked(true);
    m_report = lineEdit(this, "report", tr("报告文件"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setAccessibleName(tr("克隆进度"));
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_table = table(this, "results", tr("各模块结果"),
                    {tr("地址"), tr("结果"), tr("已写入"), tr("已校验"),
                     tr("说明")});
    m_start = button(this, "start", tr("开始克隆"));
    m_cancel = button(this, "cancel", tr("取消"), tr("取消克隆"));
    m_close = button(this, "close", tr("关闭"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow(this, m_path, m_browse, m_load));
    layout->addWidget(m_status);
    auto* grid = new QGridLayout;
    auto* addressLabel = new QLabel(tr("模块地址："), this);
    addressLabel->setBuddy(m_addresses);
    grid->addWidget(addressLabel, 0, 0);
    grid->addWidget(m_addresses, 0, 1);
    auto* comm = new QHBoxLayout;
    comm->addWidget(new QLabel(tr("同时写入："), this));
    comm->addWidget(m_rate);
    comm->addWidget(m_parity);
    comm->addWidget(m_restart);
    comm->addStretch(1);
    grid->addLayout(comm, 1, 1);
    auto* reportLabel = new QLabel(tr("报告文件："), this);
    reportLabel->setBuddy(m_report);
    grid->addWidget(reportLabel, 2, 0);
    grid->addWidget(m_report, 2, 1);
    layout->addLayout(grid);
    layout->addWidget(m_progress);
    layout->addWidget(m_table, 1);
    auto* note = new QLabel(tr("每个模块保留自己的地址；每个模块先读取，只写入不同的参数，写后回读校验。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addLayout(buttonRow({m_start, m_cancel, m_close}));
    resize(600, 520);

    m_status->setText(tr("选择一个备份文件，填写模块地址，然后开始。"));
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const QString path = chooseFile(this, false, m_path->text());
        if (!path.isEmpty())
            loadFile(path);
    });
    connect(m_load, &QPushButton::clicked, this, [this] { loadFile(m_path->text().trimmed()); });
    // Enter in the file field loads it, as it saves in the backup dialog; nothing is written
    // before "写入差异" is pressed.
    connect(m_path, &QLineEdit::returnPressed, this, [this] { loadFile(m_path->text().trimmed()); });
    connect(m_start, &QPushButton::clicked, this, [this] { startClone(); });
    connectCancel(this, m_cancel, m_job, m_status);
    connect(m_close, &QPushButton::clicked, this, &CloneDialog::reject);
    updateButtons();
}

bool CloneDialog::loadFile(const QString& path)
{
    // Refused while a clone runs; a failed load clears the file, which disables the start button.
    if (m_job)
        return false;
    m_backup.reset();
    QString message;
    std::optional<params::Backup> backup = loadChosenBackup(path, &message);
    if (!backup) {
        m_status->setText(message);
        updateButtons();
        return false;
    }
    m_path->setText(path);
    m_backup = std::move(backup);
    m_backupName = QFileInfo(path).fileName();
    // A report path is proposed only when the field is empty: next to the backup, so "pump.json"
    // gives "pump-clone.csv".
    if (m_report->text().isEmpty())
        m_report->setText(QFileInfo(path).dir().filePath(QFileInfo(path).completeBaseName() + QStringLiteral("-clone.csv")));
    m_status->setText(tr("文件：型号 %1-%2，保存于 %3。")
                          .arg(m_backup->modelText)
                          .arg(m_backup->modelNumber)
                          .arg(m_backup->savedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    updateButtons();
    return true;
}

void CloneDialog::updateButtons()
{
    const bool idle = !m_job;
    // Start needs an idle dialog and a loaded file.
    m_start->setEnabled(idle && m_backup.has_value());
    m_cancel->setEnabled(!idle);
    for (QWidget* w : std::initializer_list<QWidget*>{m_load, m_browse, m_path, m_addresses, m_rate, m_parity, m_restart, m_report})
        w->setEnabled(idle);
}

bool CloneDialog::startClone()
{
    // Checks in order: the address list parses, a report path is given, the user confirms. Any
    // failure returns false and starts nothing.
    if (!m_backup || m_job)
        return false;
    QString error;
    const std::optional<QList<int>> addresses = params::CloneJob::parseAddresses(m_addresses->text(), &error);
    if (!addresses) {
        m_status->setText(tr("模块地址有误：%1").arg(error));
        return false;
    }
    if (m_report->text().trimmed().isEmpty()) {
        m_status->setText(tr("请填写报告文件。"));
        return false;
    }
    // The count is the number of parsed addresses, while the text repeats the list as the user
    // typed it.
    if (!confirm(this, tr("将把 %1 写入 %n 个模块（地址 %2）。继续吗？", nullptr, int(addresses->size()))
                           .arg(m_backupName)
                           .arg(m_addresses->text())))
        return false;
    params::RestoreOptions options;
    options.comm.rate = m_rate->isChecked();
    options.comm.parity = m_parity->isChecked();
    options.restartToApply = m_restart->isChecked();
    m_results.clear();
    m_table->setRowCount(0);
    m_job = new params::CloneJob(&m_exchange, *m_backup, options, *addresses, this);
    // A target hook set on the dialog is handed on to the job.
    if (m_hook)
        m_job->setTargetHook(m_hook);
    // The bar's maximum is the number of addresses, and moduleStarted reads that total back for
    // its "of N" text; its index counts from zero, so it is shown plus one.
    m_progress->setRange(0, static_cast<int>(addresses->size()));
    m_progress->setValue(0);
    connect(m_job, &params::CloneJob::moduleStarted, this, [this](int index, int address) {
        m_status->setText(tr("正在处理地址 %1（第 %2 个，共 %3 个）…").arg(address).arg(index + 1).arg(m_progress->maximum()));
    });
    connect(m_job, &params::CloneJob::moduleFinished, this, &CloneDialog::onModuleFinished);
    connect(m_job, &params::CloneJob::finished, this, &CloneDialog::onFinished);
    m_job->start();
    updateButtons();
    return true;
}

void CloneDialog::onModuleFinished(const params::CloneResult& result)
{
    // Rows are added in the order modules finish, and the bar is set to the number of rows so far.
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const QString note = endText(result.report);
    const QStringList cells{QString::number(result.address), result.pass ? tr("通过") : tr("失败"),
                            QString::number(result.report.written.size()),
                            QString::number(result.report.verifiedCount()), note};
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (c == 1 && !result.pass)
            item->setForeground(QBrush(Qt::red));
        m_table->setItem(row, c, item);
    }
    // The last column stretches, so only the columns before it are fitted to their contents.
    for (int c = 0; c + 1 < m_table->columnCount(); ++c)
        m_table->resizeColumnToContents(c);
    m_progress->setValue(row + 1);
}

void CloneDialog::onFinished(const QList<params::CloneResult>& results)
{
    m_results = results;
    m_job->deleteLater();
    m_job = nullptr;
    int pass = 0;
    // pass is a bool, so each result adds 0 or 1; with 10 results and 7 passes the text reads "7
    // 个通过，3 个失败".
    for (const params::CloneResult& r : results)
        pass += r.pass;
    QString text = tr("结束：%1 个通过，%2 个失败").arg(pass).arg(results.size() - pass);
    const QString path = m_report->text().trimmed();
    QSaveFile file(path);
    // QSaveFile replaces the report only when commit succeeds, so a failed write leaves any
    // earlier file as it was; the checks stop at the first failure.
    if (file.open(QIODevice::WriteOnly) && file.write(params::CloneJob::reportCsv(results, m_backupName)) >= 0 && file.commit())
        text += tr("。报告：%1").arg(QDir::toNativeSeparators(path));
    else
        text += tr("。报告文件写入失败：%1").arg(file.errorString());
    m_status->setText(text);
    updateButtons();
    // A close asked for during the clone happens only after the report has been written.
    if (m_closeWhenDone)
        QDialog::reject();
}

void CloneDialog::reject()
{
    // While a clone runs, closing asks the job to stop after its current write; onFinished then
    // closes the dialog.
    if (m_job) {
        m_closeWhenDone = true;
        m_job->cancel();
        m_status->setText(tr("正在取消：当前写入结束后关闭…"));
        return;
    }
    QDialog::reject();
}

} // namespace velt::windows
