#include "RemixTestSupport.h"
#include "ui/remix/SCBassView.h"
#include "ui/remix/SCChordView.h"

namespace kavrodaw::ui
{
namespace
{
    using namespace remixtest;
    using music::ChordQuality;

    remix::RevarevChord chord (int root, ChordQuality quality, double start, double length = 4.0)
    {
        return { root, quality, 0, 4, start, length };
    }

    model::MidiClipData bassLine (std::vector<std::tuple<int, double, double, float>> notes)
    {
        model::MidiClipData clip;
        for (const auto& [number, start, length, velocity] : notes)
        {
            model::MidiNote n;
            n.noteNumber = number;
            n.startBeat = start;
            n.lengthBeats = length;
            n.velocity = velocity;
            clip.notes.push_back (n);
        }
        return clip;
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    //==============================================================================
    TEST (SCChordView, HitTestsAcrossWidthsAndBars)
    {
        ThemeAt theme;
        SCChordView view;
        view.setSize (772, 200); // a 600-px timeline
        view.setNumBars (16);    // 9.375 px a beat
        view.setProgression ({ chord (0, ChordQuality::major, 0.0), chord (9, ChordQuality::minor, 4.0),
                               chord (7, ChordQuality::major, 8.0, 1.0) });

        struct Case { int x; int chordIndex; };
        const Case cases[] = {
            { 0, 0 }, { 37, 0 }, { 38, 1 }, { 74, 1 }, { 75, 2 }, { 84, 2 }, { 85, -1 }, { 599, -1 }, { 600, -1 }, { 700, -1 },
        };
        for (const auto& c : cases)
            EXPECT_EQ (view.chordAtX (c.x), c.chordIndex) << c.x;

        const auto tile = [&view] (int x, int y) { return view.exportHitTest (x, y); };
        EXPECT_EQ (tile (604, 4), 1);
        EXPECT_EQ (tile (767, 99), 1);
        EXPECT_EQ (tile (767, 100), 2);
        EXPECT_EQ (tile (700, 195), 2);
        EXPECT_EQ (tile (603, 50), 0);
        EXPECT_EQ (tile (768, 50), 0);
        EXPECT_EQ (tile (700, 196), 0);
        EXPECT_EQ (tile (700, 3), 0);

        EXPECT_EQ (view.timelineBounds().getWidth(), 600);
        view.setSize (173, 200);
        EXPECT_EQ (view.timelineBounds().getWidth(), 1);
        view.setSize (172, 200);
        EXPECT_EQ (view.timelineBounds().getWidth(), 0);
        EXPECT_EQ (view.chordAtX (0), -1) << "a view without a timeline has no chords to hit";
        EXPECT_EQ (view.exportHitTest (10, 10), 1);

        view.setNumBars (0);
        EXPECT_EQ (view.getNumBars(), 1);
        view.setNumBars (-3);
        EXPECT_EQ (view.getNumBars(), 1);
        view.setNumBars (2);
        EXPECT_EQ (view.getNumBars(), 2);
    }

    TEST (SCChordView, NumeralsComeFromTheScaleDegree)
    {
        ThemeAt theme;
        SCChordView view;
        view.setKey (0, music::NoteScale::major);
        EXPECT_EQ (view.numeralFor (chord (4, ChordQuality::minor, 0)), "iii");
        EXPECT_EQ (view.numeralFor (chord (4, ChordQuality::major, 0)), "iii") << "the degree's own numeral";
        EXPECT_EQ (view.numeralFor (chord (7, ChordQuality::dominant7, 0)), music::romanNumeral (5, ChordQuality::major));
        EXPECT_EQ (view.numeralFor (chord (1, ChordQuality::major, 0)), "") << "C sharp is off the C major scale";
        EXPECT_EQ (view.numeralFor (chord (-8, ChordQuality::minor, 0)), "iii") << "roots wrap to their pitch class";

        EXPECT_EQ (SCChordView::qualityColour (ChordQuality::major), getTheme().paletteColours[9]);
        EXPECT_EQ (SCChordView::qualityColour (ChordQuality::dominant7), getTheme().paletteColours[4]);
        EXPECT_EQ (SCChordView::qualityColour (static_cast<ChordQuality> (40)), getTheme().textMuted);
    }

    TEST (SCChordView, PressesSeekPickOrArmAnExportDrag)
    {
        ThemeAt theme;
        SCChordView view;
        view.setSize (772, 200);
        view.setProgression ({ chord (0, ChordQuality::major, 0.0), chord (5, ChordQuality::major, 4.0) });
        std::vector<double> seeks;
        std::vector<int> clicks, rightClicks;
        view.onSeek = [&seeks] (double f) { seeks.push_back (f); };
        view.onChordClicked = [&clicks] (int i, juce::Point<int>) { clicks.push_back (i); };
        view.onChordRightClicked = [&rightClicks] (int i) { rightClicks.push_back (i); };

        view.mouseDown (press (view, 300, 10));
        view.mouseDown (press (view, 20, 100));
        view.mouseDown (press (view, 200, 100, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
        view.mouseDown (press (view, 200, 100, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));
        view.mouseDown (press (view, 500, 100)); // past the last chord
        view.mouseDown (press (view, 601, 10));  // the strip's margin
        EXPECT_EQ (seeks, std::vector<double> { 0.5 });
        EXPECT_EQ (clicks, std::vector<int> { 0 });
        EXPECT_EQ (rightClicks, (std::vector<int> { 1, 1 }));

        // Hover follows the pointer and repaints only on a change.
        view.mouseMove (press (view, 200, 100));
        EXPECT_EQ (view.getHoveredChord(), 1);
        view.mouseMove (press (view, 700, 100));
        EXPECT_EQ (view.getHoveredChord(), -1);
        view.mouseMove (press (view, 20, 100));
        view.mouseExit (press (view, 20, 100));
        EXPECT_EQ (view.getHoveredChord(), -1);
    }

    /** Export tiles of both views: one drag per press, only for a file that exists. */
    template <typename View>
    void checkExportDrags()
    {
        ThemeAt theme;
        View view;
        view.setSize (772, 200);
        const auto folder = juce::File::createTempFile ("remix-export");
        folder.createDirectory();
        const auto wav = folder.getChildFile ("sc_drag.wav");
        const auto mid = folder.getChildFile ("sc_drag.mid");
        ASSERT_TRUE (wav.replaceWithText ("RIFF") && mid.replaceWithText ("MThd"));

        std::vector<juce::File> dragged;
        int asked = 0;
        view.startExternalFileDrag = [&dragged] (const juce::File& f, juce::Component&) { dragged.push_back (f); };
        view.getWavExportFile = [&asked, wav] { ++asked; return wav; };
        view.getMidiExportFile = [&asked, mid] { ++asked; return mid; };
        int seeks = 0;
        view.onSeek = [&seeks] (double) { ++seeks; };

        const auto dragFrom = [&view] (float x, float y, float dy)
        {
            view.mouseDrag (mouse (view, { x, y + dy }, { x, y }));
        };

        view.mouseDown (press (view, 700, 50));
        EXPECT_EQ (view.getArmedExportDrag(), 1);
        dragFrom (700, 50, 5.0f);
        EXPECT_EQ (view.getArmedExportDrag(), 1) << "a short drag leaves the tile armed";
        dragFrom (700, 50, 6.0f);
        dragFrom (700, 50, 30.0f);
        EXPECT_EQ (dragged, std::vector<juce::File> { wav });
        EXPECT_EQ (view.getArmedExportDrag(), 0);

        view.mouseDown (press (view, 700, 150));
        EXPECT_EQ (view.getArmedExportDrag(), 2);
        dragFrom (700, 150, -10.0f);
        EXPECT_EQ (dragged, (std::vector<juce::File> { wav, mid }));

        view.mouseDown (press (view, 700, 150));
        view.mouseUp (press (view, 700, 150));
        EXPECT_EQ (view.getArmedExportDrag(), 0);

        // Nothing to export: an empty file, a missing one, no provider.
        view.getMidiExportFile = [] { return juce::File(); };
        view.getWavExportFile = [folder] { return folder.getChildFile ("gone.wav"); };
        for (const auto y : { 50.0f, 150.0f })
        {
            view.mouseDown (press (view, 700, y));
            dragFrom (700, y, 20.0f);
        }
        view.getWavExportFile = nullptr;
        view.mouseDown (press (view, 700, 50));
        dragFrom (700, 50, 20.0f);
        EXPECT_EQ (dragged.size(), 2u);
        EXPECT_EQ (asked, 2) << "the first providers, once per drag";
        EXPECT_EQ (seeks, 0) << "presses on the tiles never seek";
        folder.deleteRecursively();
    }

    TEST (SCChordView, ExportTilesDragTheirFiles) { checkExportDrags<SCChordView>(); }
    TEST (SCBassView, ExportTilesDragTheirFiles) { checkExportDrags<SCBassView>(); }

    TEST (SCChordView, BlocksArePaintedInTheirQualityColourWithinTheTimeline)
    {
        ThemeAt theme;
        SCChordView view;
        view.setSize (772, 200);
        view.setProgression ({ chord (0, ChordQuality::major, 0.0), chord (9, ChordQuality::minor, 4.0),
                               chord (7, ChordQuality::major, 15.0, 4.0) }); // runs past the last bar
        const auto image = paintOf (view);
        const auto& t = getTheme();
        const auto base = t.insetBackground;
        EXPECT_TRUE (near (image.getPixelAt (60, 60), base.overlaidWith (t.paletteColours[9].withAlpha (0.25f))));
        EXPECT_TRUE (near (image.getPixelAt (210, 60), base.overlaidWith (t.paletteColours[1].withAlpha (0.25f))));
        EXPECT_FALSE (near (image.getPixelAt (60, 60), image.getPixelAt (210, 60)));
        // The chord past the end stops at the timeline: the strip's margin keeps its own colour.
        EXPECT_TRUE (near (image.getPixelAt (602, 100), base)) << image.getPixelAt (602, 100).toDisplayString (true);
    }

    TEST (SCChordView, OddSizesAndChordsPaintWithoutSpilling)
    {
        for (const auto scale : { 1.0f, 1.5f })
        {
            ThemeAt theme (scale);
            SCChordView view;
            view.setNumBars (16);
            view.setKey (0, music::NoteScale::major);
            // A quarter-note chord, an unknown quality, a chord of many tones, roots far outside an octave.
            view.setProgression ({ chord (0, ChordQuality::major, 0.0, 1.0), chord (2, static_cast<ChordQuality> (40), 1.0),
                                   chord (99, ChordQuality::minor9, 5.0, 8.0), chord (-13, ChordQuality::augmented7, 13.0, 4.0) });
            view.setWaveformPeaks ({ -1.0f, 0.5f, 2.0f, std::nanf ("") });
            view.setPlayheadPosition (1.5f);
            for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (50, 40), juce::Point<int> (173, 200),
                                      juce::Point<int> (1440, 200), juce::Point<int> (772, 20) })
            {
                view.setSize (size.x, size.y);
                const auto image = paintOf (view);
                EXPECT_EQ (image.getWidth(), juce::jmax (1, size.x));
            }
        }
    }

    //==============================================================================
    TEST (SCBassView, NotesArePlacedByPitch)
    {
        ThemeAt theme;
        SCBassView view;
        view.setSize (772, 128); // note area 108 high: usable 100
        view.setBassNotes (bassLine ({ { 40, 0.0, 4.0, 0.0f } }));
        const auto image = paintOf (view);
        const auto& t = getTheme();
        // One note: rows = 2, so its bar starts at the usable height's middle (20 + 4 + 50) and is 8 px high.
        const auto noteColour = t.insetBackground.overlaidWith (t.stemBass.withAlpha (0.7f));
        EXPECT_TRUE (near (image.getPixelAt (60, 76), noteColour)) << image.getPixelAt (60, 76).toDisplayString (true);
        EXPECT_TRUE (near (image.getPixelAt (60, 81), noteColour));
        EXPECT_FALSE (near (image.getPixelAt (60, 72), noteColour));
        EXPECT_FALSE (near (image.getPixelAt (60, 84), noteColour));

        // Forty semitones in the same area: rows of the minimum 3 px, every bar inside the note area.
        std::vector<std::tuple<int, double, double, float>> wide;
        for (int i = 0; i <= 40; ++i)
            wide.emplace_back (30 + i, i * 0.25, 0.25, 1.0f);
        view.setBassNotes (bassLine (wide));
        paintOf (view);
        view.setSize (50, 30);
        paintOf (view);
    }

    TEST (SCBassView, PressesOutsideTheCardSeek)
    {
        ThemeAt theme;
        SCBassView view;
        view.setSize (772, 128);
        view.setNumBars (4);
        view.setBassNotes (bassLine ({ { 36, 8.0, 2.0, 1.0f } }));
        std::vector<double> seeks;
        view.onSeek = [&seeks] (double f) { seeks.push_back (f); };
        view.mouseDown (press (view, 300, 90));  // on the note at beat 8 of 16
        view.mouseDown (press (view, 150, 10));  // in the ruler
        view.mouseDown (press (view, 601, 10));  // the strip's margin: the end
        view.mouseDown (press (view, 700, 2));   // above the card
        view.mouseDown (press (view, 700, 60));  // on a tile: no seek
        EXPECT_EQ (seeks, (std::vector<double> { 0.5, 0.25, 1.0, 1.0 }));

        seeks.clear();
        view.setSize (150, 128); // no timeline: seeks divide by 1
        view.mouseDown (press (view, 0, 2));
        view.mouseDown (press (view, 2, 2));
        EXPECT_EQ (seeks, (std::vector<double> { 0.0, 1.0 }));
    }

    //==============================================================================
    TEST (SCChordPickerContent, RowsFlagsAndAClickThatClosesTheBox)
    {
        ThemeAt theme;
        std::vector<int> picks;
        auto content = std::make_unique<SCChordPickerContent> (std::vector<juce::String> { "C", "Am", "F#dim" }, std::vector<bool> { false },
                                                               [&picks] (int row) { picks.push_back (row); });
        EXPECT_EQ (content->getNumRows(), 3);
        EXPECT_EQ (content->getInKeyFlags(), (std::vector<bool> { false, true, true }));
        content->setSize (232, 3 * 26 + 16);
        EXPECT_EQ (content->getListBox().getBounds(), juce::Rectangle<int> (4, 4, 224, 86));

        juce::Image row (juce::Image::ARGB, 224, 26, true);
        for (int i = 0; i < 3; ++i)
        {
            juce::Graphics g (row);
            content->paintListBoxItem (i, g, 224, 26, i == 1);
        }

        juce::Component::SafePointer<SCChordPickerContent> alive (content.get());
        auto* raw = content.get();
        juce::CallOutBox::launchAsynchronously (std::move (content), { 200, 200, 1, 1 }, nullptr);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([raw] { return raw->findParentComponentOfClass<juce::CallOutBox>() != nullptr; }));
        raw->listBoxItemClicked (5, press (*raw, 10, 10)); // no such row
        EXPECT_TRUE (picks.empty());
        raw->listBoxItemClicked (2, press (*raw, 10, 10));
        EXPECT_EQ (picks, std::vector<int> { 2 });
        EXPECT_TRUE (kavrodaw::test::pumpUntil ([&alive] { return alive == nullptr; })) << "the call-out box closes after a pick";

        // Without a pick callback the click still closes the box.
        auto silent = std::make_unique<SCChordPickerContent> (std::vector<juce::String> { "G" }, std::vector<bool> {}, nullptr);
        juce::Component::SafePointer<SCChordPickerContent> silentAlive (silent.get());
        auto* silentRaw = silent.get();
        silent->setSize (232, 42);
        juce::CallOutBox::launchAsynchronously (std::move (silent), { 200, 200, 1, 1 }, nullptr);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([silentRaw] { return silentRaw->findParentComponentOfClass<juce::CallOutBox>() != nullptr; }));
        silentRaw->listBoxItemClicked (0, press (*silentRaw, 10, 10));
        EXPECT_TRUE (kavrodaw::test::pumpUntil ([&silentAlive] { return silentAlive == nullptr; }));
    }
} // namespace
} // namespace kavrodaw::ui
