/*
 * Compares the MD5, SHA-256 and AES-256 wrappers with published test values written as hex. Each
 * digest is computed in one call and again through a start, update, finish context, and the two
 * must match. The AES test encrypts one 16-byte block and decrypts it with a second context.
 */
#include "core/crypto_core.h"
#include "core/ustring.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(CryptoCore, DigestsOfKnownInputs) {
	// The 56-byte input matters for padding: with the end marker and the 8-byte length it no
	// longer fits one 64-byte block, so a second block is hashed.
	struct Case {
		std::string input;
		const char *md5;
		const char *sha256;
	} cases[] = {
		{ "", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
		{ "abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
		{ "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
				"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
	};
	for (const Case &c : cases) {
		const uint8_t *src = reinterpret_cast<const uint8_t *>(c.input.data());
		uint8_t md5[16], sha[32];
		ASSERT_EQ(CryptoCore::md5(src, c.input.size(), md5), OK);
		ASSERT_EQ(CryptoCore::sha256(src, c.input.size(), sha), OK);
		EXPECT_EQ(String::hex_encode_buffer(md5, 16), c.md5);
		EXPECT_EQ(String::hex_encode_buffer(sha, 32), c.sha256);

		// Fed in uneven pieces, the contexts agree with the one-shot digests.
		CryptoCore::MD5Context mctx;
		CryptoCore::SHA256Context sctx;
		mctx.start();
		sctx.start();
		// The empty input skips this loop, which checks that finish() right after start() gives
		// the digest of no data.
		for (size_t at = 0; at < c.input.size(); at += 7) {
			size_t n = std::min<size_t>(7, c.input.size() - at);
			mctx.update(src + at, n);
			sctx.update(src + at, n);
		}
		uint8_t md5b[16], shab[32];
		mctx.finish(md5b);
		sctx.finish(shab);
		EXPECT_EQ(memcmp(md5, md5b, 16), 0);
		EXPECT_EQ(memcmp(sha, shab, 32), 0);
	}
}

TEST(CryptoCore, Aes256EcbBlock) {
	// The AES-256 example vector: key 00..1f, plaintext 00112233..ff.
	uint8_t key[32];
	uint8_t plain[16];
	for (int i = 0; i < 32; i++) {
		key[i] = uint8_t(i);
	}
	for (int i = 0; i < 16; i++) {
		plain[i] = uint8_t(i * 0x11);
	}
	uint8_t cipher[16];
	CryptoCore::AESContext enc;
	ASSERT_EQ(enc.set_encode_key(key, 256), OK);
	ASSERT_EQ(enc.encrypt_ecb(plain, cipher), OK);
	EXPECT_EQ(String::hex_encode_buffer(cipher, 16), "8ea2b7ca516745bfeafc49904b496089");

	uint8_t back[16];
	CryptoCore::AESContext dec;
	// Decryption needs its own key setup, made from the same key bytes.
	ASSERT_EQ(dec.set_decode_key(key, 256), OK);
	ASSERT_EQ(dec.decrypt_ecb(cipher, back), OK);
	EXPECT_EQ(memcmp(back, plain, 16), 0);

	ErrorCapture cap;
	// AES keys have 128, 192 or 256 bits, so 100 must be refused with one report.
	EXPECT_EQ(enc.set_encode_key(key, 100), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.count(), 1u);
}
