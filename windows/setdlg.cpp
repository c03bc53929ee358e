#include "windows/setdlg.h"

#include "link/lineoptions.h"
#include "windows/backupdialogs.h"

#include "windows/dialogbuilder.h"
#include "link/registers.h"
#include "link/serialport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <limits>

using velt::windows::control;

namespace {

constexpr int kReadTimer = 1;
constexpr int kAckTimer = 2;
constexpr int kCountdownTimer = 3;
constexpr int kCountdownPeriodMs = 1000;

constexpr int kSummaryBox = 1053;
constexpr int kProtectionEdit = 1079;
constexpr int kRestartBox = 1041;
// Which of the parameter dialogs a button opens.
constexpr int kBackupButton = 0;
constexpr int kRestoreButton = 1;

// Check boxes of the three channel groups, from bit 0 upward (the ids do not run in order).
constexpr int kTempAlarmBoxes[16] = {1001, 1011, 1012, 1013, 1014, 1015, 1016, 1017,
                                     1002, 1018, 1019, 1020, 1021, 1022, 1023, 1024};
constexpr int kAnalogAlarmBoxes[6] = {1003, 1025, 1026, 1027, 1028, 1029};
constexpr int kInputModeBoxes[6] = {1030, 1031, 1032, 1033, 1034, 1035};

// Edits and buttons of the analog limits, channel 1..6.
constexpr int kUpperEdits[6] = {1055, 1059, 1061, 1063, 1065, 1067};
constexpr int kLowerEdits[6] = {1057, 1060, 1062, 1064, 1066, 1068};
constexpr int kUpperButtons[6] = {1056, 1069, 1071, 1073, 1075, 1077};
constexpr int kLowerButtons[6] = {1058, 1070, 1072, 1074, 1076, 1078};

constexpr int kFirstChannelWarnEdit = 1085;   // channel n: 1084 + n
constexpr int kFirstChannelWarnButton = 1102; // channel n: 1101 + n

const char* const kNoAnswer = QT_TRANSLATE_NOOP("SetDlg", "未应答");
const char* const kDone = QT_TRANSLATE_NOOP("SetDlg", "完成");

// Reads an edit's text as a whole decimal integer: blanks around it, an optional sign, ASCII
// digits and nothing else ("12abc", "1.9", "３００" and an empty text are no number). Huge numbers
// saturate, so they stay out of any range.
std::optional<qint64> parseInteger(const QString& raw)
{
    const QString text = raw.trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    const qsizetype digits = i;
    qint64 value = 0;
    constexpr qint64 kSaturation = qint64(1) << 48;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        if (value < kSaturation)
            value = value * 10 + (text[i].unicode() - '0');
        ++i;
    }
    if (i == digits || i != n)
        return std::nullopt;
    return negative ? -value : value;
}

// Selects entry `index`; an index the list does not have leaves it showing no selection.
void selectEntry(QComboBox* list, qint64 index)
{
    list->setCurrentIndex(index >= 0 && index < list->count() ? static_cast<int>(index) : -1);
}

} // namespace

SetDlg::SetDlg(velt::link::Line& line, velt::monitor::ModuleMirrors& mirrors, QWidget* parent)
    : QDialog(parent)
    , m_line(line)
    , m_mirrors(mirrors)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    velt::windows::buildDialog(this, velt::windows::loadDialogDefinition(130));
    m_baudCombo = control<QComboBox>(this, 1010);
    m_addressCombo = control<QComboBox>(this, 1000);
    m_parityCombo = control<QComboBox>(this, 1040);
    m_tempAlarmModeCombo = control<QComboBox>(this, 1042);
    m_relayFunctionCombo = control<QComboBox>(this, 1120);
    buildBindings();
    connectControls();
    tieLabelsToLists();
    // Backup, restore and clone. Their buttons carry no number in the window definition (the
    // numbered controls stay exactly those of the window's own commands); they are found by their
    // accessible name and then named by word.
    const std::pair<const char*, const char*> parameterButtons[] = {
        {"备份参数", "backupButton"}, {"恢复参数", "restoreButton"}, {"批量克隆", "cloneButton"}};
    for (QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        for (int i = 0; i < 3; ++i) {
            // The builder shows the name in the window's language.
            const QString name = QCoreApplication::translate("dialog130", parameterButtons[i].first);
            if (b->objectName().isEmpty() && b->accessibleName() == name) {
                b->setObjectName(QLatin1String(parameterButtons[i].second));
                connect(b, &QPushButton::clicked, this, [this, i] { openParameterDialog(kBackupButton + i); });
            }
        }
    }
    connect(&m_countdownTimer, &QTimer::timeout, this, [this] { OnTimer(kCountdownTimer); });
    connect(&m_session, &velt::params::PacedSession::sequenceBlockRead, this, &SetDlg::blockRead);
    connect(&m_session, &velt::params::PacedSession::pacedEchoChecked, this, &SetDlg::echoChecked);
    connect(&m_session, &velt::params::PacedSession::pacedStateChanged, this, &SetDlg::mirrorSession);
}

