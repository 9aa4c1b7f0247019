#include "StemViewsTestSupport.h"
#include "support/MessagePump.h"
#include "ui/stems/StemResultView.h"

namespace kavrodaw::ui
{
namespace
{
    using kavrodaw::test::pumpUntil;
    using stems::StemType;

    /** A thumbnail cache and a folder of small stem files. */
    struct RowFixture : ::testing::Test
    {
        test::DarkTheme theme;
        juce::AudioThumbnailCache cache { 8 };
        juce::TemporaryFile folderName;
        juce::File folder;

        void SetUp() override
        {
            folder = folderName.getFile();
            ASSERT_TRUE (folder.createDirectory());
        }
        void TearDown() override { folder.deleteRecursively(); }

        juce::File stem (const juce::String& name, int samples = 4410)
        {
            auto f = folder.getChildFile (name + ".wav");
            EXPECT_TRUE (test::writeWav (f, test::sine (2, samples, 44100.0), 44100.0));
            return f;
        }
    };

    /** Owns a row and is the drag container a row looks for. */
    struct DragHost : juce::Component, juce::DragAndDropContainer
    {
    };

    //==============================================================================
    TEST_F (RowFixture, RowsShowTheirKindInItsColourAndUnknownInTheAccent)
    {
        const auto& t = getTheme();
        const std::tuple<int, const char*, juce::Colour> kinds[] = {
            { 0, "Vocals", t.stemVocals }, { 1, "Drums", t.stemDrums }, { 2, "Bass", t.stemBass }, { 3, "Other", t.stemOther },
            { 4, "Guitar", t.stemGuitar }, { 5, "Piano", t.stemPiano }, { 6, "Unknown", t.accent }, { -1, "Unknown", t.accent },
        };
        for (const auto& [type, label, colour] : kinds)
        {
            StemTrackRow row ((StemType) type, cache);
            EXPECT_EQ (row.getLabelText(), label) << type;
            EXPECT_EQ (row.getStemColor(), colour) << type;
            EXPECT_EQ (row.getWaveform().getStemColor(), colour) << type;
        }
        EXPECT_EQ (juce::Colour (0xff5b7fff), t.accent) << "the dark theme's accent";
    }

    TEST_F (RowFixture, ResultRowsStackToTheHeightAndHoldAtFortyEight)
    {
        StemResultView view (cache);
        view.setBounds (0, 0, 600, 300);
        view.setStemResults ({});
        EXPECT_EQ (view.getNumRows(), 0);
        EXPECT_TRUE (view.getABButton().isVisible());
        EXPECT_EQ (view.getABButton().getBounds(), juce::Rectangle<int> (552, 2, 46, 24));

        std::vector<stems::StemFile> four;
        for (auto type : { StemType::Vocals, StemType::Drums, StemType::Bass, StemType::Other })
            four.push_back ({ type, stem (stems::stemTypeWord (type)) });
        view.setStemResults (four);
        ASSERT_EQ (view.getNumRows(), 4);
        // The lanes below the header: (300 - 28 - 2 - 9) / 4 = 65 each, stacked with gaps of 3.
        EXPECT_EQ (view.getLanesView().getBounds(), juce::Rectangle<int> (0, 30, 600, 270));
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (view.getRow (i)->getBounds(), juce::Rectangle<int> (0, i * 68, 600, 65)) << i;
            EXPECT_EQ (view.getRow (i)->getStemType(), four[(size_t) i].type);
        }

        // More lanes than fit at 48: every one whole, and the lanes scroll to reach them.
        std::vector<stems::StemFile> ten (10, four[0]);
        view.setStemResults (ten);
        ASSERT_EQ (view.getNumRows(), 10);
        const int laneWidth = 600 - view.getLanesView().getScrollBarThickness();
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (view.getRow (i)->getBounds(), juce::Rectangle<int> (0, i * 51, laneWidth, 48)) << i;
        EXPECT_TRUE (view.getLanesView().canScrollVertically());
        view.getLanesView().setViewPosition (0, 10 * 51);
        EXPECT_TRUE (view.getLanesView().getViewArea().contains (view.getRow (9)->getBounds()));

