#include "library/clap/ClapTokenizer.h"

#include "../ClapTestSupport.h"
#include "../LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw::library
{
namespace
{
    struct TokenizerFolder
    {
        juce::TemporaryFile tf;
        juce::File dir = tf.getFile();
        ~TokenizerFolder() { dir.deleteRecursively(); }
    };

    // A small vocabulary in the byte alphabet: "Ġ" is the space's character (C4 A0).
    const char* smallVocab = R"({"h":10,"e":11,"l":12,"o":13,"Ġ":14,"he":15,"ll":16,"hell":17,"hello":18,"Ġhello":19,
                                 "w":20,"r":21,"d":22,"a":23,"b":24,"ab":25,"!":26,"Ġw":27})";
    const char* smallMerges = "#version: 0.2\nh e\nl l\nhe ll\nhell o\nĠ hello\na b\nĠ w\n";
} // namespace

TEST (ClapTokenizer, ByteAlphabetFollowsTheByteLevelScheme)
{
    ClapTokenizer t;
    t.buildByteEncoder();
    struct Case { int byte; const char* utf8; };
    const Case cases[] = { { 32, "\xc4\xa0" }, { 0, "\xc4\x80" }, { 127, "\xc4\xa1" }, { 160, "\xc5\x82" },
                           { 173, "\xc5\x83" }, { 33, "!" }, { 126, "~" }, { 161, "\xc2\xa1" }, { 255, "\xc3\xbf" } };
    for (const auto& c : cases)
        EXPECT_EQ (t.byteCharacter ((unsigned char) c.byte), std::string (c.utf8)) << c.byte;

    std::set<std::string> distinct;
    for (int b = 0; b < 256; ++b)
        distinct.insert (t.byteCharacter ((unsigned char) b));
    EXPECT_EQ (distinct.size(), 256u);
}

TEST (ClapTokenizer, PiecesFollowTheContractionWordOtherAndSpaceClasses)
{
    ClapTokenizer t;
    struct Case { std::string text; std::vector<std::string> pieces; };
    const Case cases[] = {
        { "a b", { "a", " b" } },
        { "a   b", { "a", "  ", " b" } },
        { "abc123", { "abc123" } },
        { "don't", { "don", "'t" } },
        { "DON'T", { "DON", "'", "T" } },
        { "we'll they're I've I'm he'd it's", { "we", "'ll", " they", "'re", " I", "'ve", " I", "'m", " he", "'d", " it", "'s" } },
        { "caf\xc3\xa9", { "caf", "\xc3\xa9" } },
        { "na\xc3\xafve x", { "na", "\xc3\xaf", "ve", " x" } },
        { " \xe6\x97\xa5\xe6\x9c\xac", { " \xe6\x97\xa5\xe6\x9c\xac" } },
        { "hi!! ok?", { "hi", "!!", " ok", "?" } },
        { "a\tb", { "a", "\t", "b" } },
        { "a \t b", { "a", " \t", " b" } },
        { "end   ", { "end", "   " } },
        { "snake_case-x", { "snake_case", "-", "x" } },
        { "'", { "'" } },
        { "", {} },
    };
    for (const auto& c : cases)
    {
        const auto pieces = t.preTokenize (c.text);
        EXPECT_EQ (pieces, c.pieces) << c.text;
        std::string joined;
        for (const auto& p : pieces)
            joined += p;
        EXPECT_EQ (joined, c.text);
    }
}

