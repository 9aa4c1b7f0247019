#include "app/OutsideText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace kavrodaw
{
// Named, not anonymous: the folder's sources are compiled together.
namespace outsidejson
{
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;

    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
    bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool isWordCharacter (char c) noexcept { return isDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

    int hexValue (char c) noexcept
    {
        if (isDigit (c))
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        if (c < 0x80)
        {
            out += (char) c;
        }
        else if (c < 0x800)
        {
            out += (char) (0xc0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += (char) (0xe0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (c >> 18));
            out += (char) (0x80 | ((c >> 12) & 0x3f));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
    }

    /** The length of the well-formed UTF-8 sequence of a character other than a surrogate
        half at p, or 0. */
    size_t characterLength (const char* p, const char* end) noexcept
    {
        const auto lead = (unsigned char) *p;
        const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2
                            : lead >= 0xe0 && lead <= 0xef ? 3
                            : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        if (length == 0 || (size_t) (end - p) < length)
            return 0;
        for (size_t k = 1; k < length; ++k)
            if (((unsigned char) p[k] & 0xc0) != 0x80)
                return 0;
        const auto second = (unsigned char) p[1];
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f)
            || (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
            return 0;
        return length;
    }

    /** One strict reading of JSON text into a juce::var; see OutsideText::parseJson. No
        recursion: the open arrays and objects are a stack of their own. */
    class Reading
    {
    public:
        Reading (const char* text, size_t size, int maxNamesToTake)
            : start (text), p (text), end (text + size), maxNames (juce::jmax (1, maxNamesToTake)),
              // Each member put into an object costs juce a look through those it already has:
              // room for one object holding every name, twice.
              maxMemberLooks ((juce::int64) maxNames * maxNames)
        {
        }

        juce::Result read (juce::var& result, bool containerOnly)
        {
            skipSpace();
            if (p == end)
                return fail ("no JSON value");
            if (containerOnly && *p != '{' && *p != '[')
                return fail ("the text is not an object or an array");

            auto want = Want::value;
            bool done = false;
            while (! done)
            {
                skipSpace();
                if (p == end)
                    return fail (open.empty() ? "no JSON value" : "the text ends inside the JSON value");
                const char c = *p;
                switch (want)
                {
                    case Want::value:
                    case Want::valueOrClose:
                        if (want == Want::valueOrClose && c == ']')
                        {
                            ++p;
                            if (! close (result, done))
                                return failure;
                        }
                        else if (c == '{' || c == '[')
                        {
                            if ((int) open.size() >= OutsideText::maxNesting)
                                return refuse ("nested more than " + juce::String (OutsideText::maxNesting) + " levels deep");
                            ++p;
                            Open frame;
                            frame.isObject = c == '{';
                            frame.value = frame.isObject ? juce::var (new juce::DynamicObject()) // owned by the var
                                                         : juce::var (juce::Array<juce::var>());
                            open.push_back (std::move (frame));
                            want = c == '{' ? Want::nameOrClose : Want::valueOrClose;
                            continue;
                        }
                        else
                        {
                            juce::var scalar;
                            if (! readScalar (scalar) || ! add (std::move (scalar), result, done))
                                return failure;
                        }
                        want = Want::commaOrClose;
                        break;

                    case Want::name:
                    case Want::nameOrClose:
                        if (want == Want::nameOrClose && c == '}')
                        {
                            ++p;
                            if (! close (result, done))
                                return failure;
                            want = Want::commaOrClose;
                        }
                        else if (c == '"')
                        {
                            if (! readName())
                                return failure;
                            want = Want::colon;
                        }
                        else
                        {
                            return fail (c == '\'' ? "a name in single quotes" : "a name that is not in double quotes");
                        }
                        break;

                    case Want::colon:
                        if (c != ':')
                            return fail ("no ':' after a name");
                        ++p;
                        want = Want::value;
                        break;

                    case Want::commaOrClose:
                    {
                        auto& top = open.back();
                        const char closing = top.isObject ? '}' : ']';
                        if (c == ',')
                        {
                            ++p;
                            skipSpace();
                            if (p != end && (*p == '}' || *p == ']'))
                                return fail ("a comma before a closing bracket");
                            want = top.isObject ? Want::name : Want::value;
                        }
                        else if (c == closing)
                        {
                            ++p;
                            if (! close (result, done))
                                return failure;
                        }
                        else
                        {
                            return fail (juce::String ("no ',' or '") + closing + "' where one is due");
                        }
                        break;
                    }
                }
            }

            skipSpace();
            if (p != end)
                return fail ("more text after the JSON value");
            return juce::Result::ok();
        }

    private:
        enum class Want
        {
            value,
            valueOrClose,
            name,
            nameOrClose,
            colon,
            commaOrClose
        };

        struct Open
        {
            juce::var value;
            bool isObject = false;
            int members = 0;
            juce::Identifier name; // of the member whose value comes next
            std::unordered_set<const void*> names;
        };

        const char* const start;
        const char* p;
        const char* const end;
        const int maxNames;
        const juce::int64 maxMemberLooks;
        std::vector<Open> open;
        std::unordered_set<const void*> allNames;
        juce::int64 memberLooks = 0;
        juce::Result failure = juce::Result::ok();

        void skipSpace() noexcept
        {
            while (p != end && isSpace (*p))
                ++p;
        }

        juce::Result fail (const juce::String& what) { return fail (what, p); }

        juce::Result fail (const juce::String& what, const char* at)
        {
            failure = juce::Result::fail ("not JSON: " + what + " at character " + juce::String (characterAt (at)));
            return failure;
        }

        /** JSON, but more than any reader of it may take: said of the whole text, not a place. */
        juce::Result refuse (const juce::String& what)
        {
            failure = juce::Result::fail ("JSON " + what);
            return failure;
        }

        /** Where in the text, counted in characters as a reader of it sees them. */
        int characterAt (const char* at) const noexcept
        {
            int character = 0;
            for (auto* q = start; q < at && q < end; ++q)
                character += ((unsigned char) *q & 0xc0) != 0x80 ? 1 : 0;
            return character;
        }

        /** The finished value goes into the open array or object, or is the result. */
        bool add (juce::var&& value, juce::var& result, bool& done)
        {
            if (open.empty())
            {
                result = std::move (value);
                done = true;
                return true;
            }
            auto& top = open.back();
            if (! top.isObject)
            {
                top.value.getArray()->add (std::move (value));
                return true;
            }
            memberLooks += top.members++;
            if (memberLooks > maxMemberLooks)
            {
                refuse ("objects with too many members to read");
                return false;
            }
            top.value.getDynamicObject()->setProperty (top.name, std::move (value));
            return true;
        }

        bool close (juce::var& result, bool& done)
        {
            auto finished = std::move (open.back().value);
            open.pop_back();
            return add (std::move (finished), result, done);
        }

        bool readName()
        {
            const auto at = p;
            std::string name;
            if (! readString (name))
                return false;
            if (name.empty())
            {
                fail ("a member without a name", at);
                return false;
            }
            auto& top = open.back();
            top.name = juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size()));
            const void* pooled = top.name.getCharPointer().getAddress();
            if (! top.names.insert (pooled).second)
            {
                fail ("the name " + top.name.toString().substring (0, 64).quoted() + " given twice in one object", at);
                return false;
            }
            if (allNames.insert (pooled).second && (int) allNames.size() > maxNames)
            {
                refuse ("with more than " + juce::String (maxNames) + " different member names");
                return false;
            }
            return true;
        }

        bool readScalar (juce::var& value)
        {
            const char c = *p;
            if (c == '"')
            {
                std::string text;
                if (! readString (text))
                    return false;
                value = juce::String::fromUTF8 (text.data(), (int) text.size());
                return true;
            }
            if (c == '-' || isDigit (c))
                return readNumber (value);

            for (const auto& [word, meaning] : { std::pair<const char*, juce::var> { "true", true },
                                                 std::pair<const char*, juce::var> { "false", false },
                                                 std::pair<const char*, juce::var> { "null", juce::var() } })
            {
                const auto length = std::strlen (word);
                if ((size_t) (end - p) >= length && std::memcmp (p, word, length) == 0
                    && (p + length == end || ! isWordCharacter (p[length])))
                {
                    p += length;
                    value = meaning;
                    return true;
                }
            }
            fail (c == '\'' ? "a string in single quotes" : "a word that is not a JSON value");
            return false;
        }

        /** The four hex digits at p, or -1 (p is left where it was). */
        int readEscapeDigits() const noexcept
        {
            if (end - p < 4)
                return -1;
            int code = 0;
            for (int i = 0; i < 4; ++i)
            {
                const auto digit = hexValue (p[i]);
                if (digit < 0)
                    return -1;
                code = (code << 4) | digit;
            }
            return code;
        }

        bool readString (std::string& out)
        {
            ++p; // the opening quote
            auto run = p;
            for (;;)
            {
                if (p == end)
                {
                    fail ("a string that never ends");
                    return false;
                }
                const auto c = (unsigned char) *p;
                if (c == '"')
                {
                    out.append (run, p);
                    ++p;
                    return true;
                }
                if (c < 0x20)
                {
                    fail ("a control character inside a string");
                    return false;
                }
                if (c < 0x80 && c != '\\')
                {
                    ++p;
                    continue;
                }
                if (c >= 0x80)
                {
                    // Bytes that are no character (a broken sequence, an encoded surrogate
                    // half) could not be written back: each such byte is U+FFFD.
                    if (const auto length = characterLength (p, end); length > 0)
                    {
                        p += length;
                        continue;
                    }
                    out.append (run, p);
                    appendUtf8 (out, replacementCharacter);
                    run = ++p;
                    continue;
                }

                out.append (run, p);
                const auto escapeAt = p;
                ++p;
                if (p == end)
                {
                    fail ("a string that never ends");
                    return false;
                }
                switch (*p)
                {
                    case '"':  out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/':  out += '/'; break;
                    case 'b':  out += '\b'; break;
                    case 'f':  out += '\f'; break;
                    case 'n':  out += '\n'; break;
                    case 'r':  out += '\r'; break;
                    case 't':  out += '\t'; break;
                    case 'u':
                    {
                        ++p;
                        const auto code = readEscapeDigits();
                        if (code < 0)
                        {
                            fail ("a unicode escape without four hex digits", escapeAt);
                            return false;
                        }
                        p += 4;
                        auto character = (juce::uint32) code;
                        if (character >= 0xd800 && character <= 0xdbff && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
                        {
                            // Most writers send a character past U+FFFF as two escaped halves.
                            p += 2;
                            const auto low = readEscapeDigits();
                            if (low >= 0xdc00 && low <= 0xdfff)
                            {
                                character = 0x10000 + ((character - 0xd800) << 10) + ((juce::uint32) low - 0xdc00);
                                p += 4;
                            }
                            else
                            {
                                p -= 2; // the next escape is read on its own
                            }
                        }
                        if (character == 0 || (character >= 0xd800 && character <= 0xdfff))
                            character = replacementCharacter;
                        appendUtf8 (out, character);
                        run = p;
                        continue;
                    }
                    default:
                        fail ("an escape that JSON does not have", escapeAt);
                        return false;
                }
                run = ++p;
            }
        }

        bool readNumber (juce::var& value)
        {
            const auto numberStart = p;
            if (*p == '-')
                ++p;
            if (p == end || ! isDigit (*p))
            {
                fail ("a number without digits");
                return false;
            }
            if (*p == '0')
            {
                ++p;
                if (p != end && isDigit (*p))
                {
                    fail ("a number with a leading zero");
                    return false;
                }
            }
            while (p != end && isDigit (*p))
                ++p;

            bool whole = true;
            if (p != end && *p == '.')
            {
                whole = false;
                ++p;
                if (p == end || ! isDigit (*p))
                {
                    fail ("a number without digits after its point");
                    return false;
                }
                while (p != end && isDigit (*p))
                    ++p;
            }
            if (p != end && (*p == 'e' || *p == 'E'))
            {
                whole = false;
                ++p;
                if (p != end && (*p == '+' || *p == '-'))
                    ++p;
                if (p == end || ! isDigit (*p))
                {
                    fail ("a number without digits in its exponent");
                    return false;
                }
                while (p != end && isDigit (*p))
                    ++p;
            }

            // -0 is no integer apart from 0: it stays the double it is, as every reader reads it.
            const bool negativeZero = p - numberStart == 2 && numberStart[0] == '-' && numberStart[1] == '0';
            if (whole && ! negativeZero)
            {
                juce::int64 integer = 0;
                const auto [last, error] = std::from_chars (numberStart, p, integer);
                if (error == std::errc() && last == p)
                {
                    if (integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max())
                        value = (int) integer;
                    else
                        value = integer;
                    return true;
                }
                // Past 64 bits: the nearest double, never the integer wrapped round.
            }

            double number = 0.0;
            const auto [last, error] = std::from_chars (numberStart, p, number);
            if (error == std::errc::result_out_of_range)
            {
                if (pastTheLargestDouble (numberStart, p))
                {
                    fail ("a number past the range of a double", numberStart);
                    return false;
                }
                number = *numberStart == '-' ? -0.0 : 0.0; // nearer zero than any double but zero
            }
            else if (error != std::errc() || last != p)
            {
                fail ("a number that cannot be read", numberStart);
                return false;
            }
            value = number;
            return true;
        }

        /** For a number out of a double's range: true when it is too large, false when it is
            too near zero. The decimal exponent of its first digit that is not 0 decides. */
        static bool pastTheLargestDouble (const char* q, const char* last)
        {
            if (*q == '-')
                ++q;
            juce::int64 leading = 0; // the power of ten of the first digit that is not 0
            bool seen = false, afterPoint = false;
            juce::int64 digitsBefore = 0, zerosAfter = 0;
            for (; q < last && *q != 'e' && *q != 'E'; ++q)
            {
                if (*q == '.')
                {
                    afterPoint = true;
                    continue;
                }
                if (! afterPoint)
                {
                    if (seen || *q != '0')
                    {
                        seen = true;
                        ++digitsBefore;
                    }
                }
                else if (! seen)
                {
                    if (*q == '0')
                        ++zerosAfter;
                    else
                        seen = true;
                }
            }
            leading = digitsBefore > 0 ? digitsBefore - 1 : -(zerosAfter + 1);

            juce::int64 exponent = 0;
            if (q < last)
            {
                ++q;
                const bool negative = *q == '-';
                if (*q == '+' || *q == '-')
                    ++q;
                for (; q < last; ++q)
                    exponent = std::min<juce::int64> (exponent * 10 + (*q - '0'), (juce::int64) 1 << 40);
                exponent = negative ? -exponent : exponent;
            }
            return leading + exponent > 0;
        }
    };

    juce::Result read (const juce::String& text, bool containerOnly, int maxNames, juce::var& result)
    {
        const auto* utf8 = text.toRawUTF8();
        return Reading (utf8, std::strlen (utf8), maxNames).read (result, containerOnly);
    }
} // namespace outsidejson

juce::Result OutsideText::checkJson (const juce::String& text)
{
    // juce's parser also takes strings in single quotes: a '"' inside one
    // must not hide the brackets after it.
    int depth = 0;
    juce::juce_wchar quote = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                p.getAndAdvance();
            }
            else if (c == quote)
            {
                quote = 0;
            }
            continue;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return juce::Result::fail ("JSON nested more than " + juce::String (maxNesting) + " levels deep");
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }
    return juce::Result::ok();
}

juce::Result OutsideText::checkStrictJson (const juce::String& text)
{
    juce::var ignored;
    return outsidejson::read (text, false, defaultMaxJsonNames, ignored);
}

juce::Result OutsideText::parseJson (const juce::String& text, JsonType expected, juce::var& result, juce::int64 maxBytes,
                                     int maxNames)
{
    result = juce::var();
    if ((juce::int64) text.getNumBytesAsUTF8() > maxBytes)
        return juce::Result::fail ("JSON text is larger than " + juce::String (maxBytes) + " bytes");

    juce::var parsed;
    if (const auto read = outsidejson::read (text, true, maxNames, parsed); read.failed())
        return read;

    // juce's var counts an array as an object: ask for the real thing.
    if (expected == JsonType::object && (parsed.getDynamicObject() == nullptr || parsed.isArray()))
        return juce::Result::fail ("JSON text is not an object");
    if (expected == JsonType::array && ! parsed.isArray())
        return juce::Result::fail ("JSON text is not an array");

    result = std::move (parsed);
    return juce::Result::ok();
}

juce::Result OutsideText::parseJsonBytes (const void* data, size_t numBytes, JsonType expected, juce::var& result,
                                          juce::int64 maxBytes, int maxNames)
{
    result = juce::var();
    if ((juce::int64) numBytes > maxBytes)
        return juce::Result::fail ("JSON text is larger than " + juce::String (maxBytes) + " bytes");

    juce::String text;
    if (const auto decoded = decodeUtf8 (data, numBytes, text); decoded.failed())
        return juce::Result::fail ("not JSON: " + decoded.getErrorMessage());
    return parseJson (text, expected, result, maxBytes, maxNames);
}

std::optional<juce::int64> OutsideText::wholeNumber (const juce::var& value, juce::int64 min, juce::int64 max)
{
    if (value.isInt() || value.isInt64())
    {
        const auto integer = (juce::int64) value;
        return integer >= min && integer <= max ? std::optional<juce::int64> (integer) : std::nullopt;
    }
    if (! value.isDouble())
        return std::nullopt;

    const auto number = (double) value;
    // 2^63 is the first double past every int64; the bounds are compared as integers.
    constexpr double past64Bits = 9223372036854775808.0;
    if (! std::isfinite (number) || number != std::trunc (number) || number >= past64Bits || number < -past64Bits)
        return std::nullopt;
    const auto integer = (juce::int64) number;
    return integer >= min && integer <= max ? std::optional<juce::int64> (integer) : std::nullopt;
}

juce::Result OutsideText::readJsonFile (const juce::File& file, JsonType expected, juce::var& result, juce::int64 maxBytes,
                                        int maxNames)
{
    result = juce::var();
    juce::String text;
    if (const auto read = readFile (file, text, maxBytes); read.failed())
        return read;
    // The file's size was checked as it was read; decoding may only have widened a few bytes.
    if (const auto parsed = parseJson (text, expected, result, std::numeric_limits<juce::int64>::max(), maxNames);
        parsed.failed())
        return juce::Result::fail (file.getFileName() + ": " + parsed.getErrorMessage());
    return juce::Result::ok();
}
} // namespace kavrodaw