        // The row's own layout at 65: tick 20 x 20 centred, S and M squares of 28, the waveform between.
        view.setStemResults (four);
        auto& row = *view.getRow (0);
        EXPECT_EQ (row.getSelectToggle().getBounds(), juce::Rectangle<int> (3, 22, 20, 21));
        EXPECT_EQ (row.getSoloButton().getBounds(), juce::Rectangle<int> (442, 18, 28, 28));
        EXPECT_EQ (row.getMuteButton().getBounds(), juce::Rectangle<int> (472, 18, 28, 28));
        EXPECT_EQ (row.getVolumeSlider().getBounds(), juce::Rectangle<int> (504, 22, 78, 21));
        EXPECT_EQ (row.getWaveform().getBounds(), juce::Rectangle<int> (102, 3, 336, 59));
    }

    TEST_F (RowFixture, PlaceholdersAreFourFixedKindsAndResultsReplaceThem)
    {
        StemResultView view (cache);
        view.setBounds (0, 0, 600, 300);
        auto source = test::sine (1, 44100, 44100.0);
        view.setPlaceholder (source, 44100.0);
        ASSERT_EQ (view.getNumRows(), 4);
        const StemType order[] = { StemType::Drums, StemType::Bass, StemType::Other, StemType::Vocals };
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (view.getRow (i)->getStemType(), order[i]);
            EXPECT_TRUE (view.getRow (i)->getWaveform().isPlaceholderActive());
            EXPECT_EQ (view.getRow (i)->getStemFile(), juce::File());
        }
        EXPECT_TRUE (view.getSelectedStems().empty()) << "placeholder rows have no files";

