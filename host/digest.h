// 64-bit FNV-1a, the digest of the journal's pieces and of a character
// table's mapping: it tells contents apart, it guards against no one.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint64_t DIGEST_START = 0xCBF29CE484222325ULL;

// The digest `h` continued over the `n` bytes at `data`.
inline std::uint64_t digest_more(std::uint64_t h, const void* data, std::size_t n)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ULL;
    return h;
}

// The digest of the `n` bytes at `data`.
inline std::uint64_t digest(const void* data, std::size_t n)
{
    return digest_more(DIGEST_START, data, n);
}
