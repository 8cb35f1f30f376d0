/*
 * Checks that MemoryBank holds a zero-filled buffer of the requested size, treats a negative size
 * as zero and can wrap a given byte vector. Checks that BlobRegistry finds blobs by exact,
 * case-sensitive name, hands back the registered pointer, lets a new registration replace an old
 * one and records null data with size 0.
 */
#include "platform/memory_bank.h"

#include <gtest/gtest.h>

#include "platform/blob_registry.h"

TEST(MemoryBank, HoldsItsBytes) {
  MemoryBank sized(16);
  EXPECT_EQ(sized.Size(), 16);
  EXPECT_EQ(sized.Data()[15], 0);
  // A negative size gives an empty bank.
  EXPECT_EQ(MemoryBank(-4).Size(), 0);
  MemoryBank filled(std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(filled.Size(), 3);
  EXPECT_EQ(filled.Data()[2], 3);
}

TEST(BlobRegistry, FindsRegisteredBlobsByExactName) {
  // Static arrays, because the registry returns the very pointer it was given, so the data must
  // outlive the lookups.
  static const uint8_t kA[] = {1, 2, 3};
  static const uint8_t kB[] = {9};
  BlobRegistry::Register("meter.png", kA, sizeof kA);
  Blob b = BlobRegistry::Find("meter.png");
  EXPECT_EQ(b.data, kA);
  EXPECT_EQ(b.size, 3u);
  // The name match is case-sensitive.
  b = BlobRegistry::Find("METER.png");
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.size, 0u);
  BlobRegistry::Register("meter.png", kB, sizeof kB);  // replaces
  EXPECT_EQ(BlobRegistry::Find("meter.png").data, kB);
  // Null data is recorded with size 0, whatever size is passed.
  BlobRegistry::Register("null", nullptr, 100);
  EXPECT_EQ(BlobRegistry::Find("null").size, 0u);
}