        view.setStemResults ({ { StemType::Piano, stem ("piano") } });
        ASSERT_EQ (view.getNumRows(), 1);
        EXPECT_EQ (view.getRow (0)->getStemType(), StemType::Piano);
        view.clearResults();
        EXPECT_EQ (view.getNumRows(), 0);
    }

    TEST_F (RowFixture, SoloMuteAndSeekPassThroughByKind)
    {
        StemResultView view (cache);
        view.setBounds (0, 0, 600, 300);
        std::vector<std::pair<StemType, bool>> solos, mutes;
        std::vector<double> seeks;
        view.onSoloChanged = [&solos] (StemType t, bool on) { solos.emplace_back (t, on); };
        view.onMuteChanged = [&mutes] (StemType t, bool on) { mutes.emplace_back (t, on); };
        view.onSeek = [&seeks] (double f) { seeks.push_back (f); };
        view.setStemResults ({ { StemType::Vocals, stem ("vocals") }, { StemType::Drums, stem ("drums") } });

        auto& drums = *view.getRow (1);
        test::click (drums.getSoloButton());
        test::click (drums.getSoloButton());
        test::click (drums.getMuteButton());
        EXPECT_EQ (solos, (std::vector<std::pair<StemType, bool>> { { StemType::Drums, true }, { StemType::Drums, false } }));
        EXPECT_EQ (mutes, (std::vector<std::pair<StemType, bool>> { { StemType::Drums, true } }));
        EXPECT_TRUE (drums.isMuted());
        EXPECT_FALSE (drums.isSoloed());

        auto& wave = drums.getWaveform();
        wave.mouseDown (test::mouseAt (wave, { wave.getWidth() * 0.25f, 5.0f }));
        ASSERT_EQ (seeks.size(), 1u);
        EXPECT_DOUBLE_EQ (seeks[0], 0.25);

        // A new result starts every row afresh; the A/B state survives.
        test::click (view.getABButton());
        EXPECT_FALSE (view.getABState());
        view.setStemResults ({ { StemType::Drums, stem ("drums") } });
        EXPECT_FALSE (view.getRow (0)->isMuted());
        EXPECT_FALSE (view.getABState());
    }

    TEST_F (RowFixture, SelectedStemsSkipUntickedRowsAndVanishedFiles)
    {
        StemResultView view (cache);
        view.setBounds (0, 0, 600, 300);
        const auto vocals = stem ("vocals"), drums = stem ("drums"), bass = stem ("bass");
        view.setStemResults ({ { StemType::Vocals, vocals }, { StemType::Drums, drums }, { StemType::Bass, bass } });
        test::click (view.getRow (0)->getSelectToggle());
        EXPECT_FALSE (view.getRow (0)->isSelected());
        ASSERT_TRUE (drums.deleteFile());
        const auto selected = view.getSelectedStems();
        ASSERT_EQ (selected.size(), 1u);
        EXPECT_EQ (selected[0].type, StemType::Bass);
        EXPECT_EQ (selected[0].file, bass);
    }

    TEST_F (RowFixture, ADragStartsAtSixPixelsWithTheFileAndKind)
    {
        DragHost host;
        host.setBounds (0, 0, 600, 65);
        const auto file = stem ("drums");
        struct Case
        {
            bool withFile;
            float distance;
            bool starts;
        };
        const Case cases[] = { { true, 5.0f, false }, { true, 6.0f, true }, { false, 40.0f, false } };
        for (const auto& c : cases)
        {
            StemTrackRow row ((StemType) 6, cache);
            host.addAndMakeVisible (row);
            row.setBounds (host.getLocalBounds());
            if (c.withFile)
                row.setStemFile (file);
            juce::var dragged;
            row.onDragStart = [&dragged] (const juce::var& d) { dragged = d; };
            row.mouseDrag (test::mouseAt (row, { 40.0f + c.distance, 30.0f }, { 40.0f, 30.0f }));
            EXPECT_EQ (! dragged.isVoid(), c.starts) << c.distance;
            if (c.starts)
            {
                EXPECT_EQ (dragged["stemFile"].toString(), file.getFullPathName());
                EXPECT_EQ ((int) dragged["stemType"], 6);
                auto* object = dragged.getDynamicObject();
                ASSERT_NE (object, nullptr);
                EXPECT_EQ (object->getProperties().getName (0).toString(), "stemFile");
                EXPECT_EQ (object->getProperties().getName (1).toString(), "stemType");
            }
            host.removeChildComponent (&row);
        }

        // Without a drag container nothing starts.
        StemTrackRow lonely (StemType::Drums, cache);
        lonely.setBounds (0, 0, 600, 65);
        lonely.setStemFile (file);
        bool started = false;
        lonely.onDragStart = [&started] (const juce::var&) { started = true; };
        lonely.mouseDrag (test::mouseAt (lonely, { 80.0f, 30.0f }, { 40.0f, 30.0f }));
        EXPECT_FALSE (started);
    }

    //==============================================================================
    TEST_F (RowFixture, WaveformPlayheadMovesPastTheThresholdAndDrawsOnlyInside)
    {
        StemWaveformView view (cache);
        view.setBounds (0, 0, 200, 40);

        // No source: only the background, whatever the playhead says.
        view.setPlayheadPosition (0.5f);
        const auto bare = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        auto brightest = [] (const juce::Image& image, int x)
        {
            float b = 0.0f;
            for (int y = 0; y < image.getHeight(); ++y)
                b = juce::jmax (b, image.getPixelAt (x, y).getBrightness());
            return b;
        };
        EXPECT_LT (brightest (bare, 100), 0.5f);

        auto audio = test::sine (1, 44100, 44100.0);
        view.setPlaceholderSource (audio, 44100.0);
        EXPECT_DOUBLE_EQ (view.getTotalLengthSeconds(), 1.0);
        EXPECT_FLOAT_EQ (audio.getSample (0, 11), 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * 11 / 44100.0))
            << "the caller's buffer is not scaled";
        EXPECT_NEAR (view.getPlaceholderThumbnail().getApproximatePeak(), 0.2f, 0.01f) << "the placeholder at 40 %";

        struct Step
        {
            float position;
            float stored;
        };
        const Step steps[] = { { 0.5005f, 0.5f }, { 0.502f, 0.502f }, { -1.0f, -1.0f }, { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 1.5f, 1.5f } };
        for (const auto& s : steps)
        {
            view.setPlayheadPosition (s.position);
            EXPECT_EQ (view.getPlayheadPosition(), s.stored) << s.position;
            const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
            const bool drawn = s.stored >= 0.0f && s.stored <= 1.0f;
            const int x = 2 + (int) (196.0f * juce::jlimit (0.0f, 1.0f, s.stored));
            EXPECT_EQ (brightest (image, x) > 0.7f, drawn) << s.position;
        }
    }

    /** A window of its own that paints into an image: it gathers what its components ask to
        repaint and paints exactly that, clipped, when asked to. Nothing outside (another window
        on the display, a slow X server) can add a paint of its own. */
    struct RecordingPeer : juce::ComponentPeer
    {
        RecordingPeer (juce::Component& owner, int styleFlags) : juce::ComponentPeer (owner, styleFlags) {}

        juce::RectangleList<int> pending;

        void repaint (const juce::Rectangle<int>& area) override { pending.add (area.getIntersection (bounds.withZeroOrigin())); }
        void performAnyPendingRepaintsNow() override
        {
            if (pending.isEmpty())
                return;
            juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
            juce::LowLevelGraphicsSoftwareRenderer context (image);
            context.clipToRectangleList (pending);
            pending.clear();
            handlePaint (context);
        }

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
        void setMinimised (bool) override {}
        bool isMinimised() const override { return false; }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return false; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        bool isFocused() const override { return false; }
        void grabFocus() override {}
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

        juce::Rectangle<int> bounds;
    };

    TEST_F (RowFixture, APlayheadOrHoverMoveRepaintsOnlyTheColumnsTheLineLeftAndEntered)
    {
        // A window whose paints record which of some columns they were asked to draw.
        struct Window : juce::Component
        {
            std::vector<int> probes;
            std::vector<std::vector<bool>> painted;
            void paint (juce::Graphics& g) override
            {
                std::vector<bool> hit;
                for (int x : probes)
                    hit.push_back (g.clipRegionIntersects ({ x, 0, 1, getHeight() }));
                painted.push_back (hit);
            }
            juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new RecordingPeer (*this, styleFlags); }
        };
        Window window;
        window.setOpaque (true);
        window.probes = { 0, 100, 102, 150, 199, 201, 300, 399 };
        StemWaveformView view (cache);
        window.setBounds (0, 0, 400, 60);
        view.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (view);
        auto audio = test::sine (1, 44100, 44100.0);
        view.setPlaceholderSource (audio, 44100.0);
        view.setPlayheadPosition (0.25f); // x = 2 + 396 * 0.25 = 101

        window.addToDesktop (0);
        window.setVisible (true);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        ASSERT_NE (dynamic_cast<RecordingPeer*> (peer), nullptr);
        peer->performAnyPendingRepaintsNow();
        ASSERT_FALSE (window.painted.empty()) << "a window shown paints whole";
        EXPECT_EQ (window.painted.back(), std::vector<bool> (window.probes.size(), true));

        // Every column the paint after a change drew (none: no paint at all).
        using Probes = std::vector<bool>;
        const auto repaintedBy = [&] (auto&& before, auto&& change)
        {
            before();
            peer->performAnyPendingRepaintsNow();
            window.painted.clear();
            change();
            peer->performAnyPendingRepaintsNow();
            return window.painted.empty() ? Probes() : window.painted.back();
        };
        const auto playheadAt = [&] (float position) { return [&view, position] { view.setPlayheadPosition (position); }; };
        const auto hoverIn = [&] { view.mouseMove (test::mouseAt (view, { 300.0f, 10.0f })); };
        const auto hoverOut = [&] { view.mouseExit (test::mouseAt (view, { 300.0f, 10.0f })); };
        //                                                                   0      100    102    150    199    201    300    399
        EXPECT_EQ (repaintedBy (playheadAt (0.25f), playheadAt (0.5f)), (Probes { false, true, true, false, true, true, false, false }))
            << "the old column at 101 and the new one at 200";
        EXPECT_EQ (repaintedBy (playheadAt (0.5f), playheadAt (0.5004f)), Probes()) << "under the threshold nothing repaints";
        EXPECT_EQ (repaintedBy (playheadAt (0.5f), playheadAt (-1.0f)), (Probes { false, false, false, false, true, true, false, false }));
        EXPECT_EQ (repaintedBy (hoverOut, hoverIn), (Probes { false, false, false, false, false, false, true, false }));
        EXPECT_EQ (repaintedBy (hoverIn, hoverOut), (Probes { false, false, false, false, false, false, true, false }));

        // What the columns show comes from the cached waveform: the same pixels as a whole redraw.
        view.setPlayheadPosition (0.75f);
        const auto whole = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        EXPECT_GT (whole.getPixelAt (299, 30).getBrightness(), 0.7f);
        window.removeFromDesktop();
    }

    TEST_F (RowFixture, TheCachedWaveformFollowsColourSizeAndTheme)
    {
        StemWaveformView view (cache);
        view.setBounds (0, 0, 200, 40);
        auto audio = test::sine (1, 44100, 44100.0); // each column spans whole cycles: the middle row is waveform everywhere
        view.setPlaceholderSource (audio, 44100.0);
        const auto at = [&view] (int x, int y) { return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f).getPixelAt (x, y); };

        view.setStemColor (juce::Colours::red);
        const auto red = at (50, 20);
        view.setStemColor (juce::Colours::blue);
        const auto blue = at (50, 20);
        EXPECT_GT (red.getRed(), red.getBlue());
        EXPECT_GT (blue.getBlue(), blue.getRed()) << "a new colour draws the waveform again";

        view.setBounds (0, 0, 400, 40);
        EXPECT_GT (at (390, 20).getBlue(), at (390, 20).getRed()) << "a wider view draws the waveform out to its new width";

        const auto darkBackground = at (1, 20);
        setTheme (Theme::createLightTheme (1.0f));
        EXPECT_NE (at (1, 20), darkBackground) << "a theme change shows without any call on the view";
    }

    TEST_F (RowFixture, WaveformSeeksClampAndNeedACallback)
    {
        StemWaveformView view (cache);
        view.setBounds (0, 0, 200, 40);
        view.mouseDown (test::mouseAt (view, { 50.0f, 10.0f })); // no callback: nothing
        std::vector<double> seeks;
        view.onSeek = [&seeks] (double f) { seeks.push_back (f); };
        for (float x : { -5.0f, 50.0f, 250.0f })
            view.mouseDown (test::mouseAt (view, { x, 10.0f }));
        view.mouseDrag (test::mouseAt (view, { 150.0f, 10.0f }, { 50.0f, 10.0f }));
        EXPECT_EQ (seeks, (std::vector<double> { 0.0, 0.25, 1.0, 0.75 }));
        EXPECT_EQ (view.getHoverX(), 150.0f) << "a drag moves the hover line, a click does not";
        view.mouseExit (test::mouseAt (view, { 150.0f, 10.0f }));
        EXPECT_EQ (view.getHoverX(), -1.0f);

        view.setBounds (0, 0, 0, 40);
        view.mouseDown (test::mouseAt (view, { 0.0f, 10.0f }));
        EXPECT_EQ (seeks.size(), 4u) << "a view without width seeks nowhere";
    }

    TEST_F (RowFixture, AStemFileIsRevealedInTwentyTicksAndClearKeepsTheLength)
    {
        StemWaveformView view (cache);
        view.setBounds (0, 0, 200, 40);
        auto audio = test::sine (1, 22050, 44100.0);
        view.setPlaceholderSource (audio, 44100.0);
        view.setStemSource (stem ("vocals", 88200));
        EXPECT_TRUE (view.isAnimating());
        EXPECT_FALSE (view.isStemLoaded());
        ASSERT_TRUE (pumpUntil ([&view] { return view.isStemLoaded(); })) << "the thumbnail loads in the background";
        EXPECT_DOUBLE_EQ (view.getTotalLengthSeconds(), 2.0);

        // The timer may have run a few ticks already; the rest of the 20 steps of 0.05 remain.
        const float start = view.getFadeProgress();
        int ticks = 0;
        while (view.getFadeProgress() < 1.0f && ticks < 40)
        {
            view.tick();
            ++ticks;
        }
        EXPECT_EQ (view.getFadeProgress(), 1.0f);
        EXPECT_EQ (ticks, juce::roundToInt ((1.0f - start) / 0.05f));
        view.tick();
        EXPECT_FALSE (view.isAnimating()) << "the timer stops once revealed";

        view.clearSource();
        EXPECT_FALSE (view.isStemLoaded());
        EXPECT_FALSE (view.isPlaceholderActive());
        EXPECT_EQ (view.getPlayheadPosition(), -1.0f);
        EXPECT_DOUBLE_EQ (view.getTotalLengthSeconds(), 2.0);
        view.setPlayheadPosition (0.5f);
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        EXPECT_GT (image.getPixelAt (100, 20).getBrightness(), 0.7f) << "the length stays, so the playhead still draws";
    }
} // namespace
} // namespace kavrodaw::ui
