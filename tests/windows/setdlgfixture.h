// Shared set-up of the settings window tests: a scripted port, recorded message boxes, a window
// whose ticks the test drives.
#pragma once
#include "windows/backupdialogs.h"
#include "tests/support/testline.h"
#include "windows/dialogbuilder.h"
#include "tests/support/fakeport.h"
#include "link/registers.h"
#include "link/serialport.h"
#include "monitor/sharedstate.h"
#include "windows/setdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <memory>

using namespace velt::link;

namespace settingstest {

using velt::testing::FakePort;

struct Window {
    FakePort* port = nullptr;
    std::unique_ptr<SetDlg> dlg;
    QStringList messages;
    QStringList questions; // yes/no questions asked, answered with `answer`
    bool answer = true;
    velt::monitor::ModuleMirrors mirrors; // the module's, as its sampler keeps them

    // Program start: counters and mirrors at zero, the port open on a fresh fake.
    void start()
    {
        velt::monitor::resetSharedState();
        mirrors = {};
        velt::testing::testLine().counters().tx = velt::testing::testLine().counters().rx = velt::testing::testLine().counters().timeouts = 0;
        auto fake = std::make_unique<FakePort>();
        port = fake.get();
        velt::testing::testLine().setBackend(std::move(fake));
        velt::testing::testLine().open(0, 9600, 0);
        messages.clear();
        velt::windows::setMessageBoxHook([this](QWidget*, const QString& text) { messages << text; });
        questions.clear();
        answer = true;
        velt::windows::setConfirmHook([this](QWidget*, const QString& text) {
            questions << text;
            return answer;
        });
    }

    void stop()
    {
        dlg.reset();
        velt::testing::testLine().close();
        velt::windows::setMessageBoxHook({});
        velt::windows::setConfirmHook({});
    }

    // Opens a window the way the main window does, with the ticks left to the test.
    SetDlg* open(int address = 1, int baudIndex = 3, int parityIndex = 0)
    {
        dlg.reset();
        dlg = std::make_unique<SetDlg>(velt::testing::testLine(), mirrors);
        dlg->m_moduleAddress = address;
        dlg->m_baudIndex = baudIndex;
        dlg->m_parityIndex = parityIndex;
        dlg->setRealTimers(false);
        dlg->show();
        return dlg.get();
    }

    // Runs one tick and waits until the read it started has been handled.
    [[nodiscard]] bool tick(int id)
    {
        dlg->OnTimer(id);
        return settle();
    }

    [[nodiscard]] bool settle()
    {
        return QTest::qWaitFor([this] { return !port->readPending(); }, 5000);
    }

    QWidget* widget(int id) const { return velt::windows::control(dlg.get(), id); }
    QLineEdit* edit(int id) const { return velt::windows::control<QLineEdit>(dlg.get(), id); }
    QComboBox* list(int id) const { return velt::windows::control<QComboBox>(dlg.get(), id); }
    QCheckBox* box(int id) const { return velt::windows::control<QCheckBox>(dlg.get(), id); }
    QPushButton* button(int id) const { return velt::windows::control<QPushButton>(dlg.get(), id); }
    QString summary() const { return velt::windows::controlText(widget(1053)); }

    void click(int id) const { QTest::mouseClick(widget(id), Qt::LeftButton); }
    void type(int id, const QString& text) const { edit(id)->setText(text); }
};

inline QByteArray answer(const QList<uint16_t>& registers, uint8_t address = 1)
{
    return velt::testing::readAnswerFrame(address, registers);
}

inline QByteArray echo(uint16_t reg, uint16_t value, uint8_t address = 1)
{
    return velt::testing::writeEchoFrame(address, reg, value);
}

inline QByteArray writeFrame(uint16_t reg, uint16_t value, uint8_t address = 1)
{
    return velt::testing::writeRegisterFrame(address, reg, value);
}

} // namespace settingstest
