#pragma once

#include <cstdint>
#include <string>

namespace kavrodaw::backend
{
/** The service's few cryptographic helpers, on OpenSSL and the kernel's
    random source. Tokens and codes are stored only as their SHA-256,
    passwords only as salted scrypt.
*/
class Crypto final
{
public:
    /** n bytes from the operating system's random source (getrandom). */
    static std::string randomBytes (size_t n);

    /** n random bytes as unpadded base64url text. */
    static std::string randomToken (size_t n);

    /** A number below limit, drawn without bias from the OS random source. */
    static uint32_t randomBelow (uint32_t limit);

    /** Lower-case hexadecimal SHA-256 of the bytes. */
    static std::string sha256Hex (const std::string& bytes);

    /** HMAC-SHA-256 of the data under the key, as raw bytes. */
    static std::string hmacSha256 (const std::string& key, const std::string& data);

    /** "scrypt$N$r$p$<salt b64>$<hash b64>" for a new random salt; empty when OpenSSL fails. */
    static std::string hashPassword (const std::string& password);

    /** True when the password matches a value made by hashPassword; constant time in the hash. */
    static bool verifyPassword (const std::string& password, const std::string& stored);

    /** Compares without leaking where the first difference is. */
    static bool constantTimeEquals (const std::string& a, const std::string& b);

    static std::string base64UrlEncode (const std::string& bytes);

private:
    Crypto() = delete;
};
} // namespace kavrodaw::backend