TEST (ClapTokenizer, LoadingReadsRulesAndSpecialIdsAndRefusesBadFiles)
{
    test::LibraryLogCapture log;
    TokenizerFolder f;
    test::writeTokenizerFiles (f.dir, R"({"a":5,"b":6,"x":7})", "#version: 0.2\na b\na  b\na b c\n\n  \n");
    ClapTokenizer t;
    ASSERT_TRUE (t.load (f.dir.getChildFile ("vocab.json"), f.dir.getChildFile ("merges.txt")));
    EXPECT_EQ (t.getNumMerges(), 1);
    EXPECT_EQ (t.bpe ("ab"), (std::vector<std::string> { "ab" }));
    EXPECT_EQ (log.countContaining ("ClapTokenizer: loaded 3 tokens, 1 merges"), 1);
    EXPECT_EQ (t.getBosId(), 0);
    EXPECT_EQ (t.getEosId(), 2);
    EXPECT_EQ (t.getPadId(), 1);

    // The empty text: start, end, padding.
    auto r = t.encode ("", 4);
    EXPECT_EQ (r.inputIds, (std::vector<std::int64_t> { 0, 2, 1, 1 }));
    EXPECT_EQ (r.attentionMask, (std::vector<std::int64_t> { 1, 1, 0, 0 }));
    r = t.encode ("x", 2);
    EXPECT_EQ (r.inputIds, (std::vector<std::int64_t> { 0, 7 }));
    EXPECT_EQ (r.attentionMask, (std::vector<std::int64_t> { 1, 1 }));
    r = t.encode ("x", 0);
    EXPECT_TRUE (r.inputIds.empty() && r.attentionMask.empty());

    // Special tokens present in the vocabulary take their ids.
    test::writeTokenizerFiles (f.dir, R"({"<s>":40,"</s>":41,"<pad>":42,"a":5})", "");
    ASSERT_TRUE (t.load (f.dir.getChildFile ("vocab.json"), f.dir.getChildFile ("merges.txt")));
    EXPECT_EQ (t.encode ("a", 4).inputIds, (std::vector<std::int64_t> { 40, 5, 41, 42 }));

    // Bad vocabularies leave the loaded tokenizer as it was.
    struct Bad { juce::String vocab; const char* line; };
    const Bad bad[] = {
        { "[1, 2]", "ClapTokenizer: failed to parse vocab.json" },
        { "not json", "ClapTokenizer: failed to parse vocab.json" },
        { juce::String::repeatedString ("[", 5000) + juce::String::repeatedString ("]", 5000), "ClapTokenizer: failed to parse vocab.json" },
        { "{\"a\":\"" + juce::String::repeatedString ("x", 17 * 1024 * 1024) + "\"}", "ClapTokenizer: failed to parse vocab.json" },
    };
    for (const auto& b : bad)
    {
        f.dir.getChildFile ("vocab.json").replaceWithText (b.vocab);
        const int before = log.countContaining (b.line);
        EXPECT_FALSE (t.load (f.dir.getChildFile ("vocab.json"), f.dir.getChildFile ("merges.txt")));
        EXPECT_EQ (log.countContaining (b.line), before + 1);
        EXPECT_TRUE (t.isLoaded());
        EXPECT_EQ (t.encode ("a", 4).inputIds, (std::vector<std::int64_t> { 40, 5, 41, 42 }));
    }
    f.dir.getChildFile ("vocab.json").deleteFile();
    EXPECT_FALSE (t.load (f.dir.getChildFile ("vocab.json"), f.dir.getChildFile ("merges.txt")));
    EXPECT_EQ (log.countContaining ("ClapTokenizer: vocab or merges file not found"), 1);
}

TEST (ClapTokenizer, MergesEncodeAndDecodeRoundTrip)
{
    TokenizerFolder f;
    test::writeTokenizerFiles (f.dir, juce::CharPointer_UTF8 (smallVocab), juce::CharPointer_UTF8 (smallMerges));
    ClapTokenizer t;
    ASSERT_TRUE (t.load (f.dir.getChildFile ("vocab.json"), f.dir.getChildFile ("merges.txt")));

    EXPECT_EQ (t.bpe (" hello"), (std::vector<std::string> { "\xc4\xa0hello" }));
    EXPECT_EQ (t.bpe ("hello"), (std::vector<std::string> { "hello" }));
    // The best pair twice in one piece: the left one merges first, then the right.
    EXPECT_EQ (t.bpe ("abab"), (std::vector<std::string> { "ab", "ab" }));
    EXPECT_EQ (t.bpe ("xyz"), (std::vector<std::string> { "x", "y", "z" }));

    auto r = t.encode ("hello hello world!", 10);
    // 'o', 'r', 'l', 'd' are single symbols; "Ġworld" merges only to "Ġw".
    EXPECT_EQ (r.inputIds, (std::vector<std::int64_t> { 0, 18, 19, 27, 13, 21, 12, 22, 26, 2 }));
    EXPECT_EQ (t.decode (r.inputIds), "hello hello world!");
    EXPECT_EQ (t.decode ({ 0, 19, 2 }), " hello");
    EXPECT_EQ (t.decode ({ 0, 999, -4, (std::int64_t) 1 << 40, 19, 1, 1 }), " hello") << "unknown ids are skipped";

    // Unknown symbols are dropped; a long text is cut at the end (start kept, end lost).
    r = t.encode ("zzz hello", 4);
    EXPECT_EQ (r.inputIds, (std::vector<std::int64_t> { 0, 19, 2, 1 }));
    r = t.encode (juce::String::repeatedString ("hello ", 50), 5);
    EXPECT_EQ (r.inputIds, (std::vector<std::int64_t> { 0, 18, 19, 19, 19 }));

    ClapTokenizer empty;
    r = empty.encode ("hello", 3);
    EXPECT_EQ (r.inputIds, (std::vector<std::int64_t> { 1, 1, 1 }));
    EXPECT_EQ (r.attentionMask, (std::vector<std::int64_t> { 0, 0, 0 }));

    // A long text of invalid UTF-8 and odd bytes encodes without trouble.
    std::string odd;
    for (int i = 0; i < 100 * 1024; ++i)
        odd += (char) (0x80 + (i * 37) % 128);
    r = t.encode (juce::String::fromUTF8 (odd.data(), (int) odd.size()), 77);
    EXPECT_EQ (r.inputIds.size(), 77u);
}
} // namespace kavrodaw::library
