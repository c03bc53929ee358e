// modbusCrc16 (two 256-byte tables, one look-up pair per byte) against the bit-by-bit
// definition, on a request frame's 6 bytes plus CRC (8 bytes) and on 256-byte blocks.
#include "link/crc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace {

// Reference CRC: starts at 0xFFFF and, for each byte, does eight right shifts, XORing 0xA001
// whenever the bit shifted out is 1. With length 0 it returns 0xFFFF.
uint16_t bitwiseCrc(const uint8_t* bytes, std::size_t length)
{
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

std::vector<uint8_t> input(std::size_t length)
{
    std::vector<uint8_t> bytes(length);
    // The fixed seed and linear congruential step give the same bytes on every run. Each byte is
    // the top 8 bits of the state.
    uint32_t x = 0x12345678;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

void tableDriven(benchmark::State& state)
{
    const auto bytes = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Passing the data pointer and the CRC result through DoNotOptimize keeps the compiler
        // from discarding or hoisting the call.
        benchmark::DoNotOptimize(bytes.data());
        // modbusCrc16 takes a 16-bit length; the benchmarked sizes 8 and 256 fit.
        benchmark::DoNotOptimize(velt::link::modbusCrc16(bytes.data(), static_cast<uint16_t>(bytes.size())));
    }
    // Iterations times length gives the bytes-per-second figure that both variants report.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void bitwise(benchmark::State& state)
{
    const auto bytes = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(bitwiseCrc(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(tableDriven)->Arg(8)->Arg(256);
BENCHMARK(bitwise)->Arg(8)->Arg(256);

} // namespace

int main(int argc, char** argv)
{
    // Figures of a wrong CRC are worth nothing: check both agree first.
    for (std::size_t length : {std::size_t(0), std::size_t(8), std::size_t(256)}) {
        const auto bytes = input(length);
        if (velt::link::modbusCrc16(bytes.data(), static_cast<uint16_t>(length)) != bitwiseCrc(bytes.data(), length)) {
            std::fprintf(stderr, "modbusCrc16 disagrees with the bitwise reference at %zu bytes\n", length);
            return EXIT_FAILURE;
        }
    }
    benchmark::Initialize(&argc, argv);
    // Any argument the library did not take is reported, and the run fails.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
