// The settings window: reads the module's parameters in four requests, writes them back one
// register at a time, confirms each write by its echo and runs the parameter-protection countdown.
// What goes over the line, and when, is the paced session's (params/pacedsession.h, in the window's rhythm);
// the window shows what it reads, takes what the user enters and decides what to send.
#pragma once
#include "monitor/pollcycle.h"
#include "params/paramanswers.h"
#include "params/parameters.h"
#include "params/pacedsession.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;

class SetDlg : public QDialog {
    Q_OBJECT
public:
    // The window talks on `line` to one module, whose mirrors it reads and writes (the sampler's
    // state of that module); both outlive it. Its exchanges go through the line's queue, so the
    // line may be one a sampler keeps busy.
    SetDlg(velt::link::Line& line, velt::monitor::ModuleMirrors& mirrors, QWidget* parent = nullptr);
    ~SetDlg() override;

    // Runs the window modally; returns QDialog::Accepted after "返  回", Rejected otherwise.
    int DoModal() { return exec(); }
    // Runs the window on its line: opened first with these settings when it is closed (false,
    // and nothing shown, when that open fails; the line has said why) and closed again after; a
    // line already open (a sampler of several modules talking on it) is used as it is and left
    // open, the window's frames going out between the sampler's.
    bool DoModalOnLine(int portPosition, int baud, int parityPosition);

    // ---- members, in the window's order ----
    int m_readStep = 0;             // the read sequence's block whose answer comes next
    int m_chainedWrite = 0;         // 0 nothing, 2 register 16 follows, 3 second guard value follows
    QString m_modelText;
    int m_moduleAddress = 1;        // handed in by the main window
    int m_baudIndex = 3;            // handed in
    int m_parityIndex = 0;          // handed in
    int32_t m_protectionSeconds = 0;
    QComboBox* m_baudCombo = nullptr;
    QComboBox* m_addressCombo = nullptr;
    QComboBox* m_parityCombo = nullptr;
    QComboBox* m_tempAlarmModeCombo = nullptr;
    int16_t m_warnTemperature = 0;
    uint32_t m_tempAlarmOffDelay = 0;
    uint32_t m_tempAlarmOnDelay = 0;
    int16_t m_invalidTemperature = 0;
    uint32_t m_ntcK = 0;
    uint32_t m_ntcB = 0;
    QString m_summaryText;
    int m_modelNumber = 0;
    uint32_t m_outOfRangeDelay = 0;
    uint32_t m_backToNormalDelay = 0;
    std::array<int16_t, 6> m_upperLimit{};
    std::array<int16_t, 6> m_lowerLimit{};
    std::array<int16_t, 16> m_channelWarnTemperature{};
    bool m_channelWarningsRead = false; // registers 66..81 were read (then kept current by writes)
    QComboBox* m_relayFunctionCombo = nullptr;

    // ---- data exchange ----
    enum class TakeResult { Ok, NotANumber, OutOfRange };
    // take = true: controls into members (a failure shows its message, which names the field,
    // and selects the edit); take = false: members into controls. Returns false when a take
    // failed. Each edit takes a whole decimal integer (blanks around it allowed) within the
    // range its label or register states.
    bool UpdateData(bool take = true);
    TakeResult lastTakeResult() const { return m_lastTake; }

    void refreshSummary(const QString& status);
    void startParameterRead();
    void showModuleSettings();
    void enableWriteControls(int enable);

    // Timer ticks: 1 read sequence, 2 write acknowledgement (both the session's), 3 protection
    // countdown. Public so tests drive them; the running window calls it from its QTimers.
    void OnTimer(int id);
    bool timerRunning(int id) const;
    int timerPeriod(int id) const;
    // Tests drive every tick themselves: call before the window is shown.
    void setRealTimers(bool real);

    // The 43 buttons that the protection countdown enables and disables together.
    static const std::array<int, 43>& writeControlIds();

protected:
    virtual bool OnInitDialog();
    TakeResult DoDataExchange(bool take, bool quiet = false);
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    enum class Kind { Signed16, Unsigned32, Signed32, Text };
    struct Binding {
        int id;
        Kind kind;
        void* member;
        qint64 min;  // what the member's register can carry
        qint64 max;
    };
    struct Taken {
        TakeResult result;
        qint64 value;
    };

    void buildBindings();
    const Binding* bindingFor(int editId) const;
    static qint64 memberValue(const Binding& b);
    QLineEdit* edit(int id) const;
    Taken takeOne(const Binding& b) const;
    static void store(const Binding& b, qint64 value);
    void reportTakeFailure(const Binding& b, TakeResult result);
    void connectControls();
    void tieLabelsToLists();
    void onOk();

    // Register writes.
    bool takeForCommand(int sentEdit);
    void sendRegister(uint16_t reg, uint16_t value, velt::params::Chain chain = velt::params::Chain::None,
                      uint16_t commWord = 0);
    void writeBoundValue(uint16_t reg, int editId);
    void writeListSelection(uint16_t reg, QComboBox* list);
    void writeMask(uint16_t reg, const int* boxIds, int count, uint32_t& mirror);
    void writeCommunication();
    void writeFactoryDefaults();
    void writeProtection();
    void writeInputTypeCoil(int boxId, bool on);

    // What the session's ticks brought.
    void blockRead(const velt::params::ParamReadResult& read);
    void applyReadAnswer(const velt::params::ParamReadResult& read);
    void echoChecked(const velt::params::ExchangeResult& result, velt::params::RegisterWrite write);
    void mirrorSession();
    // The session speaks to the address and decodes against the rate this window shows.
    void syncSession();
    void countdownTick();
    // Backup, restore and clone: this window's own exchanges stop while one of them runs.
    void openParameterDialog(int which);

    void startCountdown();
    void stopCountdown();

    std::vector<Binding> m_bindings;
    TakeResult m_lastTake = TakeResult::Ok;
    velt::link::Line& m_line;
    velt::monitor::ModuleMirrors& m_mirrors;
    velt::params::PacedSession m_session{m_line};
    QTimer m_countdownTimer;
    bool m_countdownOn = false;
    bool m_realTimers = true;
    bool m_initialised = false;
    bool m_closed = false;
    // A read block's values are in the members, not yet in the fields (blocks 0 and 2 are shown
    // with the block after them).
    bool m_readValuesUnshown = false;
    // Register 16 named an address the module cannot be spoken to at (0 or above 247): the window
    // keeps its address and the summary shows this value as read.
    std::optional<int> m_unusableAddressRead;
};
