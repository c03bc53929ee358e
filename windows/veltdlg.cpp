#include "windows/veltdlg.h"

#include "link/answers.h"
#include "link/lineoptions.h"
#include "link/modbus.h"
#include "link/openerror.h"
#include "link/linkstate.h"
#include "monitor/session.h"
#include "windows/alarmview.h"
#include "monitor/csvformat.h"
#include "monitor/dailyfiles.h"
#include "windows/dialogbuilder.h"
#include "windows/documentsfolder.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "windows/linkstatus.h"
#include "windows/modulelist.h"
#include "windows/placement.h"
#include "monitor/history.h"
#include "windows/scandialog.h"
#include "windows/setdlg.h"
#include "windows/trafficwindow.h"
#include "windows/trendwindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <array>
#include <initializer_list>

using namespace velt;
using namespace velt::windows;

namespace {

// Control ids of the window definition.
enum ControlId {
    IdClose = 1,
    IdPortList = 1000,
    IdRelay1Box = 1001,
    IdBaudList = 1002,
    IdAddressList = 1003,
    IdStartStop = 1004,
    IdSettings = 1005,
    IdTraffic = 1006,
    IdTempList = 1008,
    IdLegend = 1009,
    IdParityList = 1010,
    IdRelay2Box = 1011,
    IdRelay3Box = 1012,
    IdZeroCalibration = 1039,
    IdAnalogList = 1054,
    IdRecord = 1057,
    IdTrend = 1058,
    IdTrafficWindow = 1059,
    IdRecordStatus = 1060,
    IdScan = 1061,
    IdSamplingStatus = 1062,
    IdAlarmLine = 1063,
    IdAlarmLog = 1064,
    IdModuleList = 1065, // made by the window itself, with several modules only
};

constexpr int kMainDialogId = 102;

// Switched together by start and stop.
constexpr std::array kConnectionControls{IdPortList, IdBaudList, IdAddressList, IdParityList, IdSettings, IdScan};
constexpr std::array kCommandButtons{1039, 1046, 1047, 1048, 1049, 1050, 1051};

struct OutputButton {
    int id;
    uint32_t command;
};
constexpr std::array<OutputButton, 6> kOutputButtons{{
    {1046, 0x101}, {1047, 0x001}, {1048, 0x102}, {1049, 0x002}, {1050, 0x103}, {1051, 0x003},
}};

struct Column {
    const char* heading;
    Qt::Alignment align;
    int width; // pixels
};

const Column kTempColumns[] = {
    {QT_TRANSLATE_NOOP("CVELTDlg", "序号(地址)"), Qt::AlignHCenter, 120}, {QT_TRANSLATE_NOOP("CVELTDlg", "温度"), Qt::AlignRight, 100},
    {QT_TRANSLATE_NOOP("CVELTDlg", "报警信息"), Qt::AlignLeft, 100},     {QT_TRANSLATE_NOOP("CVELTDlg", "序号(地址)"), Qt::AlignHCenter, 120},
    {QT_TRANSLATE_NOOP("CVELTDlg", "温度"), Qt::AlignRight, 100},       {QT_TRANSLATE_NOOP("CVELTDlg", "报警信息"), Qt::AlignLeft, 100},
};

const Column kAnalogColumns[] = {
    {QT_TRANSLATE_NOOP("CVELTDlg", "序号(地址)"), Qt::AlignHCenter, 120}, {QT_TRANSLATE_NOOP("CVELTDlg", "电流mA/电压V"), Qt::AlignRight, 120},
    {QT_TRANSLATE_NOOP("CVELTDlg", "报警"), Qt::AlignLeft, 60},          {QT_TRANSLATE_NOOP("CVELTDlg", "上限报警值"), Qt::AlignLeft, 120},
    {QT_TRANSLATE_NOOP("CVELTDlg", "下限报警值"), Qt::AlignLeft, 120},
};

constexpr int kListRows = 8;
constexpr int kAddressCount = link::kLastModuleAddress;

const char* const kRecordText = QT_TRANSLATE_NOOP("CVELTDlg", "记录数据…");
const char* const kStopRecordText = QT_TRANSLATE_NOOP("CVELTDlg", "停止记录");

// Where each channel's cells are.
constexpr int tempRow(int channel) { return (channel - 1) % kListRows; }
constexpr int tempValueColumn(int channel) { return channel <= kListRows ? 1 : 4; }
constexpr int tempMarkColumn(int channel) { return channel <= kListRows ? 2 : 5; }
constexpr int kAnalogValueColumn = 1;
constexpr int kAnalogMarkColumn = 2;
constexpr int kAnalogUpperColumn = 3;
constexpr int kAnalogLowerColumn = 4;

template <std::size_t N>
void setupList(QTableWidget* list, const Column (&columns)[N], int headerHeight, int rowHeight)
{
    list->setColumnCount(static_cast<int>(N));
    list->setRowCount(kListRows);
    for (int c = 0; c < static_cast<int>(N); ++c) {
        auto* header = new QTableWidgetItem(CVELTDlg::tr(columns[c].heading));
        header->setTextAlignment(columns[c].align | Qt::AlignVCenter);
        list->setHorizontalHeaderItem(c, header);
        list->setColumnWidth(c, columns[c].width);
        for (int r = 0; r < kListRows; ++r) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(columns[c].align | Qt::AlignVCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            list->setItem(r, c, item);
        }
    }
    list->horizontalHeader()->setStretchLastSection(false);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list->horizontalHeader()->setFixedHeight(headerHeight);
    list->verticalHeader()->setMinimumSectionSize(1);
    list->verticalHeader()->setDefaultSectionSize(rowHeight);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

// Rows as tight as a report list's: the header and all eight rows fit both lists' heights.
int fittingRowHeight(std::initializer_list<const QTableWidget*> lists, int headerHeight)
{
    const int text = lists.begin()[0]->fontMetrics().height();
    int row = text + 6;
    for (const QTableWidget* list : lists) {
        const int inside = list->height() - 2 * list->frameWidth() - headerHeight;
        row = std::min(row, inside / kListRows);
    }
    return std::max(row, text);
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The close question as a message box: "继续运行" is both the default and the escape answer, so
// a second stray Enter or Escape does not end the run either.
bool askToClose(QWidget* window, const QString& text)
{
    QMessageBox box(QMessageBox::Question, window->windowTitle(), text, QMessageBox::NoButton, window);
    QPushButton* close = box.addButton(CVELTDlg::tr("关闭"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(CVELTDlg::tr("继续运行"), QMessageBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    keep->setObjectName(QStringLiteral("keepRunningButton"));
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == close;
}

// The time of a reading: the clock time, with the date when it is not today's.
QString readingTime(qint64 ms)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return t.toString(t.date() == QDate::currentDate() ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

CVELTDlg::CVELTDlg(velt::link::Line& line, QWidget* parent)
    : QDialog(parent)
    , m_ownSession(std::make_unique<monitor::Session>(line, TrafficWindow::kCapacity))
    , m_session(*m_ownSession)
    , m_line(line)
{
    build();
}

CVELTDlg::CVELTDlg(velt::monitor::Session& session, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_line(session.line())
{
    build();
}

void CVELTDlg::build()
{
    const windows::DialogDef def = windows::loadDialogDefinition(kMainDialogId);
    windows::buildDialog(this, def);

    // A main window of its own in the task bar: minimise box, no maximise box, sizing border.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowCloseButtonHint;
    if (def.minimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setSizeGripEnabled(false);

    m_portList = windows::control<QComboBox>(this, IdPortList);
    m_baudList = windows::control<QComboBox>(this, IdBaudList);
    m_addressList = windows::control<QComboBox>(this, IdAddressList);
    m_trafficBox = windows::control(this, IdTraffic);
    m_tempList = windows::control<QTableWidget>(this, IdTempList);
    m_legendBox = windows::control(this, IdLegend);
    m_parityList = windows::control<QComboBox>(this, IdParityList);
    m_analogList = windows::control<QTableWidget>(this, IdAnalogList);
    m_startButton = windows::control<QPushButton>(this, IdStartStop);
    m_relayBoxes[0] = windows::control<QCheckBox>(this, IdRelay1Box);
    m_relayBoxes[1] = windows::control<QCheckBox>(this, IdRelay2Box);
    m_relayBoxes[2] = windows::control<QCheckBox>(this, IdRelay3Box);
    m_recordButton = windows::control<QPushButton>(this, IdRecord);
    m_recordStatus = windows::control(this, IdRecordStatus);
    m_samplingStatus = windows::control(this, IdSamplingStatus);
    std::array<ChannelCells, link::kTempChannels> temperatureCells;
    for (int c = 1; c <= link::kTempChannels; ++c)
        temperatureCells[static_cast<std::size_t>(c - 1)] = {m_tempList, tempRow(c), tempValueColumn(c), tempMarkColumn(c)};
    std::array<ChannelCells, link::kAnalogChannels> analogCells;
    for (int a = 1; a <= link::kAnalogChannels; ++a)
        analogCells[static_cast<std::size_t>(a - 1)] = {m_analogList, a - 1, kAnalogValueColumn, kAnalogMarkColumn};
    m_alarms = std::make_unique<MainWindowAlarms>(this, temperatureCells, analogCells,
                                                  std::array<QCheckBox*, link::kRelayCount>{m_relayBoxes[0], m_relayBoxes[1], m_relayBoxes[2]},
                                                  windows::control(this, IdAlarmLine));

    connect(&m_session, &monitor::Session::sampled, this, &CVELTDlg::showSample);
    connect(&m_session, &monitor::Session::stopped, this, &CVELTDlg::onStopped);
    // An answer is shown as soon as it is complete; the tick then only sends, and the counters
    // show that request with its answer, or when the answer was due at the latest.
    m_trafficDue.setSingleShot(true);
    connect(&m_trafficDue, &QTimer::timeout, this, &CVELTDlg::showTraffic);
    connect(&m_session, &monitor::Session::requestSent, this, &CVELTDlg::onRequestSent);
    // Every module's transitions go into the alarm log (the session confirmed them).
    connect(&m_session, &monitor::Session::alarmTransitions, this,
            [this](const std::vector<monitor::AlarmTransition>& t) { m_alarms->addToLog(t); });
    connect(&m_session, &monitor::Session::moduleChanged, this, [this](int address) { updateModuleRow(static_cast<uint8_t>(address)); });
    // The trend window, once open, takes the samples into the session's records itself and draws
    // them at once (with several modules every module's, into their own records).
    // The title counts every module's standing alarms, as the alarm log does.
    m_alarms->setStandingCount([this] { return m_session.standingAlarms(); });
    m_session.setTrendSink([this](const monitor::Sample& sample) {
        if (!m_trendWindow || (severalModules() && !m_trendWindow->shownModule() && m_trendModule != sample.address))
            return false;
        m_trendWindow->addSample(sample);
        return true;
    });
    connect(&m_session, &monitor::Session::recordingRowsChanged, this, &CVELTDlg::showRecordingState);
    connect(&m_session, &monitor::Session::recordingFailed, this, [this](const QString& message) {
        // Shown in the window's status line, not in a box: sampling goes on undisturbed.
        m_recordMessage = message;
        showRecordingState();
    });
    connect(&m_session, &monitor::Session::recordingResumed, this, [this] {
        m_recordMessage.clear();
        showRecordingState();
    });
    m_fileChooser = [this](const QString& proposed) {
        // Modal to this window only: the trend and traffic windows stay usable meanwhile.
        QFileDialog chooser(this, tr(kRecordText), QFileInfo(proposed).path(), QStringLiteral("CSV (*.csv);;* (*)"));
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        // Qt's own dialog, so that the daily split can sit under the file name.
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.selectFile(proposed);
        chooser.setWindowModality(Qt::WindowModal);
        auto* daily = new QCheckBox(tr("按天分文件"), &chooser);
        daily->setObjectName(QStringLiteral("dailyFiles"));
        daily->setToolTip(tr("在所选文件所在的文件夹中，每个模块每天一个文件：velt-<地址>-<日期>.csv"));
        if (auto* grid = qobject_cast<QGridLayout*>(chooser.layout()))
            grid->addWidget(daily, grid->rowCount(), 0, 1, grid->columnCount());
        if (chooser.exec() != QDialog::Accepted)
            return RecordingChoice{};
        const QString path = chooser.selectedFiles().value(0);
        return daily->isChecked() ? RecordingChoice{QFileInfo(path).absolutePath(), true} : RecordingChoice{path};
    };

    connectCommands();
    OnInitDialog();
    // The status line names a pulled adapter at once, and forgets it when the device is back.
    connect(&link::LinkState::instance(), &link::LinkState::changed, this, [this] { showSamplingState(); });
}

CVELTDlg::~CVELTDlg()
{
    // The session outlives this view (or goes with it): nothing of it reaches the window now.
    m_session.setTrendSink(nullptr);
    m_session.setFrameSink(nullptr);
    QObject::disconnect(&m_session, nullptr, this, nullptr);
}

uint8_t CVELTDlg::pollState() const { return m_session.sampler().module(selectedModule()) ? m_session.sampler().module(selectedModule())->cycle.pollState : m_session.sampler().pollState(); }

void CVELTDlg::setManualTicks(bool manual) { m_session.sampler().setManualTicks(manual); }

bool CVELTDlg::samplingTimerRunning() const { return m_session.sampler().isRunning(); }

bool CVELTDlg::tickWaiting() const { return m_session.sampler().tickWaiting(); }

void CVELTDlg::connectCommands()
{
    // Enter clicks the focused push button and otherwise the default button 1, so a technician's
    // Enter acts on what has the focus (and a stray one lands on the close question).
    for (QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        b->setAutoDefault(true);
    if (auto* close = windows::control<QPushButton>(this, IdClose)) {
        close->setDefault(true);
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
    }
    connect(m_startButton, &QPushButton::clicked, this, &CVELTDlg::onStartStop);
    connect(windows::control<QPushButton>(this, IdSettings), &QPushButton::clicked, this, &CVELTDlg::onOpenSettings);
    connect(windows::control<QPushButton>(this, IdZeroCalibration), &QPushButton::clicked, this,
            &CVELTDlg::onZeroCalibration);
    for (const OutputButton& b : kOutputButtons) {
        const uint32_t command = b.command;
        connect(windows::control<QPushButton>(this, b.id), &QPushButton::clicked, this,
                [this, command] { onOutputCommand(command); });
    }
    connect(m_recordButton, &QPushButton::clicked, this, &CVELTDlg::onRecord);
    connect(windows::control<QPushButton>(this, IdTrend), &QPushButton::clicked, this, &CVELTDlg::onOpenTrend);
    connect(windows::control<QPushButton>(this, IdTrafficWindow), &QPushButton::clicked, this, &CVELTDlg::onOpenTraffic);
    connect(windows::control<QPushButton>(this, IdScan), &QPushButton::clicked, this, &CVELTDlg::onScanBus);
    connect(windows::control<QPushButton>(this, IdAlarmLog), &QPushButton::clicked, this, [this] { m_alarms->openLog(); });
}

void CVELTDlg::OnInitDialog()
{
    // The version entry: X11 gives a program no system menu to add to, so it lives in the
    // window's context menu.
    const QString version = windows::programString(101);
    m_windowMenu = new QMenu(this);
    if (!version.isEmpty()) {
        QAction* entry = m_windowMenu->addAction(version);
        entry->setObjectName(QString::number(kVersionCommandId));
        connect(entry, &QAction::triggered, this, [this] { OnSysCommand(kVersionCommandId); });
    }
    // The three views of the left column's buttons, also here.
    m_windowMenu->addSeparator();
    m_recordEntry = m_windowMenu->addAction(tr(kRecordText), this, &CVELTDlg::onRecord);
    m_windowMenu->addAction(windows::controlText(windows::control(this, IdTrend)), this, &CVELTDlg::onOpenTrend);
    m_windowMenu->addAction(windows::controlText(windows::control(this, IdTrafficWindow)), this, &CVELTDlg::onOpenTraffic);
    m_windowMenu->addAction(windows::controlText(windows::control(this, IdAlarmLog)), this, [this] { m_alarms->openLog(); });

    setWindowIcon(QIcon(QStringLiteral(":/velt.png")));

    const int headerHeight = m_tempList->fontMetrics().height() + 4;
    const int rowHeight = fittingRowHeight({m_tempList, m_analogList}, headerHeight);
    setupList(m_tempList, kTempColumns, headerHeight, rowHeight);
    for (int r = 0; r < kListRows; ++r) {
        m_tempList->item(r, 0)->setText(qs(link::rowLabel(r + 1, link::reg::temperature(r + 1))));
        m_tempList->item(r, 3)->setText(qs(link::rowLabel(r + 9, link::reg::temperature(r + 9))));
    }
    setupList(m_analogList, kAnalogColumns, headerHeight, rowHeight);
    for (int r = 0; r < kListRows; ++r)
        m_analogList->item(r, 0)->setText(qs(link::rowLabel(r + 1, link::reg::analogValue(r + 1))));

    for (int a = 1; a <= kAddressCount; ++a)
        m_addressList->addItem(QString::asprintf("%d", a));

    m_portList->setCurrentIndex(0);
    m_baudList->setCurrentIndex(3); // 9600
    m_parityList->setCurrentIndex(0);
    m_addressList->setCurrentIndex(0);

    m_trafficText = qs(link::trafficText(m_line.counters().tx, m_line.counters().rx, m_line.counters().timeouts));
    m_legendText = qs(link::legendText(std::nullopt));
    // Read-only boxes on the window's own background, as the desktop draws them; the legend
    // needs a font that draws ℃.
    for (QWidget* box : {m_trafficBox, m_legendBox}) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        box->setPalette(palette);
    }
    m_legendBox->setFont(windows::fontShowing(font(), qs(link::legendText(int16_t{0}))));
    DoDataExchange(false);
}

void CVELTDlg::DoDataExchange(bool fromWindow)
{
    if (fromWindow) {
        m_trafficText = windows::controlText(m_trafficBox);
        m_legendText = windows::controlText(m_legendBox);
    } else {
        windows::setControlText(m_trafficBox, m_trafficText);
        windows::setControlText(m_legendBox, m_legendText);
    }
}

void CVELTDlg::OnSysCommand(int id)
{
    // The version entry only shows the version; it does nothing when chosen.
    if ((id & ~0xF) == kVersionCommandId)
        return;
}

void CVELTDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // Only on the window's background, labels and the group frame: the lists and boxes keep
    // their own behaviour.
    QWidget* child = childAt(event->pos());
    if (child && !qobject_cast<QLabel*>(child) && !qobject_cast<QGroupBox*>(child)) {
        event->ignore();
        return;
    }
    if (!m_windowMenu->isEmpty())
        m_windowMenu->popup(event->globalPos());
    event->accept();
}

QString CVELTDlg::closeQuestionText() const
{
    const bool sampling = isSampling();
    const bool recording = m_session.isRecording();
    QStringList files;
    QStringList paths = m_session.moduleRecorders().isRecording() ? m_session.moduleRecorders().filePaths()
                                                                  : QStringList{m_session.recorder().filePath()};
    if (m_session.dailyRecorders())
        paths = QStringList{m_dailyFolder};
    for (const QString& f : paths)
        files << QDir::toNativeSeparators(f);
    const QString file = files.join(QStringLiteral(", "));
    if (sampling && recording)
        return tr("正在采样并记录到 %1。\n关闭此软件将停止采样、结束记录，曲线的历史也随之丢失。\n确定关闭吗？").arg(file);
    if (sampling)
        return tr("正在采样。\n关闭此软件将停止采样，曲线的历史也随之丢失。\n确定关闭吗？");
    if (recording)
        return tr("正在记录到 %1（下次开始采样时写入）。\n关闭此软件将结束记录。\n确定关闭吗？").arg(file);
    return {};
}

void CVELTDlg::done(int result)
{
    // Enter, Escape, the close box and the close button all come here: while a run is under way
    // a stray key must not end it, so ask first.
    if (m_askingToClose)
        return;
    const QString question = closeQuestionText();
    if (!question.isEmpty()) {
        m_askingToClose = true;
        const bool close = m_closeQuestion ? m_closeQuestion(question) : askToClose(this, question);
        m_askingToClose = false;
        if (!close)
            return;
    }
    // Closing sends nothing; a read still under way is dropped, and the port is released when
    // the program ends. The recording's last rows are written and its file closed now.
    m_session.shutDown();
    stopRecording();
    if (m_moduleList)
        m_moduleList->close();
    if (m_trendWindow)
        m_trendWindow->close();
    if (m_trafficWindow)
        m_trafficWindow->close();
    if (m_alarms->logWindowMade())
        m_alarms->logWindow()->close();
    QDialog::done(result);
}

// ---- Start and stop ----

void CVELTDlg::setConnectionControlsEnabled(bool enabled)
{
    for (int id : kConnectionControls)
        windows::control(this, id)->setEnabled(enabled);
}

void CVELTDlg::setCommandButtonsEnabled(bool enabled)
{
    for (int id : kCommandButtons)
        windows::control(this, id)->setEnabled(enabled);
}

void CVELTDlg::onStartStop()
{
    DoDataExchange(true);
    if (severalModules()) {
        if (isSampling())
            m_session.stop();
        else
            startSeveral();
        return;
    }
    if (m_line.isOpen()) {
        // Honoured by the next tick; until then port and timer stay as they are.
        m_session.stop();
        setConnectionControlsEnabled(true);
        setCommandButtonsEnabled(false);
        return;
    }
    monitor::EngineSettings settings;
    settings.portPosition = m_portList->currentIndex();
    settings.baud = link::baudRateOfPosition(m_baudList->currentIndex());
    settings.parityPosition = m_parityList->currentIndex();
    settings.address = m_addressList->currentIndex() + 1;
    // A port that cannot be opened has shown its message through link's hook.
    if (!m_session.start(settings).ok())
        return;
    windows::setControlText(m_startButton, tr("停止"));
    moveFocusOffChangedButton(m_startButton);
    setConnectionControlsEnabled(false);
    setCommandButtonsEnabled(true);
    m_hasRun = true;
    m_alarms->reset();
    showSamplingState();
}

void CVELTDlg::onStopped()
{
    windows::setControlText(m_startButton, tr("开始采样"));
    if (severalModules()) {
        // Stopped, no module is served at a period and no alarm is known to stand: those cells go
        // blank, the state says "已停止", and the last answer says when each module last answered.
        for (uint8_t a : m_moduleList->model().addresses()) {
            ModuleRow r = m_moduleList->model().row(m_moduleList->model().rowOf(a));
            r.periodMs = 0;
            r.activeAlarms = -1;
            r.stopped = true;
            m_moduleList->model().update(r);
        }
        setConnectionControlsEnabled(true);
        m_addressList->setEnabled(false);
        setCommandButtonsEnabled(false);
        m_moduleList->setEditable(true);
    }
    showTraffic();
    showSamplingState();
    m_alarms->stopped();
}

const monitor::ModuleRecord& CVELTDlg::shownRecord() const { return m_session.module(selectedModule()); }

QString CVELTDlg::noAnswerText() { return tr("模块无应答：请检查地址、波特率、校验和接线"); }

void CVELTDlg::showSamplingState()
{
    QString status;
    const bool running = isSampling();
    const monitor::ModuleRecord& shown = shownRecord();
    if (running) {
        // A pulled adapter is no silent module: the address and wiring are not the question.
        if (!m_line.devicePresent())
            status = windows::LinkStatusTitle::lostText(m_line);
        else if (const QString gateway = link::gatewayExceptionMessage(shown.lastException); !gateway.isEmpty())
            // The gateway answered for a module behind it that did not: its words, not the module's.
            status = gateway;
        else if (shown.silent)
            status = noAnswerText();
        else if (shown.readingTimeMs >= 0 && !shown.readThisRun)
            // The first ticks of a run read the configuration and the limits; until the live
            // values come, the last run's are on screen.
            status = tr("显示的是 %1 的读数，等待新的读数…").arg(readingTime(shown.readingTimeMs));
    } else if (m_hasRun) {
        // The values stay after a stop; say that they are not live, and from when they are.
        if (shown.readingTimeMs >= 0)
            status = tr("已停止，显示的是 %1 的最后读数").arg(readingTime(shown.readingTimeMs));
        else if (shown.silent)
            status = tr("已停止。%1").arg(noAnswerText());
        else
            status = tr("已停止，没有有效读数");
    }
    windows::setControlText(m_samplingStatus, status);
}

// ---- The tick ----

void CVELTDlg::OnTimer(int id)
{
    if (id != kSamplingTimerId)
        return;
    m_session.sampler().tick();
}


void CVELTDlg::showSample(const monitor::Sample& sample)
{
    if (severalModules()) {
        updateModuleRow(sample.address);
        if (sample.address == m_selected) {
            if (sample.blanksValues)
                blankValues();
            showValues(sample);
            showModuleState(m_session.module(sample.address));
        } else {
            m_alarms->recount(isSampling());
        }
        return;
    }
    if (sample.blanksValues)
        blankValues();
    showValues(sample);
    showTraffic();
    showSamplingState();
    m_alarms->follow(m_session.module(sample.address).tracker, sample, m_session.sampler().isRunning());
}

// The cells a decoded answer fills: the legend, the analog limits or the live values.
void CVELTDlg::showValues(const monitor::Sample& sample)
{
    if (sample.outcome == monitor::SampleOutcome::Decoded) {
        switch (sample.kind) {
        case monitor::SampleKind::Config:
            m_legendText = qs(link::legendText(sample.limits.warnTemperature));
            break;
        case monitor::SampleKind::Limits:
            showLimits(sample.limits);
            break;
        case monitor::SampleKind::Live:
            for (int i = link::kRelayCount - 1; i >= 0; --i)
                m_relayBoxes[i]->setChecked(sample.relays[static_cast<std::size_t>(i)]);
            for (int c = 1; c <= link::kTempChannels; ++c) {
                const monitor::TemperatureReading& t = sample.temperatures[static_cast<std::size_t>(c - 1)];
                setCell(m_tempList, tempRow(c), tempValueColumn(c),
                        t.invalid ? QCoreApplication::translate("velt", link::kInvalidTemperatureText).toStdString() : t.text);
                setCell(m_tempList, tempRow(c), tempMarkColumn(c), t.mark);
            }
            for (int a = 1; a <= link::kAnalogChannels; ++a) {
                const monitor::AnalogReading& r = sample.analog[static_cast<std::size_t>(a - 1)];
                setCell(m_analogList, a - 1, kAnalogValueColumn, r.text);
                setCell(m_analogList, a - 1, kAnalogMarkColumn, r.mark);
            }
            break;
        case monitor::SampleKind::CommandEcho:
            break;
        }
    }
}

void CVELTDlg::showLimits(const monitor::ModuleLimits& limits)
{
    for (int a = 1; a <= link::kAnalogChannels; ++a) {
        const auto i = static_cast<std::size_t>(a - 1);
        setCell(m_analogList, a - 1, kAnalogUpperColumn, link::formatAnalog(limits.analogUpper[i]));
        setCell(m_analogList, a - 1, kAnalogLowerColumn, link::formatAnalog(limits.analogLower[i]));
    }
}

void CVELTDlg::blankValues()
{
    for (int c = 1; c <= link::kTempChannels; ++c) {
        setCell(m_tempList, tempRow(c), tempValueColumn(c), link::kBlankValueText);
        setCell(m_tempList, tempRow(c), tempMarkColumn(c), link::kBlankMarkText);
    }
    // All eight analog rows: a value left standing under a live heading would read as current.
    for (int a = 1; a <= link::kAnalogChannels; ++a) {
        setCell(m_analogList, a - 1, kAnalogValueColumn, link::kBlankValueText);
        setCell(m_analogList, a - 1, kAnalogMarkColumn, link::kBlankMarkText);
    }
}

namespace {

// The longest a request's sent count waits for its answer. A person reading the counters cannot
// tell a few tenths of a second; beyond that (the slow rates' answers) it shows at once.
constexpr int kLongestTrafficWaitMs = 250;
// The module's turnaround and the port's gathering of the answer, on top of the wire times.
constexpr int kAnswerAllowanceMs = 40;

} // namespace

void CVELTDlg::onRequestSent()
{
    // The answer to this request is normally shown within its wire time: its counters then go on
    // screen with its values, one repaint a tick rather than two (each repaint here costs more
    // than the protocol's work of the whole tick). A module that stays silent still shows its
    // sent count rise, when the answer was due.
    const bool parity = m_line.parity() != link::Parity::None;
    const double wireMs = link::wireTimeMs(static_cast<int>(link::kFrameLength + link::kPollReadBytes), m_line.baud(), parity);
    const int dueMs = static_cast<int>(wireMs) + kAnswerAllowanceMs;
    if (m_line.baud() <= 0 || dueMs > kLongestTrafficWaitMs) {
        showTraffic();
        return;
    }
    if (!m_trafficDue.isActive())
        m_trafficDue.start(dueMs);
}

void CVELTDlg::showTraffic()
{
    m_trafficDue.stop();
    if (severalModules()) {
        // The counters of the module on screen.
        const monitor::ModuleRecord& v = shownRecord();
        m_trafficText = qs(link::trafficText(v.tx, v.rx, v.timeouts));
        DoDataExchange(false);
        return;
    }
    m_trafficText = qs(link::trafficText(m_line.counters().tx, m_line.counters().rx, m_line.counters().timeouts));
    DoDataExchange(false);
}

void CVELTDlg::setCell(QTableWidget* list, int row, int column, const std::string& text)
{
    list->item(row, column)->setText(qs(text));
}

// ---- Commands ----

void CVELTDlg::onOutputCommand(uint32_t command)
{
    m_session.setOutputCommand(selectedModule(), command);
}

void CVELTDlg::onZeroCalibration()
{
    m_session.requestZeroCalibration(selectedModule());
}

void CVELTDlg::onOpenSettings()
{
    monitor::Sampler& sampler = m_session.sampler();
    if (!severalModules() && (sampler.isRunning() || sampler.tickWaiting())) {
        // The settings window must not share the port with sampling: a stop still pending is
        // completed now. While sampling runs without a stop the button is disabled.
        if (!sampler.stopPending())
            return;
        sampler.stopNow();
    }
    // With several modules sampled the settings window talks to the selected one on the open
    // line: its frames go out between the sampler's exchanges, never on top of them. It reads and
    // writes the mirrors of the module it talks to, which the session keeps between runs.
    monitor::ModuleMirrors& mirrors = m_session.moduleState(selectedModule()).mirrors();
    SetDlg dialog(m_line, mirrors, this);
    // Modal to the main window only: the trend and traffic windows stay usable beside it.
    dialog.setWindowModality(Qt::WindowModal);
    DoDataExchange(true);
    dialog.m_moduleAddress = selectedModule();
    dialog.m_baudIndex = m_baudList->currentIndex();
    dialog.m_parityIndex = m_parityList->currentIndex();
    const int baud = link::baudRateOfPosition(m_baudList->currentIndex());
    if (!dialog.DoModalOnLine(m_portList->currentIndex(), baud, m_parityList->currentIndex()))
        return;
    // The channels' own warning temperatures, when the settings window read them: the sampling
    // cycle does not read them, so the alarm limits and the trend's lines take them from here.
    if (dialog.m_channelWarningsRead) {
        m_session.setChannelWarnings(selectedModule(), dialog.m_channelWarnTemperature);
        m_alarms->setChannelWarnings(dialog.m_channelWarnTemperature);
    }
    // A write, a restore or a clone may have changed any module's configuration: the sampling
    // under way reads it again, so the legend and the marks follow the modules.
    if (isSampling())
        m_session.rereadConfiguration();
    if (severalModules()) {
        // The legend follows a warning temperature written to the module on screen, once its
        // configuration is known (before that it says it is not known).
        monitor::ModuleRecord& record = m_session.module(selectedModule());
        if (record.limits.configKnown) {
            record.limits.warnTemperature = mirrors.warnTemperature;
            m_legendText = qs(link::legendText(mirrors.warnTemperature));
        }
        showTraffic();
        return;
    }
    m_legendText = qs(link::legendText(mirrors.warnTemperature));
    showTraffic();
}

// ---- Recording ----

QString CVELTDlg::proposedRecordingPath()
{
    return QDir(documentsFolder()).filePath(monitor::csv::defaultFileName(QDateTime::currentMSecsSinceEpoch()));
}

void CVELTDlg::onRecord()
{
    if (m_session.isRecording()) {
        stopRecording();
        return;
    }
    const RecordingChoice choice = m_fileChooser ? m_fileChooser(proposedRecordingPath()) : RecordingChoice{};
    if (choice.path.isEmpty())
        return;
    // The save dialog has asked before replacing a file; daily files append, as a restart on
    // the same day goes on in that day's file.
    if (choice.daily ? startDailyRecording(choice.path) : startRecording(choice.path))
        moveFocusOffChangedButton(m_recordButton);
}

void CVELTDlg::moveFocusOffChangedButton(QPushButton* button)
{
    // The button now says "停止" or "停止记录": a Return meant for what it said a moment ago must
    // not end the run. The lists take the focus, where Return reaches the close question. The
    // window's focus widget, not hasFocus(): the click may come while the window is not active.
    if (focusWidget() == button)
        m_tempList->setFocus(Qt::OtherFocusReason);
}

bool CVELTDlg::startRecording(const QString& path, bool append)
{
    QString error;
    m_recordMessage.clear();
    m_dailyFolder.clear();
    // With several modules, one file per module: NAME-<address>.csv beside the chosen NAME.csv.
    const bool ok = m_session.startRecording(path, append ? monitor::Recorder::Mode::Append : monitor::Recorder::Mode::Truncate, &error);
    if (!ok)
        m_recordMessage = error;
    showRecordingState();
    return ok;
}

bool CVELTDlg::startDailyRecording(const QString& folder)
{
    m_recordMessage.clear();
    m_dailyFolder = folder;
    m_dailyRows = 0;
    QString error;
    // A failing file is said in the status line until it takes rows again; sampling goes on.
    if (!m_session.startDailyRecording(folder, &error)) {
        m_recordMessage = error;
        showRecordingState();
        return false;
    }
    showRecordingState();
    return true;
}

void CVELTDlg::stopRecording()
{
    const bool daily = m_session.dailyRecorders() != nullptr;
    const qint64 dailyRows = m_session.stopRecording(); // the queued rows are written first
    if (daily)
        m_dailyRows = dailyRows;
    showRecordingState();
}

void CVELTDlg::showDailyRecordingState()
{
    const monitor::DailyRecorders* daily = m_session.dailyRecorders();
    const bool recording = daily != nullptr;
    const QString caption = tr(recording ? kStopRecordText : kRecordText);
    windows::setControlText(m_recordButton, caption);
    m_recordButton->setAccessibleName(caption);
    m_recordEntry->setText(caption);
    if (recording)
        m_dailyRows = daily->rowsWritten();
    const QString folder = QDir::toNativeSeparators(m_dailyFolder);
    QString status;
    if (!m_recordMessage.isEmpty())
        status = m_recordMessage;
    else if (recording)
        status = tr("正在按天记录到 %1：%2 行").arg(folder).arg(m_dailyRows);
    else
        status = tr("已按天记录到 %1：%2 行").arg(folder).arg(m_dailyRows);
    m_recordStatus->setToolTip(m_recordMessage.isEmpty() ? folder : m_recordMessage);
    windows::setControlText(m_recordStatus, status);
}

void CVELTDlg::showRecordingState()
{
    if (m_session.dailyRecorders() || !m_dailyFolder.isEmpty()) {
        showDailyRecordingState();
        return;
    }
    if (severalModules() && !m_session.moduleRecorders().path().isEmpty()) {
        showSeveralRecordingState();
        return;
    }
    const monitor::Recorder& recorder = m_session.recorder();
    const bool recording = recorder.isRecording();
    const QString caption = tr(recording ? kStopRecordText : kRecordText);
    windows::setControlText(m_recordButton, caption);
    m_recordButton->setAccessibleName(caption);
    m_recordEntry->setText(caption);
    QString status;
    if (recording) {
        status = tr("正在记录 %1：%2 行").arg(QFileInfo(recorder.filePath()).fileName()).arg(recorder.rowsWritten());
        m_recordStatus->setToolTip(recorder.filePath());
    } else if (!m_recordMessage.isEmpty()) {
        status = m_recordMessage;
        m_recordStatus->setToolTip(m_recordMessage);
    } else if (!recorder.filePath().isEmpty()) {
        status = tr("已记录 %1：%2 行").arg(QFileInfo(recorder.filePath()).fileName()).arg(recorder.rowsWritten());
        m_recordStatus->setToolTip(recorder.filePath());
    }
    windows::setControlText(m_recordStatus, status);
}

// ---- Other views ----

TrendWindow* CVELTDlg::trendWindow()
{
    if (!m_trendWindow) {
        m_trendModule = selectedModule();
        m_trendWindow = std::make_unique<TrendWindow>(nullptr, severalModules() ? m_session.trendRecord(m_trendModule)
                                                                                : &m_session.module(m_trendModule).trend);
        // Its chooser shows another module's record; the main window's selection stays.
        connect(m_trendWindow.get(), &TrendWindow::moduleChosen, this,
                [this](int address) { m_trendModule = static_cast<uint8_t>(address); });
        offerModules();
    }
    return m_trendWindow.get();
}

TrafficWindow* CVELTDlg::trafficWindow()
{
    if (!m_trafficWindow) {
        m_trafficWindow = std::make_unique<TrafficWindow>(&m_session.frameLog());
        // From now on the frames go through the window, which appends them to the log and shows them.
        m_session.setFrameSink([this](const link::FrameEvent& e) { m_trafficWindow->addFrame(e); });
    }
    return m_trafficWindow.get();
}

void CVELTDlg::onOpenTrend()
{
    trendWindow()->show();
    m_trendWindow->raise();
    m_trendWindow->activateWindow();
}

void CVELTDlg::onScanBus()
{
    // The scan needs the port to itself; like the settings button, this one is disabled while
    // sampling runs.
    if (isSampling())
        return;
    ScanDialog dialog(m_line, m_portList->currentIndex(), m_baudList->currentIndex(), m_parityList->currentIndex(), this);
    dialog.setWindowModality(Qt::WindowModal); // as the settings window
    QStringList ports;
    for (int i = 0; i < m_portList->count(); ++i)
        ports << m_portList->itemText(i);
    dialog.setPortEntries(ports, m_portList->currentIndex());
    m_scanDialog = &dialog;
    const int result = dialog.exec();
    m_scanDialog = nullptr;
    const std::optional<ScanChoice> choice = dialog.chosen();
    if (result != QDialog::Accepted || !choice)
        return;
    m_portList->setCurrentIndex(choice->portPosition);
    m_baudList->setCurrentIndex(choice->baudPosition);
    m_parityList->setCurrentIndex(choice->parityPosition);
    const std::vector<uint8_t> all = dialog.addedAll();
    if (severalModules() && !all.empty()) {
        m_moduleList->addAddresses(all);
        onOpenModuleList();
        return;
    }
    if (all.size() > 1) {
        // Several modules found: sampled together from now on, the module list beside the window.
        setModuleAddresses(all);
        onOpenModuleList();
        return;
    }
    if (severalModules()) {
        m_moduleList->addAddresses({static_cast<uint8_t>(choice->address)});
        selectModule(static_cast<uint8_t>(choice->address));
    } else
        m_addressList->setCurrentIndex(choice->address - 1);
}

void CVELTDlg::onOpenTraffic()
{
    trafficWindow()->show();
    m_trafficWindow->raise();
    m_trafficWindow->activateWindow();
}

// ---- Command-line settings ----

CVELTDlg::ConnectionChoice CVELTDlg::connectionChoice() const
{
    return {m_portList->currentIndex(), m_baudList->currentIndex(), m_parityList->currentIndex(),
            m_addressList->currentIndex() + 1};
}

void CVELTDlg::selectConnection(int portPosition, int baudPosition, int parityPosition, int address)
{
    if (portPosition >= 0)
        m_portList->setCurrentIndex(portPosition);
    if (baudPosition >= 0)
        m_baudList->setCurrentIndex(baudPosition);
    if (parityPosition >= 0)
        m_parityList->setCurrentIndex(parityPosition);
    if (address >= 1)
        m_addressList->setCurrentIndex(address - 1);
}

// ---- Several modules on the line ----

bool CVELTDlg::isSampling() const { return m_session.isSampling(); }

uint8_t CVELTDlg::selectedModule() const
{
    if (severalModules())
        return m_selected;
    return static_cast<uint8_t>(m_addressList->currentIndex() + 1);
}

void CVELTDlg::setModuleAddresses(const std::vector<uint8_t>& addresses)
{
    if (addresses.empty())
        return;
    if (!m_moduleList) {
        m_moduleList = std::make_unique<ModuleListWindow>();
        m_moduleList->setWindowIcon(windowIcon());
        connect(m_moduleList.get(), &ModuleListWindow::selectedAddressChanged, this,
                [this](int address) { selectModule(static_cast<uint8_t>(address)); });
        connect(m_moduleList.get(), &ModuleListWindow::addressesEdited, this, [this](const std::vector<uint8_t>& list) {
            // Sampled from the next start; each module's record is kept from its first tick.
            m_session.setSeveralModules(list);
            offerModules();
        });
        // Beside the other views' buttons, in the free place next to "报警记录".
        const QWidget* traffic = windows::control(this, IdTrafficWindow);
        const QWidget* log = windows::control(this, IdAlarmLog);
        m_moduleListButton = new QPushButton(tr("模块列表"), this);
        m_moduleListButton->setObjectName(QString::number(IdModuleList));
        m_moduleListButton->setAccessibleName(tr("模块列表"));
        m_moduleListButton->setAutoDefault(true);
        m_moduleListButton->setGeometry(traffic->x(), log->y(), traffic->width(), log->height());
        m_moduleListButton->show();
        connect(m_moduleListButton, &QPushButton::clicked, this, &CVELTDlg::onOpenModuleList);
        m_windowMenu->addAction(tr("模块列表"), this, &CVELTDlg::onOpenModuleList);
        // The list chooses the module; the address list shows which one is on screen.
        m_addressList->setEnabled(false);
    }
    m_session.setSeveralModules(addresses);
    const auto listed = std::find(addresses.begin(), addresses.end(), m_selected) != addresses.end();
    const uint8_t selected = listed ? m_selected : addresses.front();
    m_moduleList->setAddresses(addresses, selected);
    m_selected = 0;
    selectModule(selected);
    offerModules();
}

void CVELTDlg::onOpenModuleList()
{
    if (!m_moduleList)
        return;
    if (!m_moduleList->isVisible()) {
        // Beside the main window, never over its lists nor past the screen's available area.
        placeBesideMainWindow(m_moduleList.get());
    }
    m_moduleList->show();
    m_moduleList->raise();
}

void CVELTDlg::selectModule(uint8_t address)
{
    if (!severalModules()) {
        m_addressList->setCurrentIndex(address - 1);
        return;
    }
    if (address == m_selected)
        return;
    m_selected = address;
    m_addressList->setCurrentIndex(address - 1);
    m_alarms->setModuleLabel(tr("模块 %1：").arg(address));
    if (m_moduleList->selectedAddress() != address)
        m_moduleList->selectAddress(address);
    showSelectedModule();
    // The trend follows the selected module (its own chooser can show another one meanwhile).
    if (m_trendWindow && severalModules() && m_trendModule != address) {
        m_trendModule = address;
        m_trendWindow->chooseModule(address);
    }
}

void CVELTDlg::offerModules()
{
    if (!severalModules())
        return;
    const std::vector<uint8_t> addresses = m_moduleList->model().addresses();
    if (m_trendWindow) {
        if (std::find(addresses.begin(), addresses.end(), m_trendModule) == addresses.end())
            m_trendModule = m_selected;
        m_trendWindow->setModuleSource(addresses, m_trendModule, [this](uint8_t a) { return m_session.trendRecord(a); });
    }
    m_alarms->setModules(addresses);
}

void CVELTDlg::showSelectedModule()
{
    // Everything of the module shown before goes; what this one has not sent stays blank.
    const monitor::ModuleRecord& v = shownRecord();
    blankValues();
    if (v.limits.limitsKnown) {
        showLimits(v.limits);
    } else {
        for (int a = 1; a <= link::kAnalogChannels; ++a) {
            setCell(m_analogList, a - 1, kAnalogUpperColumn, {});
            setCell(m_analogList, a - 1, kAnalogLowerColumn, {});
        }
    }
    m_legendText = qs(v.limits.configKnown ? link::legendText(v.limits.warnTemperature) : link::legendText(std::nullopt));
    if (v.live.hasLive) {
        showValues(v.live);
    } else {
        for (QCheckBox* box : m_relayBoxes)
            box->setChecked(false);
    }
    showModuleState(v);
    if (!isSampling())
        m_alarms->stopped();
}

void CVELTDlg::showModuleState(const monitor::ModuleRecord& v)
{
    showTraffic();
    showSamplingState();
    m_alarms->showModule(v.tracker, v.live.hasLive ? &v.live : nullptr, isSampling());
}

void CVELTDlg::startSeveral()
{
    if (m_moduleList->model().addresses().empty())
        return;
    monitor::EngineSettings settings;
    settings.portPosition = m_portList->currentIndex();
    settings.baud = link::baudRateOfPosition(m_baudList->currentIndex());
    settings.parityPosition = m_parityList->currentIndex();
    settings.address = selectedModule();
    // A port that cannot be opened has shown its message through link's hook.
    if (!m_session.start(settings).ok())
        return;
    windows::setControlText(m_startButton, tr("停止"));
    moveFocusOffChangedButton(m_startButton);
    setConnectionControlsEnabled(false);
    // The settings window talks between the sampler's exchanges: it stays at hand.
    windows::control(this, IdSettings)->setEnabled(true);
    setCommandButtonsEnabled(true);
    m_moduleList->setEditable(false);
    m_hasRun = true;
    showSelectedModule();
}

void CVELTDlg::updateModuleRow(uint8_t address)
{
    if (!m_moduleList)
        return;
    const monitor::PollSchedule& schedule = m_session.sampler().schedule();
    const int index = schedule.indexOf(address);
    const int row = m_moduleList->model().rowOf(address);
    const monitor::ModuleRecord* v = m_session.findModule(address);
    if (index < 0 || row < 0 || !v)
        return;
    ModuleRow r = m_moduleList->model().row(row);
    if (!v->model.isEmpty())
        r.model = v->model;
    if (isSampling()) {
        r.state = schedule.state(index);
        r.stopped = false;
        r.activeAlarms = v->tracker.known() ? static_cast<int>(v->tracker.active().size()) : -1;
        r.periodMs = schedule.achievedPeriodMs(index);
    }
    r.lastAnswerMs = v->lastAnswerMs;
    m_moduleList->model().update(r);
}

void CVELTDlg::showSeveralRecordingState()
{
    const monitor::ModuleRecorders& recorders = m_session.moduleRecorders();
    const bool recording = recorders.isRecording();
    const QString caption = tr(recording ? kStopRecordText : kRecordText);
    windows::setControlText(m_recordButton, caption);
    m_recordButton->setAccessibleName(caption);
    m_recordEntry->setText(caption);
    const QStringList paths = recorders.filePaths();
    QStringList names;
    for (const QString& p : paths)
        names << QFileInfo(p).fileName();
    // The files by name while they fit the line, else their number.
    const QString where = names.size() <= 3 ? names.join(QStringLiteral(", ")) : tr("%1 个文件").arg(names.size());
    QString status;
    if (recording)
        status = tr("正在记录 %1：%2 行").arg(where).arg(recorders.rowsWritten());
    else if (!m_recordMessage.isEmpty())
        status = m_recordMessage;
    else if (!paths.isEmpty())
        status = tr("已记录 %1：%2 行").arg(where).arg(recorders.rowsWritten());
    m_recordStatus->setToolTip(m_recordMessage.isEmpty() ? paths.join(QLatin1Char('\n')) : m_recordMessage);
    windows::setControlText(m_recordStatus, status);
}
