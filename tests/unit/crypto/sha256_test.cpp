// SHA-256 against the FIPS 180-4 examples.

#include <gtest/gtest.h>

#include "sha256.h"

namespace quillane {
namespace {

// Checks the one-call hash in both its forms, hex text and raw bytes, against known digests. A
// table drives the hex form over inputs from empty to a million bytes, and the second test pins
// the order of the bytes in the raw form.
TEST(Sha256, KnownDigests) {
  struct row {
    const char* name;
    std::string input;
    const char* hex;
  };
  const row rows[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896_bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"million_a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Every byte counts, a NUL included: nothing stops at the first one.
      {"inner_nul", std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(sha256_hex(r.input), r.hex) << r.name;
  }
}

// The raw digest runs in the same order as the hex text: ba 78 first and ad last for "abc". A
// digest whose 32-bit words were left in little-endian order would begin with bf and fail here.
TEST(Sha256, DigestBytesInOrder) {
  const sha256_digest digest = sha256("abc");
  EXPECT_EQ(digest.front(), 0xba);
  EXPECT_EQ(digest[1], 0x78);
  EXPECT_EQ(digest.back(), 0xad);
}

}  // namespace
}  // namespace quillane
