#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavrodaw::library
{
/** The byte-level BPE tokenizer of the CLAP text encoder: every UTF-8 byte is mapped
    to a printable character, the text is cut into pieces (contractions, words with an
    optional leading space, runs of other characters, white space) and each piece is
    merged by ranked merge rules into vocabulary tokens.

    The piece cutter is hand-written: it gives the pieces of the usual GPT-2 pattern
    read byte by byte in the classic locale (bytes from 0x80 up belong to no class),
    without a recursive regular-expression engine.

    load changes the tokenizer; preTokenize, bpe, encode and decode only read it and
    may run on several threads at once.
*/
class ClapTokenizer final
{
public:
    struct TokenResult
    {
        std::vector<std::int64_t> inputIds;
        std::vector<std::int64_t> attentionMask;
    };

    /** The largest vocabulary and merge files read (bytes). */
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

    /** The most tokens a vocabulary holds (the text encoder's has about 50,000). */
    static constexpr int maxVocabularyTokens = 65536;

    bool load (const juce::File& vocabFile, const juce::File& mergesFile);
    void buildByteEncoder();

    std::vector<std::string> preTokenize (const std::string& utf8) const;
    std::vector<std::string> bpe (const std::string& piece) const;
    TokenResult encode (const juce::String& text, int maxLength) const;
    juce::String decode (const std::vector<std::int64_t>& ids) const;

    bool isLoaded() const noexcept { return loaded; }
    int getVocabSize() const noexcept { return (int) vocab.size(); }
    int getNumMerges() const noexcept { return (int) merges.size(); }
    std::int32_t getBosId() const noexcept { return bosId; }
    std::int32_t getEosId() const noexcept { return eosId; }
    std::int32_t getPadId() const noexcept { return padId; }
    /** The alphabet character of a byte, as UTF-8 (empty before buildByteEncoder). */
    std::string byteCharacter (unsigned char byte) const;

private:
    static std::string pairKey (const std::string& a, const std::string& b) { return a + ' ' + b; }

    bool loaded = false;
    std::unordered_map<std::string, std::int32_t> vocab;
    std::unordered_map<std::int32_t, std::string> decoder;
    std::vector<std::pair<std::string, std::string>> merges;
    std::unordered_map<std::string, std::int32_t> mergeRanks; // "first second" -> rank
    std::vector<std::string> byteEncoder;                     // 256 entries once built
    std::unordered_map<std::string, unsigned char> byteDecoder;
    std::int32_t bosId = 0;
    std::int32_t eosId = 2;
    std::int32_t padId = 1;
};
} // namespace kavrodaw::library
