/*
 * Checks the IDEA helpers on 16-bit words: a known-answer vector through the key schedule, cipher
 * and decryption keys, the multiplication modulo 65537 with its inverse, round trips under awkward
 * keys, and a short last block.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "util/Idea.h"

namespace pelvaro {
namespace {

TEST(IdeaTest, PublishedVectorEnciphersAndDeciphers) {
  const IdeaKey key = {1, 2, 3, 4, 5, 6, 7, 8};
  const IdeaSubkeys ek = IdeaKeySchedule(key);
  std::uint16_t block[4] = {0, 1, 2, 3};
  IdeaCipher(block, 4, ek);
  EXPECT_EQ(block[0], 0x11FB);
  EXPECT_EQ(block[1], 0xED2B);
  EXPECT_EQ(block[2], 0x0198);
  EXPECT_EQ(block[3], 0x6DE5);

  // The decryption subkeys derived from the same schedule must restore the original block exactly.
  IdeaCipher(block, 4, IdeaDecryptKeys(ek));
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1], 1);
  EXPECT_EQ(block[2], 2);
  EXPECT_EQ(block[3], 3);
}

// Each case is checked in both argument orders, so the multiplication must also be commutative;
// for example 3 * 7 stays 21 because it never reaches 65537.
TEST(IdeaTest, MulTreatsZeroAs65536) {
  struct Case {
    std::uint16_t a, b, product;
  };
  const Case cases[] = {
      {0, 0, 1},                         // 65536 * 65536 = (-1)(-1)
      {0, 1, 0},                         // 65536
      {1, 12345, 12345}, {0, 2, 65535},  // (-1) * 2 = -2
      {2, 32769, 1},                     // 65538
      {65535, 65535, 4},                 // (-2)(-2)
      {0, 65535, 2},                     // (-1)(-2)
      {256, 256, 0},                     // 65536
      {3, 7, 21},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdeaMul(c.a, c.b), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(IdeaMul(c.b, c.a), c.product) << c.b << " * " << c.a;
  }
}

// Zero maps to itself because 65536 is -1 modulo 65537, and -1 is its own inverse; 2 * 32769 =
// 65538, which is 1 more than 65537. The loop covers all 65536 words and stops at the first
// failure.
TEST(IdeaTest, InvIsTheInverseForEveryWord) {
  EXPECT_EQ(IdeaInv(0), 0);
  EXPECT_EQ(IdeaInv(1), 1);
  EXPECT_EQ(IdeaInv(2), 32769);
  EXPECT_EQ(IdeaInv(65535), 32768);
  for (std::uint32_t x = 0; x <= 0xFFFF; ++x) {
    auto w = static_cast<std::uint16_t>(x);
    ASSERT_EQ(IdeaMul(w, IdeaInv(w)), 1) << x;
  }
}

// Keys with zero words make the schedule carry 0 (= 65536) into the
// multiplications; decryption must still invert them.
TEST(IdeaTest, DecryptionInvertsEncryptionForAnyKey) {
  const IdeaKey keys[] = {
      {0, 0, 0, 0, 0, 0, 0, 0},
      {'G', 'O', 'R', 'V', 'A', 'K', 'L', 0},
      {0xFFFF, 0, 0xFFFF, 1, 0x8000, 0x7FFF, 0x1234, 0xABCD},
  };
  // A fixed seed makes the random plaintext identical on every run.
  std::mt19937 rng(42);
  for (const IdeaKey& key : keys) {
    const IdeaSubkeys ek = IdeaKeySchedule(key);
    const IdeaSubkeys dk = IdeaDecryptKeys(ek);
    std::vector<std::uint16_t> plain(64);
    for (auto& w : plain) w = static_cast<std::uint16_t>(rng());
    plain[0] = 0;  // a zero word in the input as well
    std::vector<std::uint16_t> words = plain;
    IdeaCipher(words.data(), words.size(), ek);
    // The ciphertext must differ from the plaintext even under the all-zero key, so the round trip
    // below cannot pass merely because nothing was changed.
    EXPECT_NE(words, plain);
    IdeaCipher(words.data(), words.size(), dk);
    EXPECT_EQ(words, plain);
  }
}

// Six words make one full block and a two-word tail; the tail is enciphered as a block padded with
// two zeros, and only its first two words are written back.
TEST(IdeaTest, ShortLastBlockIsZeroFilledAndCut) {
  const IdeaSubkeys ek = IdeaKeySchedule({1, 2, 3, 4, 5, 6, 7, 8});
  std::uint16_t full[4] = {5, 6, 0, 0};
  IdeaCipher(full, 4, ek);

  std::uint16_t words[7] = {0, 1, 2, 3, 5, 6, 0xBEEF};
  IdeaCipher(words, 6, ek);  // the second block is {5, 6} and two fill words
  // The first block matches the known-answer result, so the tail's handling leaves the full block
  // unaffected.
  EXPECT_EQ(words[0], 0x11FB);
  EXPECT_EQ(words[4], full[0]);
  EXPECT_EQ(words[5], full[1]);
  EXPECT_EQ(words[6], 0xBEEF);  // past the count: untouched
}

}  // namespace
}  // namespace pelvaro
