#include "backend/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <sys/random.h>
#include <vector>

namespace kavrodaw::backend
{
namespace
{
    // About 50 ms and 16 MiB per hash on a desktop core: slow for guessing, quick for a sign-in.
    constexpr uint64_t scryptN = 16384;
    constexpr uint32_t scryptR = 8;
    constexpr uint32_t scryptP = 1;
    constexpr size_t saltBytes = 16;
    constexpr size_t hashBytes = 32;

    bool scrypt (const std::string& password, const std::string& salt, uint64_t n, uint32_t r, uint32_t p,
                 unsigned char* out, size_t outLen)
    {
        return EVP_PBE_scrypt (password.data(), password.size(),
                               reinterpret_cast<const unsigned char*> (salt.data()), salt.size(),
                               n, r, p, 64ull * 1024 * 1024, out, outLen) == 1;
    }

    std::string base64Encode (const std::string& bytes)
    {
        std::vector<unsigned char> out (4 * ((bytes.size() + 2) / 3) + 1);
        const int len = EVP_EncodeBlock (out.data(), reinterpret_cast<const unsigned char*> (bytes.data()), (int) bytes.size());
        return std::string (reinterpret_cast<const char*> (out.data()), (size_t) len);
    }

    bool base64Decode (const std::string& text, std::string& bytes)
    {
        if (text.size() % 4 != 0)
            return false;
        std::vector<unsigned char> out (3 * text.size() / 4 + 1);
        const int len = EVP_DecodeBlock (out.data(), reinterpret_cast<const unsigned char*> (text.data()), (int) text.size());
        if (len < 0)
            return false;
        size_t padding = 0;
        if (! text.empty() && text.back() == '=')
            ++padding;
        if (text.size() > 1 && text[text.size() - 2] == '=')
            ++padding;
        bytes.assign (reinterpret_cast<const char*> (out.data()), (size_t) len - padding);
        return true;
    }

    std::vector<std::string> split (const std::string& text, char separator)
    {
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;)
        {
            const auto end = text.find (separator, start);
            parts.push_back (text.substr (start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                return parts;
            start = end + 1;
        }
    }
} // namespace

std::string Crypto::randomBytes (size_t n)
{
    std::string bytes (n, '\0');
    size_t filled = 0;
    while (filled < n)
    {
        const auto got = getrandom (bytes.data() + filled, n - filled, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            // Without the kernel's random source no token may be issued at all.
            std::abort();
        }
        filled += (size_t) got;
    }
    return bytes;
}

std::string Crypto::randomToken (size_t n)
{
    return base64UrlEncode (randomBytes (n));
}

uint32_t Crypto::randomBelow (uint32_t limit)
{
    if (limit <= 1)
        return 0;
    const uint32_t cutoff = UINT32_MAX - (UINT32_MAX % limit);
    for (;;)
    {
        const auto bytes = randomBytes (4);
        uint32_t value = 0;
        for (auto c : bytes)
            value = (value << 8) | (unsigned char) c;
        if (value < cutoff)
            return value % limit;
    }
}

std::string Crypto::sha256Hex (const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256 (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve (2 * SHA256_DIGEST_LENGTH);
    for (auto b : digest)
    {
        out.push_back (hex[b >> 4]);
        out.push_back (hex[b & 15]);
    }
    return out;
}

std::string Crypto::hmacSha256 (const std::string& key, const std::string& data)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC (EVP_sha256(), key.data(), (int) key.size(), reinterpret_cast<const unsigned char*> (data.data()), data.size(), mac, &length) == nullptr)
        return {};
    return std::string (reinterpret_cast<const char*> (mac), length);
}

std::string Crypto::hashPassword (const std::string& password)
{
    const auto salt = randomBytes (saltBytes);
    unsigned char hash[hashBytes];
    if (! scrypt (password, salt, scryptN, scryptR, scryptP, hash, sizeof (hash)))
        return {};
    return "scrypt$" + std::to_string (scryptN) + "$" + std::to_string (scryptR) + "$" + std::to_string (scryptP) + "$"
           + base64Encode (salt) + "$" + base64Encode (std::string (reinterpret_cast<const char*> (hash), sizeof (hash)));
}

bool Crypto::verifyPassword (const std::string& password, const std::string& stored)
{
    const auto parts = split (stored, '$');
    if (parts.size() != 6 || parts[0] != "scrypt")
        return false;
    uint64_t n = 0;
    uint32_t r = 0, p = 0;
    try
    {
        n = std::stoull (parts[1]);
        r = (uint32_t) std::stoul (parts[2]);
        p = (uint32_t) std::stoul (parts[3]);
    }
    catch (...)
    {
        return false;
    }
    // Only parameters this service could have written; a tampered row must not ask for gigabytes.
    if (n < 1024 || n > (1u << 20) || r == 0 || r > 16 || p == 0 || p > 4)
        return false;
    std::string salt, expected;
    if (! base64Decode (parts[4], salt) || ! base64Decode (parts[5], expected) || expected.empty() || expected.size() > 64)
        return false;
    std::vector<unsigned char> actual (expected.size());
    if (! scrypt (password, salt, n, r, p, actual.data(), actual.size()))
        return false;
    return CRYPTO_memcmp (actual.data(), expected.data(), expected.size()) == 0;
}

bool Crypto::constantTimeEquals (const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp (a.data(), b.data(), a.size()) == 0;
}

std::string Crypto::base64UrlEncode (const std::string& bytes)
{
    auto text = base64Encode (bytes);
    while (! text.empty() && text.back() == '=')
        text.pop_back();
    for (auto& c : text)
    {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}
} // namespace kavrodaw::backend
