// The immediate parameter exchange: reads a module's parameters in their four blocks, unlocks it,
// writes one register or coil and confirms it by its echo, and runs the two chained commands,
// reading each answer as soon as the request is out, one exchange at a time. Backup, restore,
// clone and velt-cli work through it; the settings window's rhythm is the paced session's
// (pacedsession.h).
//
// Asynchronous on the event loop: each call queues one request on the Line it was given and
// returns; the answer completes on the event loop and the outcome comes as a signal. The line
// counts its traffic like every other request's.
#pragma once
#include "params/exchangebase.h"
#include "params/parameters.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

namespace velt::params {

class ParameterExchange : public QObject {
    Q_OBJECT
public:
    explicit ParameterExchange(link::Line& line, QObject* parent = nullptr);
    ~ParameterExchange() override;

    // The module's address for every request (1..247). A read never changes it, whatever
    // register 16 says: the module answered at this address.
    void setAddress(int address) { m_port.setAddress(address); }
    int address() const { return m_port.address(); }

    bool busy() const { return m_op != Op::Idle; }

    // Each starts one operation and returns false (sending nothing) while another runs or when
    // the arguments are out of range. Every write first passes the register map's check
    // (writeRefusal, coilWriteRefusal): a refused one sends nothing and finishes, on the event
    // loop, with Outcome::Refused and the reason; a pair is checked whole before its first write.
    bool readAll();                                     // -> readFinished
    bool unlock(uint16_t seconds);                      // register 1 -> writeFinished
    bool writeRegister(uint16_t reg, uint16_t value);   // -> writeFinished
    bool writeCoil(uint16_t coil, bool on);             // -> writeFinished
    // Register 17 then register 16; the second only when the first was echoed.
    bool writeCommunication(uint16_t word, uint16_t baudHundreds); // -> chainFinished
    // Register 0 = first guard value, then the second one when the first was echoed.
    bool factoryDefaults();                             // -> chainFinished

    // A parameter by its typed value (signed registers as signed numbers), range-checked for its
    // register; false and a message in *error when the register is no parameter or the value
    // does not fit it. The communication word must name an address 1..247.
    bool writeParameter(uint16_t reg, int typedValue, QString* error);
    static bool checkParameter(uint16_t reg, int typedValue, QString* error);

    // Abandons the exchange in progress; no signal follows for it.
    void cancel();

signals:
    void readFinished(const velt::params::ReadResult& result);
    void writeFinished(const velt::params::WriteResult& result);
    void chainFinished(velt::params::Chain chain, const QList<velt::params::WriteResult>& writes);

private:
    enum class Op { Idle, Read, Write, Chain };

    void sendBlock(int index);
    void sendWrite(const RegisterWrite& write, bool coil);
    void refuseWrite(const RegisterWrite& write, bool coil, const QString& why);
    void finishExchange(const ExchangeResult& result);
    // Completes the exchange just queued (its answer, unless cancelled or replaced meanwhile).
    ExchangePort::AnswerDone awaitAnswer();
    void answered(const link::LineAnswer& answer);

    ExchangePort m_port;
    Op m_op = Op::Idle;
    quint64 m_generation = 0;
    // read
    int m_block = 0;
    ReadResult m_read;
    // write
    RegisterWrite m_write{};
    bool m_coil = false;
    // chain
    Chain m_chain = Chain::None;
    uint16_t m_chainWord = 0;
    QList<WriteResult> m_chainWrites;
};

} // namespace velt::params
