#include "RemixTestSupport.h"
#include "remix/ChordEngine.h"
#include "ui/remix/RemixClipFiles.h"
#include "ui/remix/SCBassView.h"
#include "ui/remix/SCChordView.h"
#include "ui/remix/SCInputView.h"

#include <VeriZudozAssets.h>

#include <cstring>

namespace kavrodaw::ui
{
namespace
{
    using namespace remixtest;

    TEST (VeriZudozAssets, ThePicturesAreFoundByNameAndDecode)
    {
        struct Case { const char* name; const char* file; const char* data; int size; int w, h; bool alpha; };
        const Case cases[] = {
            { "veri_zudoz_lips_png", "veri_zudoz_lips.png", VeriZudozAssets::veri_zudoz_lips_png, VeriZudozAssets::veri_zudoz_lips_pngSize, 96, 96, true },
            { "logo_png", "logo.png", VeriZudozAssets::logo_png, VeriZudozAssets::logo_pngSize, -1, -1, true },
            { "logo_splash_png", "logo_splash.png", VeriZudozAssets::logo_splash_png, VeriZudozAssets::logo_splash_pngSize, 520, 300, false },
        };
        ASSERT_EQ (VeriZudozAssets::namedResourceListSize, 3);
        for (int i = 0; i < 3; ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE (c.name);
            EXPECT_STREQ (VeriZudozAssets::namedResourceList[i], c.name) << "listed in order";
            EXPECT_STREQ (VeriZudozAssets::originalFilenames[i], c.file);
            EXPECT_STREQ (VeriZudozAssets::getNamedResourceOriginalFilename (c.name), c.file);
            int size = -1;
            EXPECT_EQ (VeriZudozAssets::getNamedResource (c.name, size), c.data);
            EXPECT_EQ (size, c.size);

            const auto image = juce::ImageFileFormat::loadFrom (c.data, (size_t) c.size);
            ASSERT_TRUE (image.isValid());
            if (c.w > 0)
            {
                EXPECT_EQ (image.getWidth(), c.w);
                EXPECT_EQ (image.getHeight(), c.h);
            }
            EXPECT_EQ (image.hasAlphaChannel(), c.alpha);
        }

        for (const char* unknown : { "logo.png", "", "LOGO_PNG", "veri_zudoz_lips" })
        {
            int size = -1;
            EXPECT_EQ (VeriZudozAssets::getNamedResource (unknown, size), nullptr) << unknown;
            EXPECT_EQ (size, 0);
            EXPECT_EQ (VeriZudozAssets::getNamedResourceOriginalFilename (unknown), nullptr) << unknown;
        }
        int size = -1;
        EXPECT_EQ (VeriZudozAssets::getNamedResource (nullptr, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    /** A clip of chords as the panel would show it: four bars of a pop progression. */
    std::vector<remix::RevarevChord> popProgression (int bars)
    {
        const std::pair<int, music::ChordQuality> cycle[] = { { 0, music::ChordQuality::major }, { 7, music::ChordQuality::major },
                                                                 { 9, music::ChordQuality::minor }, { 5, music::ChordQuality::major7 } };
        std::vector<remix::RevarevChord> chords;
        for (int bar = 0; bar < bars; ++bar)
            chords.push_back ({ cycle[bar % 4].first, cycle[bar % 4].second, bar % 3, 4, bar * 4.0, bar % 4 == 3 ? 2.0 : 4.0 });
        if (bars >= 4)
            chords.push_back ({ 7, music::ChordQuality::dominant7, 0, 4, 14.0, 2.0 });
        return chords;
    }

    model::MidiClipData bassFor (const std::vector<remix::RevarevChord>& chords)
    {
        model::MidiClipData clip;
        for (const auto& c : chords)
            for (double b = 0.0; b < c.durationBeats; b += 1.0)
            {
                model::MidiNote n;
                n.noteNumber = 36 + c.root + (b == 2.0 ? 7 : 0);
                n.startBeat = c.startBeat + b;
                n.lengthBeats = 0.75;
                n.velocity = b == 0.0 ? 1.0f : 0.6f;
                clip.notes.push_back (n);
            }
        return clip;
    }

    /** Every view painted as a musician sees it, small and large, at UI scales 1 and 1.5.
        The pictures go to KAVRO_REMIX_PICTURES when it names a folder. */
    TEST (RemixViewPictures, EveryViewShowsWhatItHolds)
    {
        const auto folder = juce::File::createTempFile ("remix-pictures");
        folder.createDirectory();
        const auto wav = folder.getChildFile ("drums.wav");
        ASSERT_TRUE (writeWav (wav, sine (2, 44100 * 2, 0.8f, 300.0)));

        struct Size { const char* name; int w; float scale; };
        for (const auto& size : { Size { "small", 560, 1.0f }, Size { "large", 1440, 1.0f }, Size { "scale150", 1440, 1.5f } })
        {
            ThemeAt theme (size.scale);
            const auto& t = getTheme();
            const auto chords = popProgression (4);
            juce::AudioBuffer<float> render (2, 44100);
            for (int i = 0; i < render.getNumSamples(); ++i)
                render.setSample (0, i, (float) std::sin (i * 0.01) * (float) (0.3 + 0.7 * std::abs (std::sin (i * 0.0002))));

            SCChordView chordView;
            chordView.setSize (size.w, juce::roundToInt (110 * size.scale));
            chordView.setKey (0, music::NoteScale::major);
            chordView.setProgression (chords);
            chordView.setWaveformPeaks (peaksFromAudioBuffer (render, 64));
            chordView.setPlayheadPosition (0.3f);
            const auto chordImage = paintOf (chordView);
            keepPicture (chordImage, juce::String ("chord_view_") + size.name);
            const auto blockCentre = juce::Point<int> ((int) chordView.beatToX (2.0, chordView.timelineBounds()), chordView.getHeight() / 2);
            EXPECT_NE (chordImage.getPixelAt (blockCentre.x, blockCentre.y), t.insetBackground) << "the first chord's block shows";

            SCBassView bassView;
            bassView.setSize (size.w, juce::roundToInt (90 * size.scale));
            bassView.setBassNotes (bassFor (chords));
            bassView.setWaveformPeaks (peaksFromAudioBuffer (render, 64));
            keepPicture (paintOf (bassView), juce::String ("bass_view_") + size.name);

            juce::AudioThumbnailCache cache (8);
            SCInputView input (cache);
            input.setSize (size.w, juce::roundToInt (300 * size.scale));
            input.setFileForLane (3, wav);
            auto* drums = input.getRow (3);
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([drums] { return drums->getWaveform().isStemLoaded(); }));
            juce::AudioBuffer<float> placeholder = sine (1, 22050, 0.6f, 90.0);
            input.getRow (0)->setPlaceholder (placeholder, 44100.0);
            input.getRow (2)->setMidiConverting (true);
            input.getRow (2)->tick();
            input.getRow (2)->tick();
            input.getRow (2)->getSoloButton().setToggleState (true, juce::dontSendNotification);
            input.getRow (1)->getMuteButton().setToggleState (true, juce::dontSendNotification);
            const auto ready = folder.getChildFile ("sc_lane_3_drums.mid");
            ASSERT_TRUE (writeMidiClipDataToFile (bassFor (chords), ready, 120.0));
            drums->setMidiDragExportFile (ready);
            input.setPlayheadPosition (0.4f);
            // Let the waveform's reveal run to its end, as it would on screen.
            for (int i = 0; i < 200 && drums->getWaveform().isAnimating(); ++i)
                drums->getWaveform().tick();
            keepPicture (paintOf (input), juce::String ("input_view_") + size.name);
            input.getRow (2)->setMidiConverting (false);

            // Idle: once the waveform is revealed and no lane converts, nothing ticks.
            EXPECT_FALSE (drums->getWaveform().isAnimating());
            for (int lane = 0; lane < SCInputView::numLanes; ++lane)
                EXPECT_FALSE (input.getRow (lane)->isSpinnerRunning()) << lane;

            // The chord picker, as the panel opens it over a chord.
            SCChordPickerContent picker ({ "C", "Cmaj7", "Am", "Em", "C#dim", "Fm" }, { true, true, true, true, false, false }, nullptr);
            picker.setSize (232, juce::jmin (26 * 6 + 16, 320));
            picker.getListBox().selectRow (1);
            const auto pickerImage = paintOf (picker, t.surface);
            juce::Image withPicker (juce::Image::ARGB, chordImage.getWidth(), chordImage.getHeight() + pickerImage.getHeight(), true);
            {
                juce::Graphics g (withPicker);
                g.fillAll (juce::Colours::black);
                g.drawImageAt (chordImage, 0, 0);
                g.drawImageAt (pickerImage, 40, chordImage.getHeight());
            }
            keepPicture (withPicker, juce::String ("chord_picker_") + size.name);
        }
        folder.deleteRecursively();
    }
} // namespace
} // namespace kavrodaw::ui
