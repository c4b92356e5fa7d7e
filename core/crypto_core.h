// Published digests and the AES block cipher, wrapped so that mbed TLS headers
// stay in crypto_core.cpp. Each context is opaque storage sized for the mbed TLS
// struct (checked in the .cpp), so hashing a file allocates nothing.
#pragma once

#include "core/error_list.h"
#include "core/typedefs.h"

class CryptoCore {
public:
	class MD5Context {
		alignas(16) uint8_t ctx[128];

	public:
		Error start();
		Error update(const uint8_t *p_src, size_t p_len);
		Error finish(uint8_t r_hash[16]);

		MD5Context();
		~MD5Context();
		MD5Context(const MD5Context &) = delete;
		MD5Context &operator=(const MD5Context &) = delete;
	};

	class SHA256Context {
		alignas(16) uint8_t ctx[128];

	public:
		Error start();
		Error update(const uint8_t *p_src, size_t p_len);
		Error finish(uint8_t r_hash[32]);

		SHA256Context();
		~SHA256Context();
		SHA256Context(const SHA256Context &) = delete;
		SHA256Context &operator=(const SHA256Context &) = delete;
	};

	// AES on single 16-byte blocks (ECB); chaining, if any, is the caller's business.
	class AESContext {
		alignas(16) uint8_t ctx[320];

	public:
		// p_bits is 128, 192 or 256.
		Error set_encode_key(const uint8_t *p_key, int p_bits);
		Error set_decode_key(const uint8_t *p_key, int p_bits);
		Error encrypt_ecb(const uint8_t p_src[16], uint8_t r_dst[16]);
		Error decrypt_ecb(const uint8_t p_src[16], uint8_t r_dst[16]);

		AESContext();
		~AESContext();
		AESContext(const AESContext &) = delete;
		AESContext &operator=(const AESContext &) = delete;
	};

	static Error md5(const uint8_t *p_src, size_t p_len, uint8_t r_hash[16]);
	static Error sha256(const uint8_t *p_src, size_t p_len, uint8_t r_hash[32]);
};
