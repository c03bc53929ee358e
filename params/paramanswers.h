// What the module's parameter answers say: the decoding of the four answers of the parameter
// read sequence (the tests of answers and echoes are link/answers.h). Pure functions over byte
// spans returning plain values: no Qt, no I/O, no window.
#pragma once
#include "link/answers.h"
#include "link/lineoptions.h"
#include "link/registers.h"
#include "link/tally.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velt::params {

// ---- Parameter read sequence ----

// The request of read step 0..3 (a step outside that range counts as step 3).
const link::ReadBlock& paramReadBlock(int step);

// Register 16 names an address the module can be spoken to at (1..247; 0 is broadcast).
constexpr bool isUsableModuleAddress(int address) { return link::isModuleAddress(address); }

struct BasicParams { // step 0, registers 0..15
    uint16_t modelNumber = 0;
    uint16_t protectionSeconds = 0;
    uint16_t analogInputMode = 0;
    uint16_t relayFunction = 0;
    uint16_t outOfRangeDelay = 0;
    uint16_t backToNormalDelay = 0;
    uint16_t tempAlarmOnDelay = 0;
    uint16_t analogAlarmMask = 0;
    uint16_t tempAlarmMask = 0;
    int16_t warnTemperature = 0;
    uint16_t tempAlarmOffDelay = 0;
    uint16_t tempAlarmMode = 0;
};

struct CommIdentity { // step 1, registers 16..31
    uint16_t commWord = 0;
    uint16_t baudHundreds = 0;
    link::CommWordIn comm{};            // decoded against the current baud position
    bool addressUsable = false;   // isUsableModuleAddress(comm.address)
    int16_t invalidTemperature = 0;
    uint16_t ntcK = 0;
    uint16_t ntcB = 0;
    std::string modelText;        // registers 22..28, at most 14 characters
};

struct ChannelWarnings { // step 2, registers 66..81
    std::array<int16_t, link::kTempChannels> temperature{};
};

struct AnalogLimits { // step 3, registers 82..105, channels 1..6
    std::array<int16_t, link::kSettableAnalogChannels> upper{};
    std::array<int16_t, link::kSettableAnalogChannels> lower{};
};

enum class ParamAnswer {
    NoAnswer,  // no byte arrived: a time-out
    Rejected,  // not a valid function-3 answer from the module: ignored, not counted
    OtherSize, // valid, but with another number of registers than asked for: counted, not decoded
    Decoded,   // valid and decoded into the step's part below
};

struct ParamReadResult {
    ParamAnswer answer = ParamAnswer::NoAnswer;
    int step = 0; // 0..3: which of the parts below is filled when Decoded
    BasicParams basic;
    CommIdentity comm;
    ChannelWarnings warnings;
    AnalogLimits limits;
};

// Decodes the answer to read step `step` from the module at `address`.
ParamReadResult decodeParamAnswer(std::span<const uint8_t> received, uint8_t address, int step,
                                  int currentBaudPosition);
// The same with the line's verdict on the answer to the step's request (link::judgeAnswer by
// Acceptance::ReadAnswer), as a read on the Line hands it over: the bytes are not judged again.
ParamReadResult decodeParamAnswer(std::span<const uint8_t> received, const link::Verdict& verdict, int step,
                                  int currentBaudPosition);

} // namespace velt::params
