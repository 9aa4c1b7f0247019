#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "model/Track.h"
#include "support/TempAppData.h"
#include "ui/editor/MainEditorMediaOps.h"

#include <gtest/gtest.h>

#include <map>

namespace kavrodaw::test
{
TEST (MediaOps, PositionsParseAsBarsBeatsAndThousandthsOrMinusOne)
{
    const struct
    {
        const char* text;
        double beats;
    } cases[] = {
        { "1:1:000", 0.0 }, { "32:1:000", 124.0 }, { "2:3:500", 6.5 }, { "1:1", 0.0 }, { " 3:2:250 ", 9.25 },
        { "1:1:1500", 1.5 }, { "2x:1", 4.0 },   // a field reads its leading digits
        { "0:1:000", -1.0 }, { "1:0:000", -1.0 }, { "1:1:-5", -1.0 }, { "7", -1.0 }, { "1::0", -1.0 },
        { "", -1.0 }, { "abc", -1.0 }, { "99999999999:1", -1.0 }, { "1:99999999999", -1.0 },
    };
    const model::TempoMap tempo;
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (ui::detail::parseBarsBeatsTicks (c.text, tempo), c.beats) << "\"" << c.text << "\"";
}

TEST (MediaOps, PositionsFormatAsTheParserReadsThem)
{
    const struct
    {
        double beats;
        const char* text;
    } cases[] = { { 0.0, "1:1:000" }, { 124.0, "32:1:000" }, { 6.5, "2:3:500" }, { 9.25, "3:2:250" }, { 10.001, "3:3:001" },
                  { -2.0, "1:1:000" } };
    const model::TempoMap tempo;
    for (const auto& c : cases)
    {
        EXPECT_EQ (ui::detail::formatBarsBeatsTicks (c.beats, tempo), c.text) << c.beats;
        if (c.beats >= 0.0)
        {
            EXPECT_NEAR (ui::detail::parseBarsBeatsTicks (c.text, tempo), c.beats, 0.0005);
        }
    }

    // An empty project renders one second's worth of beats, at least one: at 120 BPM two.
    model::Project empty ("Empty");
    const auto span = ui::detail::renderedBounceSpan (0, empty);
    ASSERT_TRUE (span.has_value());
    EXPECT_DOUBLE_EQ (span->endBeat, 2.0);
    EXPECT_FALSE (ui::detail::renderedBounceSpan (3, empty).has_value()) << "custom shows what is typed";
}

TEST (MediaOps, NamesKeepLettersOfAnyScriptAndReplaceEverythingElse)
{
    const struct
    {
        juce::String name, cleaned;
    } cases[] = {
        { "Lead: Vox/2", "Lead_ Vox_2" },
        { "Bass / Synth", "Bass _ Synth" },
        { "  Keys  ", "Keys" },
        { "   ", "" },
        { "../etc", "___etc" },
        { "Drums-01_a", "Drums-01_a" },
        { juce::CharPointer_UTF8 ("B\xc3\xa4sse \xe5\xa3\xb0 \xd0\x93\xd0\xbe\xd0\xbb\xd0\xbe\xd1\x81"),
          juce::CharPointer_UTF8 ("B\xc3\xa4sse \xe5\xa3\xb0 \xd0\x93\xd0\xbe\xd0\xbb\xd0\xbe\xd1\x81") },
        { juce::CharPointer_UTF8 ("Pad\xe2\x80\xa2" "1\tx"), "Pad_1_x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::detail::sanitizeForFilename (c.name), c.cleaned) << c.name;
}

TEST (MediaOps, BounceRangesFollowTheChosenEntry)
{
    model::Project project ("Song");
    auto* t = project.addTrack ("Bass", model::TrackType::midi);
    t->addClip (std::make_unique<model::Clip> ("c", model::ClipType::midi, model::TimeRange { 0.0, 0, 40.0, 0 }));
    project.getMarkerTrack()->addMarker ("Intro", 0.0, juce::Colours::red);
    project.getMarkerTrack()->addMarker ("END", 64.0, juce::Colours::red);
    project.getTransportState().setLoopStartBeat (8.0);
    project.getTransportState().setLoopEndBeat (8.0);

    model::Project empty ("Empty");
    model::Project earlyEnd ("Early");
    earlyEnd.getMarkerTrack()->addMarker ("out", 0.0, juce::Colours::red);

    const struct
    {
        const char* label;
        const model::Project& project;
        int index;
        const char *start, *end;
        bool valid;
        std::optional<std::pair<double, double>> range;
    } cases[] = {
        { "entire project", project, 0, "abc", "", true, std::nullopt },
        { "custom", project, 3, "2:1:000", "5:1:000", true, std::make_pair (4.0, 16.0) },
        { "custom, equal", project, 3, "5:1:000", "5:1:000", false, std::nullopt },
        { "custom, start after end", project, 3, "6:1:000", "5:1:000", false, std::nullopt },
        { "custom, empty start", project, 3, "", "5:1:000", false, std::nullopt },
        { "custom, bad end", project, 3, "1:1:000", "abc", false, std::nullopt },
        { "custom, huge end", project, 3, "1:1:000", "99999999999:1", false, std::nullopt },
        { "begin to END marker", project, 1, "", "", true, std::make_pair (0.0, 64.0) },
        { "no end marker, empty project", empty, 1, "", "", true, std::make_pair (0.0, 1.0) },
        { "end marker at 0", earlyEnd, 1, "", "", true, std::make_pair (0.0, 1.0) },
        { "loop 8 to 8", project, 2, "", "", false, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ui::detail::BounceDialogControls controls;
        controls.rangeIndex = c.index;
        controls.start = c.start;
        controls.end = c.end;
        std::optional<model::TimeRange> range;
        EXPECT_EQ (ui::detail::readBounceRange (controls, c.project, range), c.valid);
        ASSERT_EQ (range.has_value(), c.range.has_value());
        if (range.has_value())
        {
            EXPECT_DOUBLE_EQ (range->startBeat, c.range->first);
            EXPECT_DOUBLE_EQ (range->endBeat, c.range->second);
            EXPECT_EQ (range->startSample, 0);
            EXPECT_EQ (range->endSample, 0);
        }
    }

    project.getTransportState().setLoopEndBeat (16.0);
    ui::detail::BounceDialogControls loop;
    loop.rangeIndex = 2;
    std::optional<model::TimeRange> range;
    ASSERT_TRUE (ui::detail::readBounceRange (loop, project, range));
    EXPECT_DOUBLE_EQ (range->startBeat, 8.0);
    EXPECT_DOUBLE_EQ (range->endBeat, 16.0);
}

TEST (MediaOps, StemFilesFollowTheOutputAndNeverShareAName)
{
    const juce::File folder ("/music/out");
    const juce::Uuid a, b, c, d;
    const struct
    {
        const char* label;
        juce::File output;
        juce::String format;
        std::vector<std::pair<juce::Uuid, juce::String>> tracks;
        juce::StringArray names;
    } cases[] = {
        { "mix.wav", folder.getChildFile ("mix.wav"), "WAV", { { a, "Drums" }, { b, "Bass / Synth" } },
          { "mix_Drums.wav", "mix_Bass _ Synth.wav" } },
        { "dots stay in the base", folder.getChildFile ("song.final.wav"), "WAV", { { a, "Keys" } }, { "song.final_Keys.wav" } },
        { "no extension, FLAC", folder.getChildFile ("mix"), "FLAC", { { a, "Keys" } }, { "mix_Keys.flac" } },
        { "no extension, AIFF", folder.getChildFile ("mix"), "AIFF", { { a, "Keys" } }, { "mix_Keys.aiff" } },
        { ".aif for AIFF: named after the mix as written", folder.getChildFile ("Take.aif"), "AIFF", { { a, "Keys" } }, { "Take_Keys.aiff" } },
        { "a dot of the name's own", folder.getChildFile ("Mix 1.5"), "WAV", { { a, "Keys" } }, { "Mix 1.5_Keys.wav" } },
        { "equal cleaned names", folder.getChildFile ("mix.wav"), "WAV",
          { { a, "Bass" }, { b, "Bass" }, { c, "Bass/1" }, { d, "Bass:1" } },
          { "mix_Bass.wav", "mix_Bass (2).wav", "mix_Bass_1.wav", "mix_Bass_1 (2).wav" } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.label);
        const auto stems = ui::detail::planBounceStems (k.output, k.format, k.tracks);
        ASSERT_EQ (stems.size(), (size_t) k.names.size());
        for (size_t i = 0; i < stems.size(); ++i)
        {
            EXPECT_EQ (stems[i].file.getFileName(), k.names[(int) i]);
            EXPECT_EQ (stems[i].file.getParentDirectory(), folder);
            EXPECT_EQ (stems[i].trackId, k.tracks[i].first);
        }
    }

    EXPECT_EQ (ui::detail::resolveTypedOutput ("  ", folder), juce::File());
    EXPECT_EQ (ui::detail::resolveTypedOutput ("/tmp/x/mix.wav", folder), juce::File ("/tmp/x/mix.wav"));
    EXPECT_EQ (ui::detail::resolveTypedOutput ("takes/mix.wav", folder), folder.getChildFile ("takes/mix.wav"));
    // A typed folder (there, or with its trailing slash) is where the file goes, named after
    // the song: "takes/" wrote "takes.wav" beside the folder.
    const juce::TemporaryFile place;
    const auto desktop = place.getFile();
    ASSERT_TRUE (desktop.getChildFile ("takes").createDirectory());
    for (const auto* typed : { "takes/", "takes", "takes//" })
        EXPECT_EQ (ui::detail::resolveTypedOutput (typed, desktop, "My Song"), desktop.getChildFile ("takes").getChildFile ("My Song")) << typed;
    EXPECT_EQ (ui::detail::resolveTypedOutput (desktop.getFullPathName() + "/new folder/", folder, "My Song"),
               desktop.getChildFile ("new folder").getChildFile ("My Song"));
    EXPECT_EQ (ui::detail::bounceMixFile (ui::detail::resolveTypedOutput ("takes/", desktop, "My Song"), "WAV"),
               desktop.getChildFile ("takes").getChildFile ("My Song.wav"));
    EXPECT_EQ (ui::detail::resolveTypedOutput ("takes/mix", desktop, "My Song"), desktop.getChildFile ("takes").getChildFile ("mix"));
    desktop.deleteRecursively();
}

namespace
{
    /** A scripted bounce: records the renders and fails the ones it is told to. */
    struct FakeBounce
    {
        std::vector<juce::File> rendered;
        std::vector<double> progress;
        juce::StringArray statuses;
        int failAt = -1;        // the index of the render that fails
        int stopAfter = -1;     // a stop request after this many renders
        std::atomic<bool> stop { false };

        ui::detail::BounceCalls calls()
        {
            ui::detail::BounceCalls c;
            c.render = [this] (const juce::File& file, std::optional<juce::Uuid>, std::function<void (double)> report, std::atomic<bool>* cancel)
            {
                const int index = (int) rendered.size();
                rendered.push_back (file);
                for (double p : { 0.0, 0.5, 1.0 })
                {
                    if (cancel->load())
                        return false;
                    report (p);
                }
                if (index + 1 == stopAfter)
                    stop.store (true);
                return index != failAt && ! cancel->load();
            };
            c.setProgress = [this] (double p) { progress.push_back (p); };
            c.setStatus = [this] (const juce::String& s) { statuses.add (s); };
            c.shouldExit = [this] { return stop.load(); };
            return c;
        }
    };
} // namespace

TEST (MediaOps, TheBounceBodyRendersStemsThenTheMixAndStopsAtTheFirstFailure)
{
    const juce::File folder ("/music/out");
    ui::detail::BounceDialogResult answer;
    answer.format = "WAV";
    answer.outputFile = folder.getChildFile ("mix.wav");
    answer.stems = true;
    const auto stems = ui::detail::planBounceStems (answer.outputFile, "WAV", { { {}, "Drums" }, { {}, "Bass" } });

    {
        SCOPED_TRACE ("stems and mix");
        FakeBounce fake;
        EXPECT_TRUE (ui::detail::runBounce (answer, stems, fake.calls()));
        ASSERT_EQ (fake.rendered.size(), 3u);
        EXPECT_EQ (fake.rendered[0].getFileName(), "mix_Drums.wav");
        EXPECT_EQ (fake.rendered[1].getFileName(), "mix_Bass.wav");
        EXPECT_EQ (fake.rendered[2], answer.outputFile);
        // A busy bar first, then each render's fraction inside its third.
        const std::vector<double> expected { -1.0, 0.0, 1.0 / 6.0, 1.0 / 3.0, 1.0 / 3.0, 0.5, 2.0 / 3.0, 2.0 / 3.0, 5.0 / 6.0, 1.0 };
        ASSERT_EQ (fake.progress.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (fake.progress[i], expected[i], 1.0e-12) << i;
        EXPECT_EQ (fake.statuses[0], "Preparing render...");
        EXPECT_EQ (fake.statuses[2], "Bouncing... 16%");
        EXPECT_EQ (fake.statuses[fake.statuses.size() - 1], "Bouncing... 100%");
    }
    {
        SCOPED_TRACE ("the second of three fails");
        FakeBounce fake;
        fake.failAt = 1;
        EXPECT_FALSE (ui::detail::runBounce (answer, stems, fake.calls()));
        EXPECT_EQ (fake.rendered.size(), 2u); // no mix after a failed stem
    }
    {
        SCOPED_TRACE ("a stop request after the first stem");
        FakeBounce fake;
        fake.stopAfter = 1;
        EXPECT_FALSE (ui::detail::runBounce (answer, stems, fake.calls()));
        ASSERT_EQ (fake.rendered.size(), 2u); // the loop ends; the mix is tried with the cancel flag up and fails
        EXPECT_EQ (fake.rendered[1], answer.outputFile);
    }
    {
        SCOPED_TRACE ("mix only");
        FakeBounce fake;
        auto mixOnly = answer;
        mixOnly.stems = false;
        EXPECT_TRUE (ui::detail::runBounce (mixOnly, stems, fake.calls()));
        ASSERT_EQ (fake.rendered.size(), 1u);
        EXPECT_EQ (fake.rendered[0], answer.outputFile);
    }
}

// The bar's own number and the status line came from different timers: at the end the bar
// read 100% while the line still read 95%. The line's number is the one shown.
TEST (MediaOps, TheBounceWindowShowsOnePercentage)
{
    struct TextOfTheBar : juce::LookAndFeel_V4
    {
        void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int, int, double, const juce::String& text) override { drawn = text; }
        juce::String drawn { "<not drawn>" };
    } lookAndFeel;

    double progress = 1.0;
    juce::AlertWindow window ("Bouncing...", {}, juce::MessageBoxIconType::NoIcon);
    window.addProgressBarComponent (progress);
    juce::ProgressBar* bar = nullptr;
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::ProgressBar*> (child))
            bar = b;
    ASSERT_NE (bar, nullptr);
    bar->setLookAndFeel (&lookAndFeel);
    bar->setSize (200, 20);

    const auto drawnText = [&]
    {
        juce::Image image (juce::Image::ARGB, 200, 20, true);
        juce::Graphics g (image);
        bar->paintEntireComponent (g, true);
        return lookAndFeel.drawn;
    };
    EXPECT_EQ (drawnText(), "100%") << "the bar's own number, as the library draws it";
    ui::detail::BounceRunner::showPercentageOnlyInStatus (window);
    EXPECT_EQ (drawnText(), "");
    bar->setLookAndFeel (nullptr);

    // The mix after two stems ends at 100% however its thirds add up.
    ui::detail::BounceDialogResult answer;
    answer.format = "WAV";
    answer.outputFile = juce::File ("/music/out/mix.wav");
    answer.stems = true;
    const auto stems = ui::detail::planBounceStems (answer.outputFile, "WAV",
                                                    { { {}, "A" }, { {}, "B" }, { {}, "C" }, { {}, "D" }, { {}, "E" }, { {}, "F" } });
    FakeBounce fake;
    EXPECT_TRUE (ui::detail::runBounce (answer, stems, fake.calls()));
    EXPECT_EQ (fake.statuses[fake.statuses.size() - 1], "Bouncing... 100%");
}

TEST (MediaOps, StemsRenderedInOnePassShareTheBarAndFallBackOneByOneWhenTheyCannot)
{
    ui::detail::BounceDialogResult answer;
    answer.format = "WAV";
    answer.outputFile = juce::File ("/music/out/mix.wav");
    answer.stems = true;
    const auto stems = ui::detail::planBounceStems (answer.outputFile, "WAV", { { {}, "Drums" }, { {}, "Bass" } });

    const struct
    {
        const char* label;
        int written; // what the pass reports
        bool ok;
        std::vector<juce::String> singleRenders; // file names rendered one by one after it
    } cases[] = {
        { "all stems in the pass, then the mix", 2, true, { "mix.wav" } },
        { "the second stem fails: no mix", 1, false, {} },
        { "nothing written", 0, false, {} },
        { "the pass steps aside: one by one, then the mix", -1, true, { "mix_Drums.wav", "mix_Bass.wav", "mix.wav" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        FakeBounce fake;
        auto calls = fake.calls();
        std::vector<juce::File> passed;
        calls.renderStems = [&] (const std::vector<ui::detail::BounceStem>& all, std::function<void (double)> report, std::atomic<bool>*)
        {
            for (const auto& stem : all)
                passed.push_back (stem.file);
            report (0.5);
            report (1.0);
            return c.written;
        };
        EXPECT_EQ (ui::detail::runBounce (answer, stems, calls), c.ok);
        ASSERT_EQ (passed.size(), 2u);
        EXPECT_EQ (passed[0].getFileName(), "mix_Drums.wav");
        EXPECT_EQ (passed[1].getFileName(), "mix_Bass.wav");
        ASSERT_EQ (fake.rendered.size(), c.singleRenders.size());
        for (size_t i = 0; i < c.singleRenders.size(); ++i)
            EXPECT_EQ (fake.rendered[i].getFileName(), c.singleRenders[i]);
        if (c.written == 2)
        {
            // The pass fills the stems' two thirds, the mix the last third.
            const std::vector<double> expected { -1.0, 1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 5.0 / 6.0, 1.0 };
            ASSERT_EQ (fake.progress.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR (fake.progress[i], expected[i], 1.0e-12) << i;
        }
    }
}

TEST (MediaOps, MidiExportOptionsAndTargets)
{
    const struct
    {
        const char* label;
        int source;
        juce::String index;
        int format;
        juce::String ppq, custom;
        int selection, trackIndex, expectedPpq;
        bool multiTrack;
    } cases[] = {
        { "defaults", 0, "1", 0, "96", "960", 0, 0, 96, true },
        { "index 3 of 5", 1, "3", 0, "480", "960", 1, 2, 480, true },
        { "index 0", 1, "0", 1, "960", "960", 1, 0, 960, false },
        { "index empty", 1, "", 0, "120", "960", 1, 0, 120, true },
        { "index -3", 1, "-3", 0, "240", "960", 1, 0, 240, true },
        { "index x", 1, "x", 0, "96", "960", 1, 0, 96, true },
        { "custom 12", 0, "1", 0, "Custom", "12", 0, 0, 24, true },
        { "custom 480", 0, "1", 0, "Custom", "480", 0, 0, 480, true },
        { "custom abc", 0, "1", 0, "Custom", "abc", 0, 0, 24, true },
        { "custom -3", 0, "1", 0, "Custom", "-3", 0, 0, 24, true },
        { "custom 25", 0, "1", 0, "Custom", "25", 0, 0, 25, true },
        { "custom 99999 (the writer limits it)", 0, "1", 0, "Custom", "99999", 0, 0, 99999, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ui::detail::MidiExportControls controls;
        controls.sourceIndex = c.source;
        controls.trackIndex = c.index;
        controls.formatIndex = c.format;
        controls.ppq = c.ppq;
        controls.customPpq = c.custom;
        controls.includes[1] = false;
        const auto o = ui::detail::readMidiExportOptions (controls);
        EXPECT_EQ (o.trackSelection, c.selection);
        EXPECT_EQ (o.trackIndex, c.trackIndex);
        EXPECT_EQ (o.multiTrack, c.multiTrack);
        EXPECT_EQ (o.ppq, c.expectedPpq);
        EXPECT_TRUE (o.includeNotes);
        EXPECT_FALSE (o.includeControllers);
        EXPECT_FALSE (o.limitToRange);
    }

    const juce::File folder ("/music");
    const struct
    {
        const char *chosen, *written;
    } targets[] = { { "song", "song.mid" },         { "song.txt", "song.txt.mid" }, { "song.MID", "song.MID" }, { "song.mid", "song.mid" },
                    { "a.b.txt", "a.b.txt.mid" },   { "song.midi", "song.mid" },    { "Mix 1.5", "Mix 1.5.mid" } };
    for (const auto& t : targets)
        EXPECT_EQ (ui::detail::midiExportTarget (folder.getChildFile (t.chosen)), folder.getChildFile (t.written)) << t.chosen;
}

TEST (MediaOps, StemFormatsAndWrittenFiles)
{
    const juce::File folder ("/music");
    const struct
    {
        const char *chosen, *format, *written;
    } cases[] = { { "mix.flac", "FLAC", "mix.flac" }, { "mix.aif", "AIFF", "mix.aiff" },     { "mix.AIFF", "AIFF", "mix.AIFF" },
                  { "mix.wav", "WAV", "mix.wav" },    { "mix", "WAV", "mix.wav" },           { "mix.mp3", "WAV", "mix.mp3.wav" },
                  { "Mix 1.5", "WAV", "Mix 1.5.wav" } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ui::detail::stemFormatFromExtension (folder.getChildFile (c.chosen)), c.format) << c.chosen;
        EXPECT_EQ (ui::detail::stemWrittenFile (folder.getChildFile (c.chosen)), folder.getChildFile (c.written)) << c.chosen;
    }
}

TEST (MediaOps, TheSpanOfATracksClips)
{
    model::Track track ("t", model::TrackType::midi);
    EXPECT_FALSE (ui::detail::spanOfClips (track).has_value());
    track.addClip (std::make_unique<model::Clip> ("zero", model::ClipType::midi, model::TimeRange { 4.0, 0, 4.0, 0 }));
    EXPECT_FALSE (ui::detail::spanOfClips (track).has_value()) << "one zero-length clip";
    track.addClip (std::make_unique<model::Clip> ("zero 2", model::ClipType::midi, model::TimeRange { 10.0, 0, 10.0, 0 }));
    const auto span = ui::detail::spanOfClips (track);
    ASSERT_TRUE (span.has_value()) << "zero-length clips still span the distance between them";
    EXPECT_DOUBLE_EQ (span->startBeat, 4.0);
    EXPECT_DOUBLE_EQ (span->endBeat, 10.0);
}

//==============================================================================
namespace
{
    juce::var mapping (const juce::String& id, const juce::String& preset, juce::var roles, juce::var weight = {})
    {
        auto* o = new juce::DynamicObject();
        if (id.isNotEmpty())
            o->setProperty ("id", id);
        o->setProperty ("plugin_name", "P-" + id);
        o->setProperty ("preset_name", preset);
        o->setProperty ("roles", roles);
        if (! weight.isVoid())
            o->setProperty ("weight", weight);
        return juce::var (o);
    }

    juce::var list (std::initializer_list<const char*> items)
    {
        juce::Array<juce::var> a;
        for (auto* i : items)
            a.add (i);
        return a;
    }
} // namespace

TEST (MediaOps, PresetMappingsFromTheForm)
{
    ui::detail::PresetPoolFormState form;
    form.pluginName = "  Surge ";
    form.roles = "Lead, PAD ,, Bass";
    form.weight = "  2.5x";
    auto m = ui::detail::buildPresetMapping (form);
    EXPECT_FALSE (m.hasProperty ("id"));
    EXPECT_EQ (m["plugin_name"].toString(), "Surge");
    EXPECT_EQ (m["plugin_format"].toString(), "VST3");
    EXPECT_DOUBLE_EQ ((double) m["weight"], 2.5);
    ASSERT_TRUE (m["roles"].isArray());
    EXPECT_EQ (juce::JSON::toString (m["roles"], true), juce::String ("[\"lead\", \"pad\", \"bass\"]"));
    EXPECT_EQ (m["genres"].size(), 0);

    form.mappingId = " m1 ";
    form.weight = "none";
    m = ui::detail::buildPresetMapping (form);
    EXPECT_EQ (m["id"].toString(), "m1");
    EXPECT_DOUBLE_EQ ((double) m["weight"], 0.0);

    // Loading back: lists joined, a missing weight reads "1", a mistyped list reads empty.
    auto* loaded = new juce::DynamicObject();
    loaded->setProperty ("id", "x");
    loaded->setProperty ("roles", "lead");
    loaded->setProperty ("genres", list ({ "house", "techno" }));
    ui::detail::PresetPoolFormState into;
    ui::detail::loadPresetMappingIntoForm (juce::var (loaded), into);
    EXPECT_EQ (into.mappingId, "x");
    EXPECT_EQ (into.weight, "1");
    EXPECT_EQ (into.roles, "");
    EXPECT_EQ (into.genres, "house, techno");

    juce::Array<juce::var> both { mapping ("a", "one", list ({ "lead" })), mapping ("A", "two", list ({})) };
    EXPECT_EQ (ui::detail::findPresetMapping (both, "A")["preset_name"].toString(), "two"); // case counts
    EXPECT_TRUE (ui::detail::findPresetMapping (both, "b").isVoid());
    EXPECT_EQ (ui::detail::presetMappingsText ("global", both),
               "Mappings (global):\n- id=a plugin=P-a preset=one roles=lead\n- id=A plugin=P-A preset=two roles=\n");
    EXPECT_EQ (ui::detail::presetMappingsText ("project", {}), "Mappings (project):\n- none");
}

TEST (MediaOps, PresetScoringAndTheEffectiveList)
{
    ui::detail::PresetPoolFormState query;
    query.roles = "lead";
    query.presetName = "bright";

    const struct
    {
        const char* label;
        juce::var mapping;
        int score;
    } cases[] = {
        { "roles lead and pad, Bright Lead, weight 2.7", mapping ("m1", "Bright Lead", list ({ "lead", "pad" }), 2.7), 97 },
        { "bright, no roles, no weight", mapping ("m2", "bright", {}), 81 },
        { "no preset name is contained in any", mapping ("m3", "", list ({ "LEAD " })), 50 + 45 + 1 },
        { "weight -3.9 truncates to -3", mapping ("m4", "dark", list ({}), -3.9), -3 },
        { "weight x reads 0", mapping ("m5", "dark", list ({}), "x"), 0 },
        { "roles as text count nothing", mapping ("m6", "dark", "lead"), 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::detail::scorePresetMapping (c.mapping, query), c.score) << c.label;

    juce::Array<juce::var> ranked { cases[1].mapping, cases[0].mapping, juce::var ("not an object") };
    int score = 0;
    EXPECT_EQ (ui::detail::bestPresetMapping (ranked, query, &score), 1);
    EXPECT_EQ (score, 97);
    juce::Array<juce::var> ties { mapping ("t1", "dark", list ({})), mapping ("t2", "dark", list ({})) };
    EXPECT_EQ (ui::detail::bestPresetMapping (ties, query), 0) << "the earlier wins a tie";
    EXPECT_EQ (ui::detail::bestPresetMapping ({ cases[3].mapping }, query, &score), 0) << "a negative score still matches";
    EXPECT_EQ (ui::detail::bestPresetMapping ({ juce::var (3) }, query), -1);

    // Project mappings override global ones of the same id; one without an id is added.
    juce::Array<juce::var> global { mapping ("g1", "one", {}), mapping ("g2", "two", {}) };
    juce::Array<juce::var> project { mapping ("g2", "override", {}), mapping ("", "extra", {}) };
    const auto effective = ui::detail::effectivePresetMappings (global, project);
    ASSERT_EQ (effective.size(), 3);
    EXPECT_EQ (effective[0]["preset_name"].toString(), "one");
    EXPECT_EQ (effective[1]["preset_name"].toString(), "override");
    EXPECT_EQ (effective[2]["preset_name"].toString(), "extra");
}
} // namespace kavrodaw::test
