// Test helpers for music sources: read with a cycle of odd request sizes, and compare bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"

// Odd sizes, none a multiple of a frame of any format, one larger than any decoder block.
inline const std::vector<int32_t> kOddRequests = {1, 7, 333, 1023, 4099, 2, 65537, 450, 13};

// Reads until the source answers less than asked (then checks that it answers 0 next) or
// maxBytes have been read. Every answer must lie within [0, request].
inline std::vector<uint8_t> Drain(IMvMusic& source, int64_t maxBytes = std::numeric_limits<int64_t>::max(),
                                  const std::vector<int32_t>& sizes = kOddRequests) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf;
  for (size_t i = 0; static_cast<int64_t>(out.size()) < maxBytes; ++i) {
    const auto want =
        static_cast<int32_t>(std::min<int64_t>(sizes[i % sizes.size()], maxBytes - static_cast<int64_t>(out.size())));
    buf.assign(static_cast<size_t>(want) + 16, 0xA5);
    const int32_t got = source.FillBuffer(buf.data(), want);
    EXPECT_GE(got, 0);
    EXPECT_LE(got, want);
    if (got < 0 || got > want) break;
    EXPECT_EQ(buf[static_cast<size_t>(want)], 0xA5) << "wrote past the request";
    out.insert(out.end(), buf.begin(), buf.begin() + got);
    if (got < want) {
      EXPECT_EQ(source.GetStatus(), 0) << "a short answer must end the source";
      EXPECT_EQ(source.FillBuffer(buf.data(), 64), 0) << "an ended source delivers nothing";
      break;
    }
  }
  return out;
}

// Index of the first differing byte, or -1 when both are equal (a shorter one differs at its end).
inline int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<int64_t>(i);
  return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, int64_t from, int64_t count) {
  from = std::clamp<int64_t>(from, 0, static_cast<int64_t>(v.size()));
  count = std::clamp<int64_t>(count, 0, static_cast<int64_t>(v.size()) - from);
  return {v.begin() + from, v.begin() + from + count};
}

// `count` bytes of `v` repeated end to start, from offset 0.
inline std::vector<uint8_t> Cyclic(const std::vector<uint8_t>& v, int64_t count) {
  std::vector<uint8_t> out;
  if (v.empty()) return out;
  while (static_cast<int64_t>(out.size()) < count) {
    const int64_t n = std::min<int64_t>(count - static_cast<int64_t>(out.size()), static_cast<int64_t>(v.size()));
    out.insert(out.end(), v.begin(), v.begin() + n);
  }
  return out;
}

template <typename T>
std::vector<uint8_t> AsBytes(const std::vector<T>& v) {
  std::vector<uint8_t> out(v.size() * sizeof(T));
  if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// A loaded source for the length of a test.
using SourceRef = MvRef<IMvMusic>;
