#include "ai/ToolHarness.h"
#include "engine/AudioEngine.h"
#include "engine/support/FakeMidiPorts.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::test
{
namespace
{
/** The lines of the answer's "Instrument tracks created:" list, each without the plug-ins it
    names after its entry (": played by ..."). */
juce::String createdList (const juce::String& answer)
{
    const auto start = answer.indexOf ("Instrument tracks created:\n");
    if (start < 0)
        return {};
    const auto from = answer.substring (start + juce::String ("Instrument tracks created:\n").length());
    juce::StringArray lines;
    lines.addLines (from.upToFirstOccurrenceOf ("\n\n", false, false));
    for (auto& line : lines)
        line = line.upToLastOccurrenceOf (": ", false, false);
    return lines.joinIntoString ("\n");
}
} // namespace

// Instruments Drums, a blank name, Sub (bass), Chords: the answer gave Sub the blank entry's
// role and Chords Sub's, since it paired the n-th track made with the n-th entry asked for.
// The entry left out is named in the answer: an agent that asked for four tracks and hears of
// three is told which one was not made and why.
TEST (SessionBuildTool, EachTrackTheAnswerListsCarriesItsOwnEntrysRoleAndStyle)
{
    plugins::PluginManager manager;
    AudioEngine audio { std::make_unique<FakeMidiBackend> (std::make_shared<FakePorts>()) };

    struct Case
    {
        const char* label;
        const char* instruments;
        const char* listed;
        const char* leftOut; // the note the answer gives of the entry it left out
    };
    const Case cases[] = {
        { "a blank name between two entries",
          R"([{"name":"Kick","role":"drums","style":"tight"},{"name":"  ","role":"pad","style":"airy"},{"name":"Sub","role":"bass","style":"deep"},{"name":"Chords","role":"chords"}])",
          "  - \"Kick\" (role: drums) [tight]\n  - \"Sub\" (role: bass) [deep]\n  - \"Chords\" (role: chords)",
          "  - instruments[1] has no name: no track was made for it\n" },
        { "a blank name first",
          R"([{"name":"","role":"lead"},{"name":"Sub","role":"bass"},{"name":"Chords","role":"chords","style":"warm"}])",
          "  - \"Sub\" (role: bass)\n  - \"Chords\" (role: chords) [warm]", "  - instruments[0] has no name: no track was made for it\n" },
        // Not blank to the plan's reader, blank once invisible characters are dropped: the
        // template leaves that track out when it applies the plan.
        { "a name of invisible characters alone",
          R"([{"name":"Sub","role":"bass"},{"name":"\u200b\u200b","role":"pad"},{"name":"Chords","role":"chords"}])",
          "  - \"Sub\" (role: bass)\n  - \"Chords\" (role: chords)", "  - A track was not made: " },
        // A taken name is numbered and keeps its own entry.
        { "a name the project has", R"([{"name":"Drums","role":"drums"},{"name":" ","role":"pad"},{"name":"Keys","role":"keys"}])",
          "  - \"Drums 2\" (role: drums)\n  - \"Keys 2\" (role: keys)", "  - instruments[1] has no name: no track was made for it\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ToolHarness h (ai::ToolServices { &audio });
        h.pluginManager = &manager;
        ASSERT_TRUE (h.execute ("create_session_from_prompt", juce::String (R"({"genre":"pop","tempo":120,"instruments":)") + c.instruments + "}"))
            << h.lastRefusal;
        EXPECT_EQ (createdList (h.lastResultText), c.listed) << h.lastResultText;
        // Each track's line names the instrument it was given.
        for (const auto& track : h.project->getTracks())
            if (track->getInstrumentPlugin() != nullptr)
                EXPECT_TRUE (h.lastResultText.contains ("\"" + track->getName() + "\"")
                             && h.lastResultText.contains ("played by \"" + track->getInstrumentPlugin()->getPluginName() + "\""))
                    << h.lastResultText;
        EXPECT_TRUE (h.lastResultText.upToFirstOccurrenceOf ("Instrument tracks created:", false, false).contains (c.leftOut))
            << h.lastResultText;
    }
}
} // namespace kavrodaw::test
