// The settings window's answer handling under the fuzzer (fuzz_settings.cpp).
#pragma once
#include <cstdint>
#include <span>

// Checks the write acknowledgement and the read-sequence decoding on one fuzz input: the
// expected address, the selector byte (bits 7..4: current baud position) and what the read got.
void fuzzSettingsAnswers(uint8_t address, uint8_t selector, std::span<const uint8_t> received);
