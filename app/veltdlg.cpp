/*
 * The main sampling window: it builds its controls from a window definition, opens the serial port
 * on start and then polls one module, one request and one answer per timer tick. onStartStop opens
 * the port, sends the configuration request and starts the timer. Each OnTimer tick reads the
 * answer through readAnswer, and finishTick decodes it in checkAnswer, moving PollConfig to
 * PollLimits to PollLive. sendNextFrame then sends the next request, where a queued relay or
 * zero-calibration command goes first. Buttons never touch the port themselves: they set the three
 * globals below, and the next tick acts on them, so a stop also takes effect only at a tick,
 * through completeStop.
 */
#include "veltdlg.h"

#include "dialogbuilder.h"
#include "registers.h"
#include "serialport.h"
#include "setdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace velt {
// Set to 1 by the stop button and cleared by completeStop and by start; a tick that finds it
// nonzero closes the port instead of reading.
uint8_t g_stopRequested = 0;
// The queued output command, zero meaning none; sendNextFrame sends it in place of the next poll
// and clears it, and a second click before that tick overwrites the first.
uint32_t g_pendingOutputCommand = 0;
// Nonzero while a zero calibration waits; onZeroCalibration sets it and sendNextFrame either sends
// it or drops it when a relay command is queued.
uint32_t g_zeroCalibrationPending = 0;
} // namespace velt

using namespace velt;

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
};

// Id of the window definition that loadDialogDefinition builds this window from.
constexpr int kMainDialogId = 102;

// Switched together by start and stop.
constexpr std::array kConnectionControls{IdPortList, IdBaudList, IdAddressList, IdParityList, IdSettings};
// The zero-calibration button and the six output buttons, enabled only while sampling runs.
constexpr std::array kCommandButtons{1039, 1046, 1047, 1048, 1049, 1050, 1051};

struct OutputButton {
    int id;
    uint32_t command;
};
// The low nibble of each command is the relay number and a nonzero high byte means switch on:
// 0x101 turns relay 1 on, 0x001 turns it off, 0x103 turns relay 3 on.
constexpr std::array<OutputButton, 6> kOutputButtons{{
    {1046, 0x101}, {1047, 0x001}, {1048, 0x102}, {1049, 0x002}, {1050, 0x103}, {1051, 0x003},
}};
constexpr uint32_t kOutputNumberMask = 0x0F;
constexpr uint32_t kOutputOnMask = 0xFF00;

struct Column {
    const char* heading;
    Qt::Alignment align;
    int width; // pixels
};

// Two groups of three columns side by side: channels 1 to 8 fill columns 0 to 2 and channels 9 to
// 16 fill columns 3 to 5.
const Column kTempColumns[] = {
    {"序号(地址)", Qt::AlignHCenter, 120}, {"温度", Qt::AlignRight, 100}, {"报警信息", Qt::AlignLeft, 100},
    {"序号(地址)", Qt::AlignHCenter, 120}, {"温度", Qt::AlignRight, 100}, {"报警信息", Qt::AlignLeft, 100},
};

const Column kAnalogColumns[] = {
    {"序号(地址)", Qt::AlignHCenter, 120}, {"电流uA/电压mV", Qt::AlignRight, 120}, {"报警", Qt::AlignLeft, 60},
    {"上限报警值", Qt::AlignLeft, 120},      {"下限报警值", Qt::AlignLeft, 120},
};

constexpr int kListRows = 8;
// A counter above this is set back to zero when showTraffic is called with true.
constexpr int kMaxCounter = 999999;
// Entries 1 to 247 in the address list, so list position i stands for address i+1.
constexpr int kAddressCount = 247;

// Where each channel's cells are.
constexpr int tempRow(int channel) { return (channel - 1) % kListRows; }
// Channel 11 lands on row (11-1)%8 = 2 with value column 4 and mark column 5; channel 3 lands on
// row 2 with columns 1 and 2.
constexpr int tempValueColumn(int channel) { return channel <= kListRows ? 1 : 4; }
constexpr int tempMarkColumn(int channel) { return channel <= kListRows ? 2 : 5; }
// The analog list holds one channel per row, row = channel-1, with these columns.
constexpr int kAnalogValueColumn = 1;
constexpr int kAnalogMarkColumn = 2;
constexpr int kAnalogUpperColumn = 3;
constexpr int kAnalogLowerColumn = 4;
// A missed answer blanks only the first six analog rows; channels 7 and 8 keep their text.
constexpr int kBlankedAnalogChannels = 6;

