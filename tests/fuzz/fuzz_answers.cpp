// Fuzzes what the module may send back: the answer tests, the register decoding of accepted
// answers, the communication word, the model text, and what the settings window makes of an
// answer (fuzz_settings.cpp). Input: byte 0 is the expected address,
// byte 1 picks the read size (bit 0: 20 instead of 80 bytes) and the current baud position
// (bits 7..4), the rest is what the read received. Beside crashes and out-of-bounds reads
// (ASan, UBSan) it traps when the answers break the rules the windows rely on.
#include "monitor/csvformat.h"
#include "tests/fuzz/fuzz_settings.h"
#include "link/answers.h"
#include "monitor/pollcycle.h"
#include "link/registers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using namespace velt;
using namespace velt::link;
using namespace velt::monitor;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

int16_t asSigned(uint16_t v) { return static_cast<int16_t>(v); }

void decodeBlock(std::span<const uint8_t> answer, const ReadBlock& block, int currentBaud)
{
    std::string sink;
    for (uint16_t reg = block.start; reg < block.start + block.quantity; ++reg) {
        const uint16_t value = blockRegister(answer, block, reg);
        sink += formatTemperature(asSigned(value));
        sink += formatAnalog(asSigned(value));
    }
    if (block == kLiveBlock) {
        const uint16_t analogStatus = blockRegister(answer, block, reg::AnalogAlarmStatus);
        const uint16_t tempStatus = blockRegister(answer, block, reg::TempAlarmStatus);
        for (int c = 1; c <= kTempChannels; ++c)
            sink += temperatureMark(c % 2 == 0, (tempStatus >> (c - 1)) & 1);
        for (int a = 1; a <= kAnalogChannels; ++a)
            sink += analogMark(a % 3 == 0, (analogStatus >> (a - 1)) & 1, (analogStatus >> (a + 7)) & 1);
    }
    if (block == kCommIdentityBlock) {
        const uint16_t word = blockRegister(answer, block, reg::CommWord);
        const CommWordIn in = decodeCommWord(word, blockRegister(answer, block, reg::BaudHundreds), currentBaud);
        require(in.address == word >> 8);
        require(in.parityPosition >= 0 && in.parityPosition <= 3);
        require(in.baudPosition >= 0 && in.baudPosition < kBaudPositions);
        std::array<uint16_t, 7> model{};
        for (std::size_t i = 0; i < model.size(); ++i)
            model[i] = blockRegister(answer, block, static_cast<uint16_t>(reg::ModelTextFirst + i));
        const std::string text = modelText(model);
        require(text.size() <= 28 && text.find('\0') == std::string::npos);
        sink += modelLine(text, 0);
    }
    require(!sink.empty());
}

} // namespace

