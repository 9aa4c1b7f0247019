#include "support/StrictJson.h"

#include <cstring>

namespace kavrodaw::test
{
namespace
{
    class StrictReader
    {
    public:
        explicit StrictReader (const std::string& t) : text (t) {}

        std::string read()
        {
            if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size())
                || text.find ('\0') != std::string::npos)
                return "not UTF-8";
            skipSpace();
            if (! value (0))
                return fault;
            skipSpace();
            if (at < text.size())
            {
                failAt ("text after the value");
                return fault;
            }
            return {};
        }

    private:
        bool value (int depth)
        {
            if (depth > 512)
                return failAt ("nested too deep");
            if (at >= text.size())
                return failAt ("no value");
            const auto c = text[at];
            if (c == '{')
                return object (depth);
            if (c == '[')
                return array (depth);
            if (c == '"')
                return string();
            if (c == '-' || (c >= '0' && c <= '9'))
                return number();
            for (const char* word : { "true", "false", "null" })
                if (text.compare (at, std::strlen (word), word) == 0)
                {
                    at += std::strlen (word);
                    return true;
                }
            return failAt ("no JSON value");
        }

        bool object (int depth)
        {
            ++at;
            skipSpace();
            if (peek() == '}')
                return step();
            for (;;)
            {
                skipSpace();
                if (peek() != '"' || ! string())
                    return fault.empty() ? failAt ("a member name is not a string") : false;
                skipSpace();
                if (peek() != ':')
                    return failAt ("no ':' after a member name");
                ++at;
                skipSpace();
                if (! value (depth + 1))
                    return false;
                skipSpace();
                if (peek() == ',')
                {
                    ++at;
                    continue;
                }
                if (peek() == '}')
                    return step();
                return failAt ("no ',' or '}' in an object");
            }
        }

        bool array (int depth)
        {
            ++at;
            skipSpace();
            if (peek() == ']')
                return step();
            for (;;)
            {
                skipSpace();
                if (! value (depth + 1))
                    return false;
                skipSpace();
                if (peek() == ',')
                {
                    ++at;
                    continue;
                }
                if (peek() == ']')
                    return step();
                return failAt ("no ',' or ']' in an array");
            }
        }

        bool string()
        {
            ++at;
            while (at < text.size())
            {
                const auto c = (unsigned char) text[at++];
                if (c == '"')
                    return true;
                if (c < 0x20)
                    return failAt ("a raw control character in a string");
                if (c != '\\')
                    continue;
                const auto e = peek();
                ++at;
                if (e == 'u')
                {
                    for (int i = 0; i < 4; ++i, ++at)
                        if (juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) peek()) < 0)
                            return failAt ("a \\u escape without four hex digits");
                }
                else if (std::string ("\"\\/bfnrt").find (e) == std::string::npos || e == 0)
                {
                    return failAt (std::string ("the escape \\") + e + " is not JSON");
                }
            }
            return failAt ("a string without its end");
        }

        bool number()
        {
            const auto digits = [this] {
                const auto start = at;
                while (peek() >= '0' && peek() <= '9')
                    ++at;
                return at > start;
            };
            if (peek() == '-')
                ++at;
            if (peek() == '0')
                ++at;
            else if (! digits())
                return failAt ("a number without digits");
            if (peek() == '.')
            {
                ++at;
                if (! digits())
                    return failAt ("a number without digits after its point");
            }
            if (peek() == 'e' || peek() == 'E')
            {
                ++at;
                if (peek() == '+' || peek() == '-')
                    ++at;
                if (! digits())
                    return failAt ("a number without digits in its exponent");
            }
            return true;
        }

        bool step()
        {
            ++at;
            return true;
        }

        char peek() const { return at < text.size() ? text[at] : '\0'; }

        void skipSpace()
        {
            while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
                ++at;
        }

        bool failAt (const std::string& why)
        {
            const auto from = at >= 20 ? at - 20 : 0;
            fault = why + " at byte " + std::to_string (at) + " (near \"" + text.substr (from, 40) + "\")";
            return false;
        }

        const std::string& text;
        size_t at = 0;
        std::string fault;
    };
} // namespace

std::string strictJsonFault (const std::string& utf8)
{
    return StrictReader (utf8).read();
}

std::string strictJsonFault (const juce::String& text)
{
    return strictJsonFault (text.toStdString());
}

std::string strictJsonFault (const juce::MemoryBlock& bytes)
{
    return strictJsonFault (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
}

juce::StringArray eachControlCharacter()
{
    juce::StringArray all;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        all.add (juce::String::charToString (c));
    all.add (juce::String::charToString ((juce::juce_wchar) 0x7f));
    return all;
}
} // namespace kavrodaw::test