// Every cell gets an item up front, so later item(r, c) calls in setCell and OnInitDialog always
// find one; the flags leave out ItemIsEditable, so cells are read-only.
template <std::size_t N>
void setupList(QTableWidget* list, const Column (&columns)[N], int headerHeight, int rowHeight)
{
    list->setColumnCount(static_cast<int>(N));
    list->setRowCount(kListRows);
    for (int c = 0; c < static_cast<int>(N); ++c) {
        auto* header = new QTableWidgetItem(QString::fromUtf8(columns[c].heading));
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
    // Lets row heights below the style's usual minimum take effect, as fittingRowHeight can return
    // one.
    list->verticalHeader()->setMinimumSectionSize(1);
    list->verticalHeader()->setDefaultSectionSize(rowHeight);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

// Rows as tight as a report list's: the header and all eight rows fit both lists' heights.
int fittingRowHeight(std::initializer_list<const QTableWidget*> lists, int headerHeight)
{
    // The first list's font gives the text height, so the list of lists must not be empty.
    const int text = lists.begin()[0]->fontMetrics().height();
    // Starts at the text height plus 6 and shrinks to what fits eight rows under the header in
    // each list, but never below the text height: with text 16, list height 200, frame 1 and
    // header 20, the space inside is 178, 178/8 = 22, so the row is 22.
    int row = text + 6;
    for (const QTableWidget* list : lists) {
        const int inside = list->height() - 2 * list->frameWidth() - headerHeight;
        row = std::min(row, inside / kListRows);
    }
    return std::max(row, text);
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

} // namespace

CVELTDlg::CVELTDlg(QWidget* parent)
    : QDialog(parent)
{
    // The controls are looked up by id only after buildDialog has made them, and connectCommands
    // and OnInitDialog use those pointers, so this order must stay.
    const ui::DialogDef def = ui::loadDialogDefinition(kMainDialogId);
    ui::buildDialog(this, def);

    // A main window of its own in the task bar: minimise box, no maximise box, sizing border.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowCloseButtonHint;
    // The minimise box appears only when the definition asks for it.
    if (def.minimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setSizeGripEnabled(false);

    m_portList = ui::control<QComboBox>(this, IdPortList);
    m_baudList = ui::control<QComboBox>(this, IdBaudList);
    m_addressList = ui::control<QComboBox>(this, IdAddressList);
    m_trafficBox = ui::control(this, IdTraffic);
    m_tempList = ui::control<QTableWidget>(this, IdTempList);
    m_legendBox = ui::control(this, IdLegend);
    m_parityList = ui::control<QComboBox>(this, IdParityList);
    m_analogList = ui::control<QTableWidget>(this, IdAnalogList);
    m_startButton = ui::control<QPushButton>(this, IdStartStop);
    m_relayBoxes[0] = ui::control<QCheckBox>(this, IdRelay1Box);
    m_relayBoxes[1] = ui::control<QCheckBox>(this, IdRelay2Box);
    m_relayBoxes[2] = ui::control<QCheckBox>(this, IdRelay3Box);

    m_samplingTimer.setTimerType(Qt::PreciseTimer);
    m_samplingTimer.setInterval(kSamplingPeriodMs);
    // Each timeout goes through OnTimer with kSamplingTimerId, the same path a manual tick takes.
    connect(&m_samplingTimer, &QTimer::timeout, this, [this] { OnTimer(kSamplingTimerId); });

    connectCommands();
    OnInitDialog();
}

CVELTDlg::~CVELTDlg()
{
    // The read's completion must not reach a window that is gone.
    if (m_tickWaiting)
        cancelAnswerRead();
}

void CVELTDlg::connectCommands()
{
    // As on the desktop the tool comes from, Enter clicks the focused push button and otherwise
    // the default button 1.
    for (QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        b->setAutoDefault(true);
    if (auto* close = ui::control<QPushButton>(this, IdClose)) {
        close->setDefault(true);
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
    }
    connect(m_startButton, &QPushButton::clicked, this, &CVELTDlg::onStartStop);
    connect(ui::control<QPushButton>(this, IdSettings), &QPushButton::clicked, this, &CVELTDlg::onOpenSettings);
    connect(ui::control<QPushButton>(this, IdZeroCalibration), &QPushButton::clicked, this,
            &CVELTDlg::onZeroCalibration);
    // The command is captured by value, so each button queues its own word.
    for (const OutputButton& b : kOutputButtons) {
        const uint32_t command = b.command;
        connect(ui::control<QPushButton>(this, b.id), &QPushButton::clicked, this,
                [this, command] { onOutputCommand(command); });
    }
}

void CVELTDlg::OnInitDialog()
{
    // The version entry: X11 gives a program no system menu to add to, so it lives in the
    // window's context menu.
    const QString version = ui::programString(101);
    // The menu belongs to the window; the version entry is added only when string 101 is not
    // empty, and contextMenuEvent shows nothing for an empty menu.
    m_windowMenu = new QMenu(this);
    if (!version.isEmpty()) {
        QAction* entry = m_windowMenu->addAction(version);
        entry->setObjectName(QString::number(kVersionCommandId));
        connect(entry, &QAction::triggered, this, [this] { OnSysCommand(kVersionCommandId); });
    }

    setWindowIcon(QIcon(QStringLiteral(":/velt.png")));

    // The header is one text line plus 4 pixels, and the row height is taken from both lists'
    // sizes before setupList fixes them.
    const int headerHeight = m_tempList->fontMetrics().height() + 4;
    const int rowHeight = fittingRowHeight({m_tempList, m_analogList}, headerHeight);
    setupList(m_tempList, kTempColumns, headerHeight, rowHeight);
    for (int r = 0; r < kListRows; ++r) {
        // Left-hand labels are channels 1 to 8, right-hand labels 9 to 16, each with its
        // temperature register.
        m_tempList->item(r, 0)->setText(qs(rowLabel(r + 1, reg::temperature(r + 1))));
        m_tempList->item(r, 3)->setText(qs(rowLabel(r + 9, reg::temperature(r + 9))));
    }
    setupList(m_analogList, kAnalogColumns, headerHeight, rowHeight);
    for (int r = 0; r < kListRows; ++r)
        m_analogList->item(r, 0)->setText(qs(rowLabel(r + 1, reg::analogValue(r + 1))));

    // Position 0 holds "1", which matches the +1 used when reading the address back.
    for (int a = 1; a <= kAddressCount; ++a)
        m_addressList->addItem(QString::asprintf("%d", a));

    storeMirrorDefaults();

    m_portList->setCurrentIndex(0);
    m_baudList->setCurrentIndex(3); // 9600
    m_parityList->setCurrentIndex(0);
    m_addressList->setCurrentIndex(0);

    // The boxes start with the current counters and a legend with no warning temperature.
    m_trafficText = qs(trafficText(g_txCount, g_rxCount, g_timeoutCount));
    m_legendText = qs(legendText(std::nullopt));
    // Read-only boxes on the window's own background, as the desktop draws them; the legend
    // needs a font that draws ℃.
    for (QWidget* box : {m_trafficBox, m_legendBox}) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        box->setPalette(palette);
    }
    // The legend font is chosen by the text a zero warning temperature would show, so it can draw
    // the characters the legend uses.
    m_legendBox->setFont(ui::fontShowing(font(), qs(legendText(int16_t{0}))));
    DoDataExchange(false);
}

// With true it copies the two boxes' text into the strings, and with false it writes the strings
// to the boxes; code that changes m_trafficText or m_legendText needs a false call before the
// change shows.
void CVELTDlg::DoDataExchange(bool fromWindow)
{
    if (fromWindow) {
        m_trafficText = ui::controlText(m_trafficBox);
        m_legendText = ui::controlText(m_legendBox);
    } else {
        ui::setControlText(m_trafficBox, m_trafficText);
        ui::setControlText(m_legendBox, m_legendText);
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
    // Any other child under the pointer: the event is ignored and no menu appears.
    if (child && !qobject_cast<QLabel*>(child) && !qobject_cast<QGroupBox*>(child)) {
        event->ignore();
        return;
    }
    if (!m_windowMenu->isEmpty())
        m_windowMenu->popup(event->globalPos());
    event->accept();
}

void CVELTDlg::done(int result)
{
    // Closing sends nothing; a read still under way is dropped, and the port is released when
    // the program ends.
    stopSamplingTimer();
    // Clearing m_tickWaiting also makes a late finishTick return at once.
    if (m_tickWaiting) {
        cancelAnswerRead();
        m_tickWaiting = false;
    }
    m_tickDue = false;
    QDialog::done(result);
}

// ---- Start and stop ----

void CVELTDlg::setConnectionControlsEnabled(bool enabled)
{
    for (int id : kConnectionControls)
        ui::control(this, id)->setEnabled(enabled);
}

void CVELTDlg::setCommandButtonsEnabled(bool enabled)
{
    for (int id : kCommandButtons)
        ui::control(this, id)->setEnabled(enabled);
}

void CVELTDlg::startSamplingTimer()
{
    // The flag is set even with manual ticks, where the QTimer is left stopped; OnTimer checks
    // only the flag, so manual ticks still run.
    m_timerRunning = true;
    if (!m_manualTicks)
        m_samplingTimer.start();
}

void CVELTDlg::stopSamplingTimer()
{
    m_timerRunning = false;
    m_samplingTimer.stop();
}

void CVELTDlg::onStartStop()
{
    DoDataExchange(true);
    // One button both starts and stops: an open port means this click is a stop request.
    if (g_serialPort.isOpen) {
        // Honoured by the next tick; until then port and timer stay as they are.
        g_stopRequested = 1;
        // The connection controls come back at once while the port is still open; the button text
        // changes only in completeStop.
        setConnectionControlsEnabled(true);
        setCommandButtonsEnabled(false);
        return;
    }
    const int baud = baudRateOfPosition(m_baudList->currentIndex());
    // If the port fails to open, nothing else changes and sampling stays stopped.
    if (!openSerialPort(m_portList->currentIndex(), baud, m_parityList->currentIndex()))
        return;
    // List position 0 is address 1.
    m_moduleAddress = static_cast<uint8_t>(m_addressList->currentIndex() + 1);
    ui::setControlText(m_startButton, QStringLiteral("停止"));
    setConnectionControlsEnabled(false);
    setCommandButtonsEnabled(true);
    g_stopRequested = 0;
    // Each start polls again from the configuration block.
    m_pollState = PollConfig;
    m_tickDue = false;
    startSamplingTimer();
    // The configuration request goes out now, not at the first tick.
    sendReadRequest(m_requestFrame, m_moduleAddress, kConfigBlock);
}

void CVELTDlg::completeStop()
{
    g_stopRequested = 0;
    m_tickWaiting = false;
    m_tickDue = false;
    closeSerialPort(); // also drops a read still under way
    stopSamplingTimer();
    ui::setControlText(m_startButton, QStringLiteral("开始采样"));
}

// ---- The tick ----

void CVELTDlg::OnTimer(int id)
{
    // Stray timer ids and ticks after a stop are ignored.
    if (id != kSamplingTimerId || !m_timerRunning)
        return;
    if (m_tickWaiting) {
        // Ticks never overlap: one that falls due now runs once when the answer is in.
        m_tickDue = true;
        return;
    }
    // The box text is pulled in before anything is decided.
    DoDataExchange(true);
    if (g_stopRequested) {
        completeStop();
        showTraffic(true);
        return;
    }
    // The QPointer makes a completion after the window is destroyed do nothing.
    m_tickWaiting = true;
    QPointer<CVELTDlg> self(this);
    readAnswer(static_cast<int>(kPollReadBytes), m_moduleAddress, [self](QByteArray bytes) {
        if (self)
            self->finishTick(bytes);
    });
}

void CVELTDlg::finishTick(const QByteArray& bytes)
{
    // A tick that done or completeStop dropped in the meantime leaves its answer unused.
    if (!m_tickWaiting)
        return;
    m_tickWaiting = false;
    m_answerBuffer.assign(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size())));
    // An empty read counts as a timeout and blanks the values; m_pollState is unchanged, so
    // sendNextFrame asks for the same block again.
    if (m_answerBuffer.received == 0) {
        ++g_timeoutCount;
        blankValues();
    } else {
        checkAnswer();
    }
    sendNextFrame();
    showTraffic(true);

    // A tick that fell due during the read runs now, once, because m_tickDue is cleared first.
    if (m_tickDue && m_timerRunning) {
        m_tickDue = false;
        OnTimer(kSamplingTimerId);
    }
}

void CVELTDlg::checkAnswer()
{
    const std::span<const uint8_t> answer = m_answerBuffer.answer();
    // Nothing past the bytes this read received is looked at.
    if (answer[0] != m_moduleAddress || answer.size() < 2)
        return;
    const uint8_t function = answer[1];
    if (function == kFnWriteSingleCoil || function == kFnWriteSingleRegister) {
        // The echo of a relay or zero-calibration command: counted, nothing more.
        ++g_rxCount;
        return;
    }
    if (function != kFnReadHoldingRegisters || !isValidReadAnswer(answer, m_moduleAddress))
        return;
    ++g_rxCount;
    // Any valid read answer moves the state on, even one of the wrong length that is not decoded,
    // so the configuration and limit blocks get one decoded try each before live polling.
    switch (m_pollState) {
    case PollConfig:
        if (answerFitsBlock(answer, kConfigBlock))
            decodeConfiguration(answer);
        m_pollState = PollLimits;
        break;
    case PollLimits:
        if (answerFitsBlock(answer, kAnalogLimitBlock))
            decodeLimits(answer);
        m_pollState = PollLive;
        break;
    default:
        // A live answer of another length is counted and not decoded.
        if (answerFitsBlock(answer, kLiveBlock))
            decodeLive(answer);
        break;
    }
}

void CVELTDlg::decodeConfiguration(std::span<const uint8_t> answer)
{
    // blockRegister picks register r out of the answer by its place in the given block.
    const auto value = [&](uint16_t r) { return blockRegister(answer, kConfigBlock, r); };
    g_analogAlarmMaskView = value(reg::AnalogAlarmMask);
    g_tempAlarmMask = value(reg::TempAlarmMask);
    // Registers that hold signed values are taken as int16_t.
    g_warnTemperature = static_cast<int16_t>(value(reg::WarnTemperature));
    g_tempAlarmMode = value(reg::TempAlarmMode);
    g_commWord = value(reg::CommWord);
    g_baudHundreds = value(reg::BaudHundreds);
    g_invalidTemperature = static_cast<int16_t>(value(reg::InvalidTemperature));
    g_ntcK = value(reg::NtcK);
    g_ntcB = value(reg::NtcB);
    // Only the string changes here; the showTraffic call after checkAnswer writes it to the box.
    m_legendText = qs(legendText(g_warnTemperature));
}

void CVELTDlg::decodeLimits(std::span<const uint8_t> answer)
{
    for (int a = 1; a <= kAnalogChannels; ++a) {
        const auto upper = static_cast<int16_t>(blockRegister(answer, kAnalogLimitBlock, reg::analogUpper(a)));
        const auto lower = static_cast<int16_t>(blockRegister(answer, kAnalogLimitBlock, reg::analogLower(a)));
        setCell(m_analogList, a - 1, kAnalogUpperColumn, formatAnalog(upper));
        setCell(m_analogList, a - 1, kAnalogLowerColumn, formatAnalog(lower));
    }
}

void CVELTDlg::decodeLive(std::span<const uint8_t> answer)
{
    const auto value = [&](uint16_t r) { return blockRegister(answer, kLiveBlock, r); };
    g_analogAlarmStatus = value(reg::AnalogAlarmStatus);
    g_tempAlarmStatus = value(reg::TempAlarmStatus);

    // Bit i of the relay status checks relay box i.
    const uint16_t relays = value(reg::RelayStatus);
    for (int i = kRelayCount - 1; i >= 0; --i)
        m_relayBoxes[i]->setChecked((relays >> i) & 1);

    for (int c = 1; c <= kTempChannels; ++c) {
        const uint16_t raw = value(reg::temperature(c));
        const int row = tempRow(c);
        // The invalid-temperature value is compared as raw 16 bits; such a channel shows the
        // invalid text and a blank mark.
        if (raw == static_cast<uint16_t>(g_invalidTemperature)) {
            setCell(m_tempList, row, tempValueColumn(c), kInvalidTemperatureText);
            setCell(m_tempList, row, tempMarkColumn(c), kBlankMarkText);
            continue;
        }
        // Channel c uses bit c-1 of the alarm mask and status: channel 3 uses 0x4.
        const uint32_t bit = 1u << (c - 1);
        setCell(m_tempList, row, tempValueColumn(c), formatTemperature(static_cast<int16_t>(raw)));
        setCell(m_tempList, row, tempMarkColumn(c),
                temperatureMark((g_tempAlarmMask & bit) != 0, (g_tempAlarmStatus & bit) != 0));
    }

    for (int a = 1; a <= kAnalogChannels; ++a) {
        const auto raw = static_cast<int16_t>(value(reg::analogValue(a)));
        const uint32_t bit = 1u << (a - 1);
        const bool inAlarm = (g_analogAlarmStatus & bit) != 0;
        // The low byte flags an alarm and the next byte its low side: analog channel 2 uses 0x2
        // and 0x200.
        const bool low = (g_analogAlarmStatus & (bit << 8)) != 0;
        setCell(m_analogList, a - 1, kAnalogValueColumn, formatAnalog(raw));
        setCell(m_analogList, a - 1, kAnalogMarkColumn, analogMark((g_analogAlarmMaskView & bit) != 0, inAlarm, low));
    }
}

void CVELTDlg::blankValues()
{
    for (int c = 1; c <= kTempChannels; ++c) {
        setCell(m_tempList, tempRow(c), tempValueColumn(c), kBlankValueText);
        setCell(m_tempList, tempRow(c), tempMarkColumn(c), kBlankMarkText);
    }
    for (int a = 1; a <= kBlankedAnalogChannels; ++a) {
        setCell(m_analogList, a - 1, kAnalogValueColumn, kBlankValueText);
        setCell(m_analogList, a - 1, kAnalogMarkColumn, kBlankMarkText);
    }
}

void CVELTDlg::sendNextFrame()
{
    // The order is a relay command first, then zero calibration, then the poll request for the
    // current state.
    if (g_pendingOutputCommand != 0) {
        // A relay command wins; a zero calibration waiting beside it is dropped.
        g_zeroCalibrationPending = 0;
        const uint32_t command = g_pendingOutputCommand;
        // Command 0x102 writes relay 2's coil with on set, because 0x102 & 0x0F is 2 and 0x102 &
        // 0xFF00 is nonzero.
        sendWriteCoil(m_requestFrame, m_moduleAddress, coil::relay(static_cast<int>(command & kOutputNumberMask)),
                      (command & kOutputOnMask) != 0);
        g_pendingOutputCommand = 0;
        return;
    }
    if (g_zeroCalibrationPending) {
        g_zeroCalibrationPending = 0;
        sendWriteRegister(m_requestFrame, m_moduleAddress, reg::ZeroCalibration, kZeroCalibrationValue);
        return;
    }
    // After the limit block the state stays PollLive, so every later poll asks for the live block.
    switch (m_pollState) {
    case PollConfig: sendReadRequest(m_requestFrame, m_moduleAddress, kConfigBlock); break;
    case PollLimits: sendReadRequest(m_requestFrame, m_moduleAddress, kAnalogLimitBlock); break;
    default: sendReadRequest(m_requestFrame, m_moduleAddress, kLiveBlock); break;
    }
}

void CVELTDlg::showTraffic(bool wrapCounters)
{
    // Counters wrap only when asked; the settings path passes false.
    if (wrapCounters) {
        for (uint32_t* counter : {&g_txCount, &g_rxCount, &g_timeoutCount})
            if (*counter > kMaxCounter)
                *counter = 0;
    }
    m_trafficText = qs(trafficText(g_txCount, g_rxCount, g_timeoutCount));
    DoDataExchange(false);
}

void CVELTDlg::setCell(QTableWidget* list, int row, int column, const std::string& text)
{
    // Relies on setupList having made an item for every cell.
    list->item(row, column)->setText(qs(text));
}

// ---- Commands ----

void CVELTDlg::onOutputCommand(uint32_t command) { g_pendingOutputCommand = command; }

// Only queued; sendNextFrame sends it after the next answer.
void CVELTDlg::onZeroCalibration() { g_zeroCalibrationPending = 1; }

void CVELTDlg::onOpenSettings()
{
    // While sampling runs, the window goes on only when a stop is pending, and that stop is
    // completed first.
    if (m_timerRunning || m_tickWaiting) {
        // The settings window must not share the port with sampling: a stop still pending is
        // completed now. While sampling runs without a stop the button is disabled.
        if (!g_stopRequested)
            return;
        completeStop();
    }
    SetDlg dialog(this);
    DoDataExchange(true);
    // The settings window starts from the main window's current address, baud and parity
    // positions.
    dialog.m_moduleAddress = m_addressList->currentIndex() + 1;
    dialog.m_baudIndex = m_baudList->currentIndex();
    dialog.m_parityIndex = m_parityList->currentIndex();
    const int baud = baudRateOfPosition(m_baudList->currentIndex());
    // The port is opened for the settings window alone and closed once it returns; if it fails to
    // open, no settings window appears.
    if (!openSerialPort(m_portList->currentIndex(), baud, m_parityList->currentIndex()))
        return;
    dialog.DoModal();
    closeSerialPort();
    // The legend is rebuilt from g_warnTemperature after the settings window, and the counters are
    // shown without wrapping.
    m_legendText = qs(legendText(g_warnTemperature));
    showTraffic(false);
}
