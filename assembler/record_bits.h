// A set of record numbers, one bit each, and the rule by which a run
// clears its arrays by record number: a block at a time, as the records a
// run names reach them, so that a small run clears little and a run over
// every record clears them in few steps.
#pragma once

#include "../shared/record_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

constexpr int CLEAR_BLOCK = 512;

// The bound that takes in entry `index` of an array of `size` entries
// cleared block by block.
inline int block_end(int index, int size)
{
    return std::min(size, (index / CLEAR_BLOCK + 1) * CLEAR_BLOCK);
}

// One bit a record number, and a bound past the highest set since the set
// was cleared, so that a walk over the set bits need not look at the rest.
// Only the first `cleared` bytes hold bits; the rest are cleared block by
// block as bits reach them, so that clearing the set is resetting the bounds.
struct RecordBits {
    std::uint8_t bits[(MAX_RECORD_NUMBER + 8) / 8];
    int end = 0;
    int cleared = 0;
};

inline bool bit(const RecordBits& b, int number)
{
    return number < b.end && ((b.bits[number >> 3] >> (number & 7)) & 1);
}

inline void set_bit(RecordBits& b, int number, bool on)
{
    // Nothing is set from the bound on.
    if (number >= b.end) {
        if (!on)
            return;
        const int byte = number >> 3;
        if (byte >= b.cleared) {
            const int to = block_end(byte, static_cast<int>(sizeof b.bits));
            std::memset(b.bits + b.cleared, 0, static_cast<std::size_t>(to - b.cleared));
            b.cleared = to;
        }
        b.end = number + 1;
    }
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (number & 7));
    b.bits[number >> 3] = static_cast<std::uint8_t>(on ? b.bits[number >> 3] | mask : b.bits[number >> 3] & ~mask);
}

inline void clear_bits(RecordBits& b)
{
    b.end = b.cleared = 0;
}

// The first record number from `number` on whose bit is set; 0 if none.
inline int next_bit(const RecordBits& b, int number)
{
    const int bytes = (b.end + 7) >> 3; // those that hold bits, all cleared
    while (number < b.end) {
        const int byte = number >> 3;
        // Sixty-four records at a time, then eight, where none is set.
        if ((number & 63) == 0 && byte + 8 <= bytes) {
            std::uint64_t word;
            std::memcpy(&word, b.bits + byte, sizeof word);
            if (!word) {
                number += 64;
                continue;
            }
        }
        if (!b.bits[byte])
            number = (number | 7) + 1;
        else if (bit(b, number))
            return number;
        else
            ++number;
    }
    return 0;
}
