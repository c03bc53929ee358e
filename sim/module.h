// The virtual module's behaviour: its registers and coils, live measurements, alarm status,
// parameter protection, the communication word and the factory defaults. No I/O here, so the
// tests drive it directly; the serving loop feeds it requests, seconds and measurements.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace velt::sim {

// Modbus exception codes the module answers with.
enum Exception : uint8_t {
    NoException = 0,
    IllegalFunction = 0x01,
    IllegalDataAddress = 0x02, // outside the map, or a register that only the module writes
    IllegalDataValue = 0x03,   // a value the register cannot hold
    DeviceFailure = 0x04,      // parameters are protected (register 1 is 0)
    DeviceBusy = 0x06,         // injected by --exception-rate
};

enum class Parity { None, Odd, Even };

const char* parityName(Parity parity);

// How the module listens on the line: its address, rate and parity.
struct LineSettings {
    int address = 1;
    int baud = 9600;
    Parity parity = Parity::None;
    bool operator==(const LineSettings&) const = default;
};

// Bits per byte on the line: start, 8 data, optional parity, stop.
int bitsPerByte(Parity parity);

constexpr int kRegisterCount = 106;   // registers 0..105
constexpr int kFactoryWindowSeconds = 5; // the second guard value must follow within this

// The model text in registers 22..28 and the model number in register 0.
inline constexpr const char* kModelText = "NTC16-A8";
constexpr uint16_t kModelNumber = 1;

// Measurements as the sensors deliver them: 0.1 degC and uA or mV.
struct Measurements {
    std::array<int16_t, 16> temperatures{};
    std::array<int16_t, 8> analog{};
};

class Module {
public:
    // A module that has been configured to `powerUp` and then switched on: factory registers
    // with the communication word of `powerUp`.
    explicit Module(const LineSettings& powerUp = {});

    uint16_t reg(int address) const { return m_regs.at(static_cast<std::size_t>(address)); }
    const std::array<uint16_t, kRegisterCount>& registers() const { return m_regs; }
    bool coil(int address) const;

    // Function 6. `now` is a monotonic time in seconds (for the factory-defaults pair).
    Exception writeRegister(uint16_t address, uint16_t value, double now);
    // Function 5. Coil writes work whatever the protection says.
    Exception writeCoil(uint16_t address, bool on);
    // Function 3 range check; the values come from registers().
    Exception checkRead(uint16_t start, uint16_t quantity) const;

    // Once a second: the protection countdown.
    void secondTick();
    // Power cycle (SIGHUP): the countdown starts at 0 and a communication word waiting for a
    // restart takes effect.
    void restart();

    // What the module listens with now.
    const LineSettings& line() const { return m_line; }
    // True while registers 16 and 17 describe other settings than the module uses: a word
    // written with the restart bit, or the factory defaults, wait for a restart.
    bool restartPending() const;

    void setMeasurements(const Measurements& m);
    const Measurements& measurements() const { return m_measurements; }
    // NTC channels without a valid reading (bit n-1 = channel n): they report register 18.
    void setInvalidChannels(uint16_t mask);
    uint16_t invalidChannels() const { return m_invalid; }

    bool parametersUnlocked() const { return m_regs[1] != 0; }

    // Registers and coils of a fresh module, with the communication word of `line`.
    static std::array<uint16_t, kRegisterCount> factoryRegisters(const LineSettings& line);
    // Register 16 and 17 values for `line`, or false when its rate has no baud code.
    static bool encodeLine(const LineSettings& line, uint16_t& word, uint16_t& baudHundreds);
    // The settings registers 16 and 17 describe, or false when they describe none.
    static bool decodeLine(uint16_t word, uint16_t baudHundreds, LineSettings& line);

    // Short log of what the last write did ("communication: address 2 ..."), empty if nothing
    // worth a line happened; the loop prints it unless --quiet.
    std::string takeEvent() { return std::exchange(m_event, {}); }

private:
    void refreshDerived();
    uint16_t temperatureStatus() const;
    uint16_t analogStatus() const;
    void restoreFactory();

    std::array<uint16_t, kRegisterCount> m_regs{};
    LineSettings m_line;
    uint8_t m_relays = 0;    // coils 80..82 as bits 0..2
    Measurements m_measurements;
    uint16_t m_invalid = 0;
    bool m_factoryArmed = false;
    double m_factoryArmedAt = 0;
    std::string m_event;
};

} // namespace velt::sim
