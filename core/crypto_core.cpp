// MD5, SHA-256 and AES over mbed TLS. Every mbed TLS failure becomes FAILED;
// the contexts are zeroed and freed through mbed TLS so no key material lingers.
#include "core/crypto_core.h"

#include "core/error_macros.h"

#include <mbedtls/aes.h>
#include <mbedtls/md5.h>
#include <mbedtls/sha256.h>

// The wrappers below hold each mbed TLS struct inside a plain byte array and reach it by casting,
// so a build whose structs outgrow or out-align that storage must stop here instead of writing
// past it. Constructors initialise the struct and destructors release it. A digest runs through
// start(), any number of update() calls and finish(); an AES context needs a key for the wanted
// direction before it handles blocks.
static_assert(sizeof(mbedtls_md5_context) <= 128 && alignof(mbedtls_md5_context) <= 16);
static_assert(sizeof(mbedtls_sha256_context) <= 128 && alignof(mbedtls_sha256_context) <= 16);
static_assert(sizeof(mbedtls_aes_context) <= 320 && alignof(mbedtls_aes_context) <= 16);


// --- MD5 ---------------------------------------------------------------------

CryptoCore::MD5Context::MD5Context() {
	mbedtls_md5_init(reinterpret_cast<mbedtls_md5_context *>(ctx));
}

CryptoCore::MD5Context::~MD5Context() {
	mbedtls_md5_free(reinterpret_cast<mbedtls_md5_context *>(ctx));
}

Error CryptoCore::MD5Context::start() {
	// Starting resets the running state, so one object can hash several messages in turn.
	int ret = mbedtls_md5_starts_ret(reinterpret_cast<mbedtls_md5_context *>(ctx));
	return ret ? FAILED : OK;
}

Error CryptoCore::MD5Context::update(const uint8_t *p_src, size_t p_len) {
	// Only the byte sequence matters, not how it is cut: feeding "ab" then "c" gives the digest of
	// "abc".
	int ret = mbedtls_md5_update_ret(reinterpret_cast<mbedtls_md5_context *>(ctx), p_src, p_len);
	return ret ? FAILED : OK;
}

Error CryptoCore::MD5Context::finish(uint8_t r_hash[16]) {
	int ret = mbedtls_md5_finish_ret(reinterpret_cast<mbedtls_md5_context *>(ctx), r_hash);
	return ret ? FAILED : OK;
}

// --- SHA-256 -----------------------------------------------------------------

CryptoCore::SHA256Context::SHA256Context() {
	mbedtls_sha256_init(reinterpret_cast<mbedtls_sha256_context *>(ctx));
}

CryptoCore::SHA256Context::~SHA256Context() {
	mbedtls_sha256_free(reinterpret_cast<mbedtls_sha256_context *>(ctx));
}

Error CryptoCore::SHA256Context::start() {
	// The final 0 selects SHA-256; 1 would select SHA-224.
	int ret = mbedtls_sha256_starts_ret(reinterpret_cast<mbedtls_sha256_context *>(ctx), 0);
	return ret ? FAILED : OK;
}

Error CryptoCore::SHA256Context::update(const uint8_t *p_src, size_t p_len) {
	// p_len counts bytes, and the data is absorbed before the call returns, so one buffer can be
	// refilled for each chunk.
	int ret = mbedtls_sha256_update_ret(reinterpret_cast<mbedtls_sha256_context *>(ctx), p_src, p_len);
	return ret ? FAILED : OK;
}

Error CryptoCore::SHA256Context::finish(uint8_t r_hash[32]) {
	int ret = mbedtls_sha256_finish_ret(reinterpret_cast<mbedtls_sha256_context *>(ctx), r_hash);
	return ret ? FAILED : OK;
}

// --- AES ---------------------------------------------------------------------

CryptoCore::AESContext::AESContext() {
	mbedtls_aes_init(reinterpret_cast<mbedtls_aes_context *>(ctx));
}

CryptoCore::AESContext::~AESContext() {
	mbedtls_aes_free(reinterpret_cast<mbedtls_aes_context *>(ctx));
}

Error CryptoCore::AESContext::set_encode_key(const uint8_t *p_key, int p_bits) {
	// The length is in bits, so a 32-byte key is passed as 256. Other sizes are refused before the
	// library is called and leave the previous key in place.
	ERR_FAIL_COND_V(p_bits != 128 && p_bits != 192 && p_bits != 256, ERR_INVALID_PARAMETER);
	int ret = mbedtls_aes_setkey_enc(reinterpret_cast<mbedtls_aes_context *>(ctx), p_key, (unsigned int)p_bits);
	return ret ? FAILED : OK;
}

Error CryptoCore::AESContext::set_decode_key(const uint8_t *p_key, int p_bits) {
	ERR_FAIL_COND_V(p_bits != 128 && p_bits != 192 && p_bits != 256, ERR_INVALID_PARAMETER);
	// Decryption uses its own expanded form of the key. The context holds one expansion at a time,
	// so this replaces one made by set_encode_key().
	int ret = mbedtls_aes_setkey_dec(reinterpret_cast<mbedtls_aes_context *>(ctx), p_key, (unsigned int)p_bits);
	return ret ? FAILED : OK;
}

Error CryptoCore::AESContext::encrypt_ecb(const uint8_t p_src[16], uint8_t r_dst[16]) {
	// The direction must match the key setup: this needs set_encode_key() first. Equal blocks
	// under one key give equal output, since nothing carries over between calls.
	int ret = mbedtls_aes_crypt_ecb(reinterpret_cast<mbedtls_aes_context *>(ctx), MBEDTLS_AES_ENCRYPT, p_src, r_dst);
	return ret ? FAILED : OK;
}

Error CryptoCore::AESContext::decrypt_ecb(const uint8_t p_src[16], uint8_t r_dst[16]) {
	// This needs set_decode_key() with the same key bytes that were used for encryption.
	int ret = mbedtls_aes_crypt_ecb(reinterpret_cast<mbedtls_aes_context *>(ctx), MBEDTLS_AES_DECRYPT, p_src, r_dst);
	return ret ? FAILED : OK;
}

// --- one-shot ----------------------------------------------------------------

Error CryptoCore::md5(const uint8_t *p_src, size_t p_len, uint8_t r_hash[16]) {
	// The one-shot forms manage their own temporary context, but need the whole input in memory at
	// once.
	int ret = mbedtls_md5_ret(p_src, p_len, r_hash);
	return ret ? FAILED : OK;
}

Error CryptoCore::sha256(const uint8_t *p_src, size_t p_len, uint8_t r_hash[32]) {
	// As in start(), the 0 picks SHA-256, which fills all 32 bytes of r_hash.
	int ret = mbedtls_sha256_ret(p_src, p_len, r_hash, 0);
	return ret ? FAILED : OK;
}
