/*
 * Declares one free function for each name that core.cpp looks up. They share a signature,
 * arguments in and a NativeOutcome out, so library_entry.cpp can store them in the CryptoLibrary
 * table, and core.cpp calls them through pointers to that table's fields. A new native therefore
 * needs a declaration here, a field and an entry in the table, and a name in core.cpp's list.
 */
#pragma once
// The members of the crypto family that core.cpp dispatches to. Each
// makes its own argument checks before any other work.
#include "interpreter/native_functions/crypto/shared.hpp"

namespace zorv {

NativeOutcome md5_native(CryptoArgs args);
NativeOutcome sha256_native(CryptoArgs args);
NativeOutcome md5_file_native(CryptoArgs args);
NativeOutcome sha256_file_native(CryptoArgs args);
NativeOutcome sha256_file_range_native(CryptoArgs args);
NativeOutcome hmac_sha256_native(CryptoArgs args);
NativeOutcome hmac_sha256_verify_native(CryptoArgs args);

NativeOutcome aes_encrypt_native(CryptoArgs args);
NativeOutcome aes_decrypt_native(CryptoArgs args);
NativeOutcome aes_encrypt_bytes_native(CryptoArgs args);
NativeOutcome aes_decrypt_bytes_native(CryptoArgs args);

NativeOutcome rsa_generate_keypair_native(CryptoArgs args);
NativeOutcome rsa_encrypt_native(CryptoArgs args);
NativeOutcome rsa_decrypt_native(CryptoArgs args);
NativeOutcome rsa_sign_native(CryptoArgs args);
NativeOutcome rsa_verify_native(CryptoArgs args);
NativeOutcome rsa_public_key_info_native(CryptoArgs args);

NativeOutcome hash_password_native(CryptoArgs args);
NativeOutcome verify_password_native(CryptoArgs args);
NativeOutcome secure_random_token_native(CryptoArgs args);

NativeOutcome sha256_canonical_text_file_range_native(CryptoArgs args);

}  // namespace zorv