// The session abandons a read still waiting: it never completes into a window that is gone.
SetDlg::~SetDlg() = default;

void SetDlg::tieLabelsToLists()
{
    // Screen readers on X11 name a drop-down list by its entry and find its label through the
    // label's buddy relation.
    // The English labels end with a plain colon where the Chinese ones have a full-width one.
    auto bare = [](QString text) {
        return text.remove(QLatin1Char(' ')).remove(QStringLiteral("：")).remove(QLatin1Char(':')); };
    const auto labels = findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (QComboBox* list : findChildren<QComboBox*>(Qt::FindDirectChildrenOnly)) {
        for (QLabel* label : labels) {
            if (bare(label->text()) == bare(list->accessibleName())) {
                label->setBuddy(list);
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Bindings and data exchange

void SetDlg::buildBindings()
{
    constexpr qint64 s16min = std::numeric_limits<int16_t>::min();
    constexpr qint64 s16max = std::numeric_limits<int16_t>::max();
    // Every number below travels in one 16-bit register, unsigned ones as 0..65535 (register 1
    // too, although the window keeps the countdown signed).
    constexpr qint64 u16max = std::numeric_limits<uint16_t>::max();
    auto s16 = [&](int id, int16_t* m) { m_bindings.push_back({id, Kind::Signed16, m, s16min, s16max}); };
    auto u32 = [&](int id, uint32_t* m) { m_bindings.push_back({id, Kind::Unsigned32, m, 0, u16max}); };
    // The analog limits' group states their range: "数值范围0 ~ 32767".
    auto limit = [&](int id, int16_t* m) { m_bindings.push_back({id, Kind::Signed16, m, 0, s16max}); };

    s16(1006, &m_warnTemperature);
    u32(1009, &m_tempAlarmOffDelay);
    s16(1043, &m_invalidTemperature);
    u32(1044, &m_ntcK);
    u32(1045, &m_ntcB);
    m_bindings.push_back({kSummaryBox, Kind::Text, &m_summaryText, 0, 0});
    for (int c = 0; c < 6; ++c)
        limit(kUpperEdits[c], &m_upperLimit[static_cast<std::size_t>(c)]);
    for (int c = 0; c < 6; ++c)
        limit(kLowerEdits[c], &m_lowerLimit[static_cast<std::size_t>(c)]);
    m_bindings.push_back({kProtectionEdit, Kind::Signed32, &m_protectionSeconds, 0, u16max});
    u32(1082, &m_outOfRangeDelay);
    u32(1083, &m_backToNormalDelay);
    u32(1084, &m_tempAlarmOnDelay);
    for (int n = 0; n < 16; ++n)
        s16(kFirstChannelWarnEdit + n, &m_channelWarnTemperature[static_cast<std::size_t>(n)]);
}

const SetDlg::Binding* SetDlg::bindingFor(int editId) const
{
    for (const Binding& b : m_bindings)
        if (b.id == editId)
            return &b;
    return nullptr;
}

qint64 SetDlg::memberValue(const Binding& b)
{
    switch (b.kind) {
    case Kind::Signed16: return *static_cast<int16_t*>(b.member);
    case Kind::Unsigned32: return *static_cast<uint32_t*>(b.member);
    case Kind::Signed32: return *static_cast<int32_t*>(b.member);
    case Kind::Text: break;
    }
    return 0;
}

QLineEdit* SetDlg::edit(int id) const { return control<QLineEdit>(this, id); }

SetDlg::Taken SetDlg::takeOne(const Binding& b) const
{
    const std::optional<qint64> value = parseInteger(velt::windows::controlText(control(this, b.id)));
    if (!value)
        return {TakeResult::NotANumber, 0};
    // Never keep a number its register cannot carry (it would go out cut to 16 bits) nor one
    // outside the range the label states.
    if (*value < b.min || *value > b.max)
        return {TakeResult::OutOfRange, 0};
    return {TakeResult::Ok, *value};
}

void SetDlg::store(const Binding& b, qint64 value)
{
    switch (b.kind) {
    case Kind::Signed16: *static_cast<int16_t*>(b.member) = static_cast<int16_t>(value); break;
    case Kind::Unsigned32: *static_cast<uint32_t*>(b.member) = static_cast<uint32_t>(value); break;
    case Kind::Signed32: *static_cast<int32_t*>(b.member) = static_cast<int32_t>(value); break;
    case Kind::Text: break;
    }
}

void SetDlg::reportTakeFailure(const Binding& b, TakeResult result)
{
    QString message;
    if (result == TakeResult::NotANumber)
        message = b.kind == Kind::Unsigned32 ? tr("请输入一个正整数。") : tr("请输入一个整数。");
    else
        message = tr("请输入一个介于 %1 和 %2 之间的整数。").arg(b.min).arg(b.max);
    // The first line names the field by its label, since the message may not stand beside it.
    auto* e = edit(b.id);
    const QString field = e->accessibleName();
    if (!field.isEmpty())
        message = tr("%1：\n%2").arg(field, message);
    velt::windows::messageBox(this, message);
    e->setFocus(Qt::OtherFocusReason);
    e->selectAll();
}

SetDlg::TakeResult SetDlg::DoDataExchange(bool take, bool quiet)
{
    if (!take) {
        m_readValuesUnshown = false;
        for (const Binding& b : m_bindings) {
            QWidget* w = control(this, b.id);
            const QString text = b.kind == Kind::Text ? m_summaryText : QString::number(memberValue(b));
            // Rewriting an unchanged edit would move the caret of someone typing in it.
            if (velt::windows::controlText(w) != text)
                velt::windows::setControlText(w, text);
        }
        return TakeResult::Ok;
    }

    for (const Binding& b : m_bindings) {
        QWidget* w = control(this, b.id);
        if (b.kind == Kind::Text) {
            *static_cast<QString*>(b.member) = velt::windows::controlText(w);
            continue;
        }
        const Taken taken = takeOne(b);
        if (taken.result != TakeResult::Ok) {
            if (!quiet)
                reportTakeFailure(b, taken.result);
            return taken.result;
        }
        store(b, taken.value);
    }
    return TakeResult::Ok;
}

bool SetDlg::UpdateData(bool take)
{
    m_lastTake = DoDataExchange(take);
    return m_lastTake == TakeResult::Ok;
}

// ---------------------------------------------------------------------------------------------
// Opening, closing

void SetDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
}

bool SetDlg::OnInitDialog()
{
    UpdateData(false);
    m_addressCombo->clear();
    for (int a = velt::link::kFirstModuleAddress; a <= velt::link::kLastModuleAddress; ++a)
        m_addressCombo->addItem(QString::number(a));
    m_addressCombo->setCurrentIndex(-1);
    m_relayFunctionCombo->setCurrentIndex(-1);
    m_tempAlarmModeCombo->setCurrentIndex(-1);
    selectEntry(m_addressCombo, m_moduleAddress - 1);
    selectEntry(m_baudCombo, m_baudIndex);
    selectEntry(m_parityCombo, m_parityIndex);
    m_modelText = tr("型号:\r\n");
    refreshSummary(QString());
    // Shown at the next show of values: the module's own values replace them when it answers.
    m_upperLimit.fill(20000);
    m_lowerLimit.fill(4000);
    m_outOfRangeDelay = 1;
    m_backToNormalDelay = 3;
    enableWriteControls(0);
    startParameterRead();
    startCountdown();
    return true;
}

void SetDlg::onOk()
{
    if (UpdateData(true))
        accept();
}

bool SetDlg::DoModalOnLine(int portPosition, int baud, int parityPosition)
{
    const bool opensLine = !m_line.isOpen();
    if (opensLine && !m_line.open(portPosition, baud, parityPosition))
        return false;
    DoModal();
    if (opensLine)
        m_line.close();
    return true;
}

void SetDlg::done(int result)
{
    // Nothing may go out once the window has closed: no tick, no chained second write.
    m_closed = true;
    stopCountdown();
    m_session.stopPaced();
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// Summary

void SetDlg::refreshSummary(const QString& status)
{
    QString text = m_modelText;
    text += tr("地址:%1\r\n").arg(m_unusableAddressRead.value_or(m_moduleAddress));
    const int rate = velt::link::baudRateOfPosition(m_baudIndex);
    text += rate ? tr("波特率:%1\r\n").arg(rate) : tr("波特率:未知\r\n");
    switch (m_parityIndex) {
    case 0: text += tr("校验:无\r\n"); break;
    case 1: text += tr("校验:奇\r\n"); break;
    case 2: text += tr("校验:偶\r\n"); break;
    default: text += tr("校验:未知\r\n"); break;
    }
    text += QStringLiteral("TX:%1\tRX:%2\r\n").arg(m_line.counters().tx).arg(m_line.counters().rx);
    text += status;
    m_summaryText = text;
    UpdateData(false);
}

// ---------------------------------------------------------------------------------------------
// Read sequence

void SetDlg::openParameterDialog(int which)
{
    // The dialogs talk to the module through the same port: this window's read sequence and
    // acknowledgement stop first (a read waiting for its answer is abandoned).
    m_session.stopPaced();
    // Modal to this window only: the trend and traffic windows keep taking input meanwhile.
    auto run = [](QDialog& dlg) {
        dlg.setWindowModality(Qt::WindowModal);
        dlg.exec();
    };
    bool wrote = false;
    if (which == kBackupButton) {
        velt::params::Connection connection;
        connection.device = m_line.device();
        connection.address = m_moduleAddress;
        connection.baud = velt::link::baudRateOfPosition(m_baudIndex);
        connection.parity = velt::params::parityName(m_parityIndex);
        velt::windows::BackupDialog dlg(m_line, m_moduleAddress, connection, this);
        run(dlg);
    } else if (which == kRestoreButton) {
        velt::windows::RestoreDialog dlg(m_line, m_moduleAddress, this);
        connect(&dlg, &velt::windows::RestoreDialog::restoreFinished, this, [&wrote] { wrote = true; });
        run(dlg);
    } else {
        velt::windows::CloneDialog dlg(m_line, this);
        run(dlg);
        wrote = !dlg.results().isEmpty();
    }
    // Show what the module holds now.
    if (wrote && !m_closed)
        startParameterRead();
}

void SetDlg::startParameterRead()
{
    syncSession();
    m_session.startReadSequence();
}

void SetDlg::syncSession()
{
    m_session.setAddress(m_moduleAddress);
    m_session.setBaudPosition(m_baudIndex);
}

void SetDlg::mirrorSession()
{
    m_readStep = m_session.readStep();
    switch (m_session.pendingChain()) {
    case velt::params::Chain::Communication: m_chainedWrite = 2; break;
    case velt::params::Chain::FactoryDefaults: m_chainedWrite = 3; break;
    case velt::params::Chain::None: m_chainedWrite = 0; break;
    }
}

void SetDlg::blockRead(const velt::params::ParamReadResult& read)
{
    switch (read.answer) {
    case velt::params::ParamAnswer::NoAnswer: refreshSummary(tr(kNoAnswer)); break;
    case velt::params::ParamAnswer::Decoded: applyReadAnswer(read); break;
    case velt::params::ParamAnswer::Rejected:  // not the module's answer
    case velt::params::ParamAnswer::OtherSize: // counted, not shown
        break;
    }
}

void SetDlg::applyReadAnswer(const velt::params::ParamReadResult& read)
{
    switch (read.step) {
    case 0: {
        const velt::params::BasicParams& b = read.basic;
        m_modelNumber = b.modelNumber;
        m_protectionSeconds = b.protectionSeconds;
        if (m_protectionSeconds != 0)
            m_mirrors.protectionState = 1;
        m_mirrors.analogInputModeMask = b.analogInputMode;
        m_mirrors.relayFunction = b.relayFunction;
        m_outOfRangeDelay = b.outOfRangeDelay;
        m_backToNormalDelay = b.backToNormalDelay;
        m_tempAlarmOnDelay = b.tempAlarmOnDelay;
        m_mirrors.analogAlarmMask = b.analogAlarmMask;
        m_mirrors.tempAlarmMask = b.tempAlarmMask;
        m_mirrors.warnTemperature = b.warnTemperature;
        m_tempAlarmOffDelay = b.tempAlarmOffDelay;
        m_mirrors.tempAlarmMode = b.tempAlarmMode;
        m_readValuesUnshown = true;
        break;
    }
    case 1: {
        const velt::params::CommIdentity& c = read.comm;
        m_mirrors.commWord = c.commWord;
        m_mirrors.baudHundreds = c.baudHundreds;
        control<QCheckBox>(this, kRestartBox)->setChecked(c.comm.restart);
        // An address no request can go to (0 is broadcast) is not adopted: the remaining reads
        // and the writes stay with the module this read reached. The summary shows it as read.
        if (c.addressUsable) {
            m_moduleAddress = c.comm.address;
            m_unusableAddressRead.reset();
        } else {
            m_unusableAddressRead = c.comm.address;
        }
        m_parityIndex = c.comm.parityPosition;
        m_baudIndex = c.comm.baudPosition;
        syncSession(); // the rest of the sequence goes to this address
        m_mirrors.invalidTemperature = c.invalidTemperature;
        m_mirrors.ntcK = c.ntcK;
        m_mirrors.ntcB = c.ntcB;
        m_modelText = QString::fromStdString(velt::link::modelLine(c.modelText, m_modelNumber));
        showModuleSettings();
        break;
    }
    case 2:
        m_channelWarnTemperature = read.warnings.temperature;
        m_channelWarningsRead = true;
        m_readValuesUnshown = true;
        break;
    default:
        m_upperLimit = read.limits.upper;
        m_lowerLimit = read.limits.lower;
        refreshSummary(tr(kDone));
        break;
    }
}

void SetDlg::showModuleSettings()
{
    selectEntry(m_relayFunctionCombo, m_mirrors.relayFunction);
    selectEntry(m_tempAlarmModeCombo, m_mirrors.tempAlarmMode);
    m_warnTemperature = m_mirrors.warnTemperature;
    m_ntcB = m_mirrors.ntcB;
    m_invalidTemperature = m_mirrors.invalidTemperature;
    m_ntcK = m_mirrors.ntcK;
    // setChecked sends nothing: the coil writes follow clicks only.
    for (int bit = 0; bit < 16; ++bit)
        control<QCheckBox>(this, kTempAlarmBoxes[bit])->setChecked(m_mirrors.tempAlarmMask & (1u << bit));
    for (int bit = 0; bit < 6; ++bit) {
        control<QCheckBox>(this, kAnalogAlarmBoxes[bit])->setChecked(m_mirrors.analogAlarmMask & (1u << bit));
        control<QCheckBox>(this, kInputModeBoxes[bit])->setChecked(m_mirrors.analogInputModeMask & (1u << bit));
    }
    // The list shows the address as read; one it has no entry for leaves it without a selection.
    selectEntry(m_addressCombo, m_unusableAddressRead.value_or(m_moduleAddress) - 1);
    selectEntry(m_baudCombo, m_baudIndex);
    selectEntry(m_parityCombo, m_parityIndex);
    UpdateData(false);
}

// ---------------------------------------------------------------------------------------------
// Write commands

void SetDlg::connectControls()
{
    auto onClick = [this](int id, auto handler) {
        connect(control<QPushButton>(this, id), &QPushButton::clicked, this, handler);
    };
    // Enter clicks the focused push button and otherwise the default button "返  回", as in the
    // main window; Escape closes without taking anything.
    for (QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        b->setAutoDefault(true);
    control<QPushButton>(this, 1)->setDefault(true);
    onClick(1, [this] { onOk(); });
    onClick(1004, [this] { startParameterRead(); });

    const std::pair<int, std::pair<uint16_t, int>> bound[] = {
        {1046, {velt::link::reg::WarnTemperature, 1006}},    {1101, {velt::link::reg::TempAlarmOnDelay, 1084}},
        {1047, {velt::link::reg::TempAlarmOffDelay, 1009}},  {1049, {velt::link::reg::InvalidTemperature, 1043}},
        {1050, {velt::link::reg::NtcK, 1044}},               {1051, {velt::link::reg::NtcB, 1045}},
        {1005, {velt::link::reg::OutOfRangeDelay, 1082}},    {1081, {velt::link::reg::BackToNormalDelay, 1083}},
    };
    for (const auto& entry : bound) {
        const uint16_t reg = entry.second.first;
        const int editId = entry.second.second;
        onClick(entry.first, [this, reg, editId] { writeBoundValue(reg, editId); });
    }
    for (int n = 1; n <= velt::link::kTempChannels; ++n)
        onClick(kFirstChannelWarnButton + n - 1,
                [this, n] { writeBoundValue(velt::link::reg::channelWarn(n), kFirstChannelWarnEdit + n - 1); });
    for (int c = 1; c <= velt::link::kSettableAnalogChannels; ++c) {
        onClick(kUpperButtons[c - 1], [this, c] { writeBoundValue(velt::link::reg::analogUpper(c), kUpperEdits[c - 1]); });
        onClick(kLowerButtons[c - 1], [this, c] { writeBoundValue(velt::link::reg::analogLower(c), kLowerEdits[c - 1]); });
    }
    onClick(1048, [this] { writeListSelection(velt::link::reg::TempAlarmMode, m_tempAlarmModeCombo); });
    onClick(1121, [this] { writeListSelection(velt::link::reg::RelayFunction, m_relayFunctionCombo); });
    onClick(1052, [this] { writeMask(velt::link::reg::TempAlarmMask, kTempAlarmBoxes, 16, m_mirrors.tempAlarmMask); });
    onClick(1118, [this] { writeMask(velt::link::reg::AnalogAlarmMask, kAnalogAlarmBoxes, 6, m_mirrors.analogAlarmMask); });
    onClick(1122, [this] { writeMask(velt::link::reg::AnalogInputMode, kInputModeBoxes, 6, m_mirrors.analogInputModeMask); });
    onClick(1039, [this] { writeCommunication(); });
    onClick(1119, [this] { writeFactoryDefaults(); });
    onClick(1080, [this] { writeProtection(); });
    // Channels 2..6 switch their input type at once; channel 1 has no coil.
    for (int box = 1031; box <= 1035; ++box)
        connect(control<QCheckBox>(this, box), &QCheckBox::clicked, this,
                [this, box](bool checked) { writeInputTypeCoil(box, checked); });
}

const std::array<int, 43>& SetDlg::writeControlIds()
{
    static const std::array<int, 43> ids = {
        1005, 1081, 1039, 1046, 1047, 1048, 1049, 1050, 1051, 1052, 1056, 1058, 1069, 1070, 1071,
        1072, 1073, 1074, 1075, 1076, 1077, 1078, 1101, 1102, 1103, 1104, 1105, 1106, 1107, 1108,
        1109, 1110, 1111, 1112, 1113, 1114, 1115, 1116, 1117, 1118, 1119, 1121, 1122,
    };
    return ids;
}

void SetDlg::enableWriteControls(int enable)
{
    for (int id : writeControlIds())
        control(this, id)->setEnabled(enable != 0);
}

bool SetDlg::takeForCommand(int sentEdit)
{
    // Only the edit whose value this command sends (none for lists, masks, the communication
    // word and the factory defaults) can stop it: text in it that is no whole number, or a number
    // outside its range, is reported with the field's name and nothing goes out. Sending the
    // value taken before instead would write a value the user did not enter.
    if (const Binding* own = bindingFor(sentEdit)) {
        const Taken taken = takeOne(*own);
        if (taken.result != TakeResult::Ok) {
            m_lastTake = taken.result;
            reportTakeFailure(*own, taken.result);
            return false;
        }
    }
    // Every other edit is taken as before when it holds a valid number, without a word about
    // those that do not: they keep their value and show it again at the next show of values.
    // While a read block's values wait to be shown, only the sent edit is taken: the others
    // still show what the module held before.
    for (const Binding& b : m_bindings) {
        if (b.kind == Kind::Text) {
            m_summaryText = velt::windows::controlText(control(this, b.id));
            continue;
        }
        if (m_readValuesUnshown && b.id != sentEdit)
            continue;
        const Taken taken = takeOne(b);
        if (taken.result == TakeResult::Ok)
            store(b, taken.value);
    }
    m_lastTake = TakeResult::Ok;
    return true;
}

void SetDlg::sendRegister(uint16_t reg, uint16_t value, velt::params::Chain chain, uint16_t commWord)
{
    syncSession();
    m_session.sendPacedWrite({reg, value}, chain, commWord);
}

void SetDlg::writeBoundValue(uint16_t reg, int editId)
{
    if (!takeForCommand(editId))
        return;
    const Binding* b = bindingFor(editId);
    // The member holds the value just taken from the edit, which its register can carry, so
    // the low 16 bits are the whole value: -1000 goes out as 0xFC18.
    const auto value = static_cast<uint16_t>(memberValue(*b));
    sendRegister(reg, value);
}

void SetDlg::writeListSelection(uint16_t reg, QComboBox* list)
{
    if (!takeForCommand(-1))
        return;
    const int index = list->currentIndex();
    if (index < 0) {
        // No entry chosen: the module must not receive the no-selection index as a value.
        velt::windows::messageBox(this, tr("请先在列表中选择一项。"));
        list->setFocus(Qt::OtherFocusReason);
        return;
    }
    sendRegister(reg, static_cast<uint16_t>(index));
}

void SetDlg::writeMask(uint16_t reg, const int* boxIds, int count, uint32_t& mirror)
{
    if (!takeForCommand(-1))
        return;
    uint32_t mask = 0;
    for (int bit = 0; bit < count; ++bit)
        if (control<QCheckBox>(this, boxIds[bit])->isChecked())
            mask |= 1u << bit;
    mirror = mask;
    sendRegister(reg, static_cast<uint16_t>(mask));
}

void SetDlg::writeCommunication()
{
    if (!takeForCommand(-1))
        return;
    if (m_baudCombo->currentIndex() >= 0 && (m_addressCombo->currentIndex() < 0 || m_parityCombo->currentIndex() < 0)) {
        // A new word from an unselected list would give the module address 0 or drop its parity:
        // a module that no longer answers. (Without a rate the old word is kept, as intended.)
        velt::windows::messageBox(this, tr("请先在列表中选择一项。"));
        return;
    }
    const int address = m_addressCombo->currentIndex() + 1;
    m_parityIndex = m_parityCombo->currentIndex();
    m_baudIndex = m_baudCombo->currentIndex();
    const std::optional<int> baud = m_baudIndex >= 0 ? std::optional<int>(m_baudIndex) : std::nullopt;
    const velt::link::CommWordOut out =
        velt::link::encodeCommWord(address, baud, m_parityIndex, control<QCheckBox>(this, kRestartBox)->isChecked(),
                             static_cast<uint16_t>(m_mirrors.commWord), static_cast<uint16_t>(m_mirrors.baudHundreds));
    m_mirrors.commWord = out.word;
    m_mirrors.baudHundreds = out.baudHundreds;
    const velt::params::RegisterWrite first = velt::params::chainFirstWrite(velt::params::Chain::Communication, out.baudHundreds);
    sendRegister(first.reg, first.value, velt::params::Chain::Communication, out.word);
}

void SetDlg::writeFactoryDefaults()
{
    // Every parameter is overwritten: a stray click must not do that, so Enter answers no.
    if (!velt::windows::confirm(this, tr("恢复出厂默认参数将覆盖模块的全部参数。\n继续吗？"), false))
        return;
    if (!takeForCommand(-1))
        return;
    const velt::params::RegisterWrite first = velt::params::chainFirstWrite(velt::params::Chain::FactoryDefaults, 0);
    sendRegister(first.reg, first.value, velt::params::Chain::FactoryDefaults);
}

void SetDlg::writeProtection()
{
    if (!takeForCommand(kProtectionEdit))
        return;
    sendRegister(velt::link::reg::ProtectionCountdown, static_cast<uint16_t>(m_protectionSeconds));
    m_mirrors.protectionState = 2;
}

void SetDlg::writeInputTypeCoil(int boxId, bool on)
{
    const int channel = boxId - 1029;
    syncSession();
    m_session.sendPacedCoil(velt::link::coil::inputType(channel), on);
}

// ---------------------------------------------------------------------------------------------
// Ticks

void SetDlg::OnTimer(int id)
{
    if (m_closed)
        return;
    switch (id) {
    case kReadTimer:
        syncSession();
        m_session.tick(velt::params::PacedSession::Tick::ReadSequence);
        break;
    case kAckTimer:
        syncSession();
        m_session.tick(velt::params::PacedSession::Tick::Echo);
        break;
    case kCountdownTimer: countdownTick(); break;
    default: break;
    }
}

void SetDlg::echoChecked(const velt::params::ExchangeResult& result, velt::params::RegisterWrite write)
{
    const bool done = result.outcome == velt::params::Outcome::Done;
    // A write the module follows with changes of its own (register 13 is handed to every
    // channel): the fields show the module's copy at once, so no later write sends an old value.
    velt::params::ParameterSet effect;
    if (done)
        velt::params::applyWrite(effect, write);
    for (int n = 1; n <= velt::link::kTempChannels; ++n)
        if (effect.has(velt::link::reg::channelWarn(n)))
            m_channelWarnTemperature[static_cast<std::size_t>(n - 1)] =
                static_cast<int16_t>(effect.value(velt::link::reg::channelWarn(n)));
    refreshSummary(velt::params::outcomeText(result));
    // Only the echo of this very write unlocks; silence locks; anything else leaves the state.
    if (result.outcome == velt::params::Outcome::Timeout)
        m_mirrors.protectionState = 0;
    else if (done)
        m_mirrors.protectionState = 1;
    // Then the module is read again, so every field shows what it holds now: after a write that
    // changed other registers too, and after the factory defaults replaced them all.
    const bool changedOthers = effect.present.count() > 1;
    const bool factoryDefaults =
        write == velt::params::chainSecondWrite(velt::params::Chain::FactoryDefaults, velt::params::Outcome::Done,
                                                velt::params::ChainPolicy::AlwaysSecond, 0);
    if (done && (changedOthers || factoryDefaults))
        startParameterRead();
}

void SetDlg::countdownTick()
{
    if (m_mirrors.protectionState != 1)
        return;
    // Taken every second: a bad entry is reported when a button or "返  回" takes it, not here.
    // Not while a read block's values wait in the members for the next block to show them:
    // taking the fields would put the old values back.
    const bool taken = !m_readValuesUnshown && DoDataExchange(true, true) == TakeResult::Ok;
    if (m_protectionSeconds != 0)
        --m_protectionSeconds;
    if (m_protectionSeconds == 0)
        m_mirrors.protectionState = 0;
    enableWriteControls(m_mirrors.protectionState);
    if (taken) {
        UpdateData(false);
    } else {
        // Leave the entry being typed alone; only the count moves.
        velt::windows::setControlText(edit(kProtectionEdit), QString::number(m_protectionSeconds));
    }
}

// ---------------------------------------------------------------------------------------------
// Timers: the session's two ticks and the window's countdown; real QTimers in the running
// program, driven by the tests themselves otherwise.

void SetDlg::setRealTimers(bool real)
{
    m_realTimers = real;
    m_session.setManualTicks(!real);
    if (!real)
        m_countdownTimer.stop();
}

void SetDlg::startCountdown()
{
    m_countdownOn = true;
    if (m_realTimers)
        m_countdownTimer.start(kCountdownPeriodMs);
}

void SetDlg::stopCountdown()
{
    m_countdownOn = false;
    m_countdownTimer.stop();
}

bool SetDlg::timerRunning(int id) const
{
    switch (id) {
    case kReadTimer: return m_session.tickRunning(velt::params::PacedSession::Tick::ReadSequence);
    case kAckTimer: return m_session.tickRunning(velt::params::PacedSession::Tick::Echo);
    case kCountdownTimer: return m_countdownOn;
    default: return false;
    }
}

int SetDlg::timerPeriod(int id) const
{
    switch (id) {
    case kReadTimer: return m_session.tickPeriod(velt::params::PacedSession::Tick::ReadSequence);
    case kAckTimer: return m_session.tickPeriod(velt::params::PacedSession::Tick::Echo);
    case kCountdownTimer: return m_countdownOn ? kCountdownPeriodMs : 0;
    default: return 0;
    }
}
