#include <benchmark/benchmark.h>

#include "library/clap/ClapTokenizer.h"

#include <random>
#include <set>

using namespace kavrodaw;

namespace
{
// A vocabulary of single characters and the merges that build 2,000 words letter by letter.
kavrodaw::library::ClapTokenizer& benchTokenizer()
{
    static kavrodaw::library::ClapTokenizer tokenizer;
    static bool built = false;
    if (built)
        return tokenizer;
    built = true;

    kavrodaw::library::ClapTokenizer alphabet;
    alphabet.buildByteEncoder();
    std::mt19937 random (7);
    juce::DynamicObject::Ptr vocab = new juce::DynamicObject();
    std::set<std::string> known;
    juce::String merges = "#version: 0.2\n";
    int next = 3;
    auto addToken = [&] (const std::string& t)
    {
        if (known.insert (t).second)
            vocab->setProperty (juce::Identifier (juce::String::fromUTF8 (t.data(), (int) t.size())), next++);
    };
    for (int b = 0; b < 256; ++b)
        addToken (alphabet.byteCharacter ((unsigned char) b));
    for (int w = 0; w < 2000; ++w)
    {
        std::string word = random() % 2 ? alphabet.byteCharacter (' ') : std::string();
        std::string built = word.empty() ? std::string (1, (char) ('a' + random() % 26)) : word + (char) ('a' + random() % 26);
        const int length = 2 + (int) (random() % 7);
        for (int i = 1; i < length; ++i)
        {
            const std::string letter (1, (char) ('a' + random() % 26));
            merges << juce::String::fromUTF8 (built.data(), (int) built.size()) << " " << letter << "\n";
            built += letter;
            addToken (built);
        }
    }
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_tokenizer_bench", {});
    folder.createDirectory();
    folder.getChildFile ("vocab.json").replaceWithText (juce::JSON::toString (juce::var (vocab.get())));
    folder.getChildFile ("merges.txt").replaceWithText (merges);
    tokenizer.load (folder.getChildFile ("vocab.json"), folder.getChildFile ("merges.txt"));
    folder.deleteRecursively();
    return tokenizer;
}

// 10,000 encodes of a 100-character query per iteration.
void BM_TokenizerTenThousandEncodes (benchmark::State& state)
{
    auto& tokenizer = benchTokenizer();
    const juce::String text = "dark punchy kick drum with a long tail, vintage tape saturation and a bright clap on the two, 128 bpm";
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize (tokenizer.encode (text, 77).inputIds.data());
}
BENCHMARK (BM_TokenizerTenThousandEncodes)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