// The main poll cycle's answer handling (monitor/pollcycle.h) and its CSV row: `selector` picks
// the poll state, the last request and the invalid-temperature value.
static void fuzzMainPollCycle(uint8_t address, uint8_t selector, std::span<const uint8_t> received)
{
    PollCycleState state;
    state.address = address;
    state.pollState = static_cast<uint8_t>(selector % 3);
    state.lastRequest = static_cast<LastRequest>((selector >> 2) % 4);
    state.mirrors.invalidTemperature = static_cast<int16_t>(selector << 8 | selector);
    const uint8_t pollBefore = state.pollState;
    const Sample s = handleAnswer(state, received);

    require((s.outcome == SampleOutcome::Timeout) == received.empty());
    // The line counts the tick's read by the same rule the sample reports.
    const Tally tally = tallyAnswer(Acceptance::PollAnswer, address, received);
    require((tally == Tally::TimedOut) == received.empty());
    require((tally == Tally::Received) == s.counted);
    require(s.counted != s.blanksValues);
    if (s.outcome == SampleOutcome::Rejected && !s.counted)
        require(s.reason != AnswerStatus::Ok && s.reason != AnswerStatus::Timeout);
    if (s.hasLive)
        require(s.outcome == SampleOutcome::Decoded && s.kind == SampleKind::Live && pollBefore == PollLive
                && answerFitsBlock(received, kLiveBlock));
    if (state.pollState != pollBefore)
        require(s.counted && pollBefore != PollLive && received[1] == kFnReadHoldingRegisters);

    // What the tap says of the same bytes as the answer to this poll state's request.
    RequestFrame request;
    const ReadBlock& block = pollBefore == PollConfig ? kConfigBlock : pollBefore == PollLimits ? kAnalogLimitBlock : kLiveBlock;
    buildReadRequest(request, address, block.start, block.quantity);
    const AnswerVerdict verdict = classifyAnswer(request.request(), received);
    if (verdict.status == AnswerStatus::Ok)
        require(s.counted && s.outcome == SampleOutcome::Decoded);
    if (verdict.status == AnswerStatus::Exception)
        require(!s.counted && s.reason == AnswerStatus::Exception && s.exceptionCode == verdict.exceptionCode);

    require(csv::rowFields(s).size() == csv::kColumnCount);

    // The line's verdict against the request sent, handed to the cycle as the Line hands it:
    // the same count, and registers only of a valid answer, inside the bytes received.
    const Verdict judged = judgeAnswer(Acceptance::PollAnswer, address, request.request(), received);
    require(judged.tally == tally);
    const auto registers = judged.payload(received);
    require(registers.empty() || (registers.data() == received.data() + 3 && registers.size() + 5 <= received.size()));
    PollCycleState again;
    again.address = address;
    again.pollState = pollBefore;
    again.lastRequest = static_cast<LastRequest>((selector >> 2) % 4);
    again.mirrors.invalidTemperature = state.mirrors.invalidTemperature;
    const Sample withVerdict = handleAnswer(again, received, judged);
    require(withVerdict.counted == s.counted && withVerdict.outcome == s.outcome && again.pollState == state.pollState);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t address = data[0];
    const std::size_t maxBytes = (data[1] & 1) ? kEchoReadBytes : kPollReadBytes;
    const int currentBaud = (data[1] >> 4) % kBaudPositions;
    // Exactly the received bytes, ending where the fuzzer's buffer ends: one byte further is
    // an out-of-bounds read.
    const std::span<const uint8_t> received(data + 2, size - 2);

    // Function-3 answers.
    const AnswerStatus read = checkReadAnswer(received, address);
    require(isValidReadAnswer(received, address) == (read == AnswerStatus::Ok));
    if (read == AnswerStatus::Ok) {
        const std::size_t n = received[2];
        require(n <= kMaxReadByteCount && received.size() >= n + 5);
        // One byte fewer is never accepted, and a complete answer never holds the read open.
        require(checkReadAnswer(received.first(n + 4), address) != AnswerStatus::Ok);
        require(!answerLooksUnfinished(received, address, kPollReadBytes));
        for (std::size_t k = 0; k < n / 2; ++k)
            formatTemperature(asSigned(readRegisterValue(received, k)));
        for (const ReadBlock& block : {kLiveBlock, kAnalogLimitBlock, kConfigBlock, kBasicParamBlock,
                                       kCommIdentityBlock, kChannelWarnBlock}) {
            if (answerFitsBlock(received, block))
                decodeBlock(received, block, currentBaud);
        }
    }

    // Function-6 echoes.
    const AnswerStatus echo = checkWriteEcho(received, address);
    require(isValidWriteEcho(received, address) == (echo == AnswerStatus::Ok));
    if (echo == AnswerStatus::Ok) {
        const uint16_t reg = static_cast<uint16_t>(received[2] << 8 | received[3]);
        const uint16_t value = static_cast<uint16_t>(received[4] << 8 | received[5]);
        require(echoMatches(received, reg, value));
        require(!echoMatches(received, static_cast<uint16_t>(reg + 1), value));
    }

    // Exception answers.
    const int code = exceptionCode(received, address);
    if (code >= 0)
        require(received.size() >= 5 && (received[1] & kExceptionBit) && code == received[2]);

    // The read timing never waits for more than the read can take.
    if (answerLooksUnfinished(received, address, maxBytes))
        require(received.size() < maxBytes && received[0] == address);
    // A read ends early only on one whole valid answer, never on the start of one.
    if (answerIsComplete(received, address))
        require(!answerLooksUnfinished(received, address, received.size()) && received[0] == address && received.size() >= 5
                && (received[1] & 0x7F) == 0x03);

    // Model text of whatever 14 bytes came, and the communication word both ways.
    if (received.size() >= 14) {
        std::array<uint16_t, 7> model{};
        for (std::size_t i = 0; i < model.size(); ++i)
            model[i] = static_cast<uint16_t>(received[2 * i] << 8 | received[2 * i + 1]);
        require(modelText(model).size() <= 28);
    }
    if (received.size() >= 4) {
        const int moduleAddress = 1 + received[0] % 247;
        const int baud = received[1] % kBaudPositions;
        const int parity = received[2] % 3;
        const bool restart = received[3] & 1;
        const CommWordOut out = encodeCommWord(moduleAddress, baud, parity, restart, 256, 96);
        const CommWordIn in = decodeCommWord(out.word, out.baudHundreds, currentBaud);
        require(in.address == moduleAddress && in.baudPosition == baud && in.parityPosition == parity
                && in.restart == restart);
        decodeCommWord(static_cast<uint16_t>(received[0] << 8 | received[1]),
                       static_cast<uint16_t>(received[2] << 8 | received[3]), currentBaud);
    }

    // The settings window's echo check and read-sequence decoding.
    fuzzSettingsAnswers(address, data[1], received);
    // The main poll cycle's answer handling and CSV row.
    fuzzMainPollCycle(address, data[1], received);
    return 0;
}
