#include "library/clap/ClapTokenizer.h"

#include "app/Logger.h"
#include "app/OutsideText.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kavrodaw::library
{
namespace
{
    bool isSpace (unsigned char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
    bool isWord (unsigned char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    bool isOther (unsigned char c) noexcept { return ! isSpace (c) && ! isWord (c); }

    std::string utf8Of (juce::juce_wchar c)
    {
        std::string s;
        if (c < 0x80)
            s += (char) c;
        else
        {
            s += (char) (0xc0 | (c >> 6));
            s += (char) (0x80 | (c & 0x3f));
        }
        return s;
    }

    /** The length of the piece that starts at p (at least 1). */
    size_t pieceLength (const std::string& t, size_t p)
    {
        const size_t n = t.size();
        auto at = [&] (size_t i) { return (unsigned char) t[i]; };

        if (at (p) == '\'' && p + 1 < n)
        {
            static const char* const contractions[] = { "s", "t", "re", "ve", "m", "ll", "d" };
            for (const char* c : contractions)
            {
                const size_t len = std::strlen (c);
                if (p + 1 + len <= n && t.compare (p + 1, len, c) == 0)
                    return 1 + len;
            }
        }

        auto run = [&] (size_t from, bool (*cls) (unsigned char)) {
            size_t q = from;
            while (q < n && cls (at (q)))
                ++q;
            return q - from;
        };

        const size_t lead = at (p) == ' ' ? 1 : 0;
        if (lead + p < n)
        {
            if (const auto w = run (p + lead, isWord); w > 0)
                return lead + w;
            if (const auto o = run (p + lead, isOther); o > 0)
                return lead + o;
        }
        if (lead == 1 && p + 1 >= n)
            return 1; // a lone trailing space: white space below

        const auto spaces = run (p, isSpace);
        if (spaces > 0)
        {
            if (p + spaces == n)
                return spaces;  // \s+(?!\S) at the end
            if (spaces >= 2)
                return spaces - 1; // leaves one space to lead the next piece
            return spaces;         // \s+
        }
        return 1;
    }
} // namespace

std::string ClapTokenizer::byteCharacter (unsigned char byte) const
{
    return byteEncoder.size() == 256 ? byteEncoder[byte] : std::string();
}

void ClapTokenizer::buildByteEncoder()
{
    byteEncoder.assign (256, {});
    byteDecoder.clear();
    int extra = 0;
    for (int b = 0; b < 256; ++b)
    {
        const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        const juce::juce_wchar c = printable ? (juce::juce_wchar) b : (juce::juce_wchar) (256 + extra++);
        byteEncoder[(size_t) b] = utf8Of (c);
        byteDecoder[byteEncoder[(size_t) b]] = (unsigned char) b;
    }
}

bool ClapTokenizer::load (const juce::File& vocabFile, const juce::File& mergesFile)
{
    if (! vocabFile.existsAsFile() || ! mergesFile.existsAsFile())
    {
        Logger::error ("ClapTokenizer: vocab or merges file not found");
        return false;
    }

    buildByteEncoder();

    juce::var json;
    if (const auto r = OutsideText::readJsonFile (vocabFile, OutsideText::JsonType::object, json, maxFileBytes,
                                                  maxVocabularyTokens);
        r.failed() || ! json.isObject() || json.getDynamicObject() == nullptr)
    {
        Logger::error ("ClapTokenizer: failed to parse vocab.json");
        return false;
    }
    juce::String mergesText;
    if (const auto r = OutsideText::readFile (mergesFile, mergesText, maxFileBytes); r.failed())
    {
        Logger::error ("ClapTokenizer: failed to read merges.txt (" + r.getErrorMessage() + ")");
        return false;
    }

    vocab.clear();
    decoder.clear();
    for (const auto& property : json.getDynamicObject()->getProperties())
    {
        const auto& value = property.value;
        std::int32_t id = 0;
        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        {
            const double d = (double) value;
            id = std::isfinite (d) ? (std::int32_t) juce::jlimit ((double) std::numeric_limits<std::int32_t>::min(),
                                                                   (double) std::numeric_limits<std::int32_t>::max(), d)
                                   : 0;
        }
        else
            id = (std::int32_t) value.toString().getLargeIntValue();
        const auto name = property.name.toString().toStdString();
        vocab[name] = id;
        decoder[id] = name;
    }

    merges.clear();
    mergeRanks.clear();
    for (const auto& rawLine : juce::StringArray::fromTokens (mergesText, "\n", ""))
    {
        const auto line = rawLine.trim();
        if (line.isEmpty() || line.startsWith ("#"))
            continue;
        const auto space = line.indexOfChar (' ');
        if (space < 0 || line.indexOfChar (space + 1, ' ') >= 0)
            continue; // not exactly two pieces
        auto first = line.substring (0, space).toStdString();
        auto second = line.substring (space + 1).toStdString();
        merges.emplace_back (first, second);
        mergeRanks[pairKey (first, second)] = (std::int32_t) merges.size() - 1;
    }

    if (auto it = vocab.find ("<s>"); it != vocab.end())
        bosId = it->second;
    if (auto it = vocab.find ("</s>"); it != vocab.end())
        eosId = it->second;
    if (auto it = vocab.find ("<pad>"); it != vocab.end())
        padId = it->second;

    loaded = true;
    Logger::info ("ClapTokenizer: loaded " + juce::String ((int) vocab.size()) + " tokens, "
                  + juce::String ((int) merges.size()) + " merges");
    return true;
}

std::vector<std::string> ClapTokenizer::preTokenize (const std::string& utf8) const
{
    std::vector<std::string> pieces;
    for (size_t p = 0; p < utf8.size();)
    {
        const auto len = pieceLength (utf8, p);
        pieces.push_back (utf8.substr (p, len));
        p += len;
    }
    return pieces;
}

std::vector<std::string> ClapTokenizer::bpe (const std::string& piece) const
{
    std::vector<std::string> symbols;
    symbols.reserve (piece.size());
    for (unsigned char b : piece)
        symbols.push_back (byteCharacter (b));

    std::string key;
    while (symbols.size() >= 2)
    {
        std::int32_t bestRank = std::numeric_limits<std::int32_t>::max();
        size_t best = symbols.size();
        for (size_t i = 0; i + 1 < symbols.size(); ++i)
        {
            key.assign (symbols[i]).append (1, ' ').append (symbols[i + 1]);
            const auto it = mergeRanks.find (key);
            if (it != mergeRanks.end() && (best == symbols.size() || it->second < bestRank))
            {
                bestRank = it->second;
                best = i;
            }
        }
        if (best == symbols.size())
            break;
        symbols[best] += symbols[best + 1];
        symbols.erase (symbols.begin() + (std::ptrdiff_t) best + 1);
    }
    return symbols;
}

ClapTokenizer::TokenResult ClapTokenizer::encode (const juce::String& text, int maxLength) const
{
    const auto length = (size_t) juce::jmax (0, maxLength);
    TokenResult result;
    result.inputIds.assign (length, padId);
    result.attentionMask.assign (length, 0);
    if (! loaded)
        return result;

    std::vector<std::int64_t> ids;
    ids.push_back (bosId);
    for (const auto& piece : preTokenize (text.toStdString()))
    {
        // Enough ids are gathered once the window is full (the end id would be cut anyway).
        if (ids.size() > length)
            break;
        for (const auto& symbol : bpe (piece))
            if (const auto it = vocab.find (symbol); it != vocab.end())
                ids.push_back (it->second);
    }
    ids.push_back (eosId);

    const auto n = juce::jmin (length, ids.size());
    for (size_t i = 0; i < n; ++i)
    {
        result.inputIds[i] = ids[i];
        result.attentionMask[i] = 1;
    }
    return result;
}

juce::String ClapTokenizer::decode (const std::vector<std::int64_t>& ids) const
{
    std::string bytes;
    for (const auto id64 : ids)
    {
        if (id64 < std::numeric_limits<std::int32_t>::min() || id64 > std::numeric_limits<std::int32_t>::max())
            continue;
        const auto id = (std::int32_t) id64;
        if (id == padId || id == bosId || id == eosId)
            continue;
        const auto it = decoder.find (id);
        if (it == decoder.end())
            continue;
        const auto& token = it->second;
        for (size_t i = 0; i < token.size();)
        {
            const auto lead = (unsigned char) token[i];
            const size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 1;
            const auto character = token.substr (i, len);
            if (const auto b = byteDecoder.find (character); b != byteDecoder.end())
                bytes += (char) b->second;
            else
                bytes += character;
            i += len;
        }
    }
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}
} // namespace kavrodaw::library
