#include "DesktopApp.h"

#include <gtest/gtest.h>

// How the desktop tests run an xdotool chain: a search that waits for its window is asked again
// until the window is there, and nothing else of the chain is changed or given twice.
namespace kavrodaw::test
{
namespace
{
    using namespace desktop;

    /** Stands in for xdotool: records every chain it is given and answers from a script (the
        search alone fails `searchMisses` times; the whole chain fails `chainFailures` times). */
    struct FakeXdotool
    {
        int searchMisses = 0, chainFailures = 0;
        std::vector<juce::StringArray> runs;

        bool operator() (const juce::StringArray& chain)
        {
            runs.push_back (chain);
            const bool searchAlone = chain[0] == "search" && chain.size() == searchLength (chain);
            auto& failures = searchAlone ? searchMisses : chainFailures;
            if (failures <= 0)
                return true;
            --failures;
            return false;
        }

        static int searchLength (const juce::StringArray& chain) { return findWindowSearch (chain).second; }

        juce::String describe() const
        {
            juce::StringArray lines;
            for (const auto& run : runs)
                lines.add (run.joinIntoString (" "));
            return lines.joinIntoString ("\n");
        }
    };

    bool run (FakeXdotool& fake, const juce::StringArray& args, int timeoutMs = 5000)
    {
        return runXdotoolChain (args, timeoutMs, [&fake] (const juce::StringArray& chain) { return fake (chain); });
    }
} // namespace

TEST (DesktopXdotoolChain, AnActivationWaitsAndItsKeysAreGivenOnce)
{
    // A search that does not wait: the search is looked at alone first, then the chain runs as
    // written, once, failing or not; the activation keeps its "--sync", so the key goes to the
    // window once it is active.
    const juce::StringArray activateThenEscape { "search", "--onlyvisible", "--name", "Audio Device Settings", "windowactivate",
                                                 "--sync", "key", "Escape" };
    const juce::StringArray itsSearch { "search", "--onlyvisible", "--name", "Audio Device Settings" };
    for (const int failures : { 0, 1 })
    {
        FakeXdotool fake;
        fake.chainFailures = failures;
        EXPECT_EQ (run (fake, activateThenEscape), failures == 0);
        ASSERT_EQ (fake.runs.size(), 2u) << fake.describe();
        EXPECT_EQ (fake.runs[0], itsSearch);
        EXPECT_EQ (fake.runs[1], activateThenEscape);
    }

    // Steps before the search run alone, once: a Return that closes a menu no longer shares a
    // chain with a search that reads the window list while the menu's window goes (xdotool
    // ended on the X server's BadWindow there, and the Ctrl+N after it never ran). A search that
    // meets such an error is looked at again before its chain runs.
    {
        FakeXdotool fake;
        fake.searchMisses = 1;
        EXPECT_TRUE (run (fake, { "key", "Return", "search", "--onlyvisible", "--name", "Kavro \\[BETA\\]", "windowactivate", "--sync",
                                  "key", "ctrl+n" }));
        const std::vector<juce::StringArray> expected {
            { "key", "Return" },
            { "search", "--onlyvisible", "--name", "Kavro \\[BETA\\]" },
            { "search", "--onlyvisible", "--name", "Kavro \\[BETA\\]" },
            { "search", "--onlyvisible", "--name", "Kavro \\[BETA\\]", "windowactivate", "--sync", "key", "ctrl+n" },
        };
        EXPECT_EQ (fake.runs, expected) << fake.describe();
    }

    // A search that waits: only the search is asked again until it finds the window; then the
    // whole chain runs once, without the search's "--sync" and with the activation's.
    FakeXdotool fake;
    fake.searchMisses = 2;
    fake.chainFailures = 1;
    EXPECT_FALSE (run (fake, { "search", "--sync", "--limit", "1", "--name", "^Kavro Help$", "windowactivate", "--sync", "key",
                               "ctrl+shift+u" }));
    const std::vector<juce::StringArray> expected {
        { "search", "--limit", "1", "--name", "^Kavro Help$" },
        { "search", "--limit", "1", "--name", "^Kavro Help$" },
        { "search", "--limit", "1", "--name", "^Kavro Help$" },
        { "search", "--limit", "1", "--name", "^Kavro Help$", "windowactivate", "--sync", "key", "ctrl+shift+u" },
    };
    EXPECT_EQ (fake.runs, expected) << "a chain that failed after its key step is not run again\n" << fake.describe();
}

TEST (DesktopXdotoolChain, AWaitingSearchIsAskedAgainAndAChainThatOnlyPlacesWindowsTooWithinTheTime)
{
    {
        SCOPED_TRACE ("the search alone");
        FakeXdotool fake;
        fake.searchMisses = 3;
        EXPECT_TRUE (run (fake, { "search", "--sync", "--onlyvisible", "--name", "^menu$" }));
        ASSERT_EQ (fake.runs.size(), 4u) << fake.describe();
        for (const auto& chain : fake.runs)
            EXPECT_EQ (chain, juce::StringArray ({ "search", "--onlyvisible", "--name", "^menu$" }));
    }
    {
        SCOPED_TRACE ("a chain that moves and sizes the window is given again");
        FakeXdotool fake;
        fake.searchMisses = 1;
        fake.chainFailures = 2;
        EXPECT_TRUE (run (fake, { "search", "--sync", "--name", "Kavro \\[BETA\\]", "windowsize", "1600", "1000", "windowmove", "0", "0" }));
        ASSERT_EQ (fake.runs.size(), 5u) << fake.describe();
        EXPECT_EQ (fake.runs.back(), juce::StringArray ({ "search", "--name", "Kavro \\[BETA\\]", "windowsize", "1600", "1000",
                                                          "windowmove", "0", "0" }));
    }
    {
        SCOPED_TRACE ("a window that never comes: the time runs out");
        FakeXdotool fake;
        fake.searchMisses = 1000000;
        const auto started = juce::Time::getMillisecondCounter();
        EXPECT_FALSE (run (fake, { "search", "--sync", "--name", "never", "key", "Return" }, 300));
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 60000u);
        for (const auto& chain : fake.runs)
            EXPECT_FALSE (chain.contains ("Return")) << "no key is given while the window is not there";
    }
}
} // namespace kavrodaw::test
