#include "EditorTestSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "ui/plugin_windows/PluginEditorWindow.h"
#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::test
{
namespace
{
    /** Gives the track a stored, not yet loaded, stock instrument. */
    void storeStockInstrument (model::Track& track, const juce::String& identifier)
    {
        juce::PluginDescription description;
        ASSERT_TRUE (plugins::InternalStockPlugins::fillDescriptionFor (identifier, description));
        const plugins::PluginDescription d (description);
        track.setInstrumentPlugin (std::make_unique<model::PluginState> (d.createIdentifierString(), d.name, d.pluginFormatName));
    }
} // namespace

TEST (MainEditorSampler, ThePadSamplerOpensInTheTrackColumnsWindowAndOtherInstrumentsDoNot)
{
    EditorHarness h;
    h.loadDemo();
    auto& project = h.editor->getProject();
    int instrumentIndex = -1;
    for (int i = 0; i < project.getNumTracks() && instrumentIndex < 0; ++i)
        if (project.getTrackByIndex (i)->isInstrumentTrack())
            instrumentIndex = i;
    ASSERT_GE (instrumentIndex, 0) << "the demo song has an instrument track";
    auto& track = *project.getTrackByIndex (instrumentIndex);

    // Another instrument: loaded, but not the sampler.
    storeStockInstrument (track, plugins::InternalStockPlugins::synthId);
    EXPECT_FALSE (h.editor->openSamplerEditorForTrack (instrumentIndex));
    EXPECT_TRUE (h.log.contains ("[ERROR] --open-sampler-debug: track " + track.getName() + " does not have a KavroSamplerPlugin"))
        << h.log.all();
    EXPECT_TRUE (track.isInstrumentHostLoaded()) << "loaded on the way";
    EXPECT_EQ (h.editor->getTrackListPanel()->getInstrumentEditorWindow (track.getId()), nullptr);
    track.unloadInstrumentPlugin();

    // The pad sampler: loaded first, then one window, kept by the track column.
    storeStockInstrument (track, plugins::InternalStockPlugins::samplerId);
    ASSERT_TRUE (h.editor->openSamplerEditorForTrack (instrumentIndex));
    EXPECT_TRUE (h.log.contains ("[INFO] --open-sampler-debug: opened sampler editor for track " + juce::String (instrumentIndex)
                                 + " (" + track.getName() + ")"))
        << h.log.all();
    auto* window = dynamic_cast<ui::PluginEditorWindow*> (
        h.editor->getTrackListPanel()->getInstrumentEditorWindow (track.getId()));
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getHost(), track.getInstrumentHost());
    EXPECT_NE (window->getWrapper(), nullptr) << "the sampler's own editor is shown";

    // Asked again: the same window in front.
    ASSERT_TRUE (h.editor->openSamplerEditorForTrack (instrumentIndex));
    EXPECT_EQ (h.editor->getTrackListPanel()->getInstrumentEditorWindow (track.getId()), window);

    h.editor->getTrackListPanel()->closeEditorWindowForTrack (track);
    track.unloadInstrumentPlugin();
}
} // namespace kavrodaw::test
