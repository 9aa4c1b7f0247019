#include "../tracks/TracksTestSupport.h"
#include "RemixTestSupport.h"
#include "ui/remix/SCInputView.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    using namespace remixtest;
    using stems::StemType;

    struct Audio
    {
        juce::File folder = juce::File::createTempFile ("remix-lanes");
        Audio() { folder.createDirectory(); }
        ~Audio() { folder.deleteRecursively(); }
        juce::File wav (const juce::String& name)
        {
            auto f = folder.getChildFile (name);
            EXPECT_TRUE (writeWav (f, sine (1, 4410)));
            return f;
        }
    };

    /** Records the lane callbacks of a view. */
    struct Calls
    {
        std::vector<std::pair<int, juce::File>> drops;
        std::vector<std::pair<int, bool>> solos, mutes;
        std::vector<std::pair<int, float>> volumes;
        std::vector<std::tuple<int, StemType, juce::File>> conversions;
        std::vector<double> seeks;

        explicit Calls (SCInputView& v)
        {
            v.onFileDroppedOnLane = [this] (int lane, const juce::File& f) { drops.emplace_back (lane, f); };
            v.onLaneSoloChanged = [this] (int lane, bool on) { solos.emplace_back (lane, on); };
            v.onLaneMuteChanged = [this] (int lane, bool on) { mutes.emplace_back (lane, on); };
            v.onLaneVolumeChanged = [this] (int lane, float value) { volumes.emplace_back (lane, value); };
            v.onConvertLaneToMidi = [this] (int lane, StemType kind, const juce::File& f) { conversions.emplace_back (lane, kind, f); };
            v.onSeek = [this] (double f) { seeks.push_back (f); };
        }
    };

    //==============================================================================
    TEST (SCInputView, LanesAndStemKinds)
    {
        const std::pair<int, int> table[] = { { 0, 0 }, { 1, 3 }, { 2, 2 }, { 3, 1 }, { 4, 4 }, { 5, 5 }, { 6, -1 }, { -1, -1 }, { 99, -1 } };
        for (const auto& [kind, lane] : table)
            EXPECT_EQ (SCInputView::laneIndexForStemType (static_cast<StemType> (kind)), lane) << kind;

        ThemeAt theme;
        juce::AudioThumbnailCache cache (4);
        SCInputView view (cache);
        const char* labels[] = { "Vocals", "Other", "Bass", "Drums", "Guitar", "Piano" };
        for (int lane = 0; lane < 6; ++lane)
        {
            EXPECT_EQ (view.getRow (lane)->getLabelText(), labels[lane]);
            EXPECT_EQ (view.laneIndexForType (view.getRow (lane)->getStemType()), lane) << "the table is its own inverse";
        }
        EXPECT_EQ (view.getRow (6), nullptr);
        EXPECT_EQ (view.getRow (-1), nullptr);

        SCTrackRow unknown (static_cast<StemType> (9), cache);
        EXPECT_EQ (unknown.getLabelText(), "Unknown");
        EXPECT_EQ (unknown.getStemColor(), getTheme().accent);
    }

    TEST (SCInputView, RowsStackWithTheirGapsAndAMinimumHeight)
    {
        ThemeAt theme;
        juce::AudioThumbnailCache cache (4);
        SCInputView view (cache);
        struct Case { int height; std::vector<std::pair<int, int>> rows; }; // top and height per lane
        const Case cases[] = {
            { 280, { { 0, 45 }, { 47, 45 }, { 94, 45 }, { 141, 45 }, { 188, 45 }, { 235, 45 } } },
            { 200, { { 0, 44 }, { 46, 44 }, { 92, 44 }, { 138, 44 }, { 184, 16 }, { 200, 0 } } },
            { 0, { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 } } },
        };
        for (const auto& c : cases)
        {
            view.setSize (600, c.height);
            for (int lane = 0; lane < 6; ++lane)
            {
                EXPECT_EQ (view.getRow (lane)->getY(), c.rows[(size_t) lane].first) << c.height << " lane " << lane;
                EXPECT_EQ (view.getRow (lane)->getHeight(), c.rows[(size_t) lane].second) << c.height << " lane " << lane;
            }
        }
    }

    TEST (SCInputView, FileDropsGoToTheLaneUnderThePointerOrTheNearest)
    {
        ThemeAt theme;
        Audio audio;
        juce::AudioThumbnailCache cache (4);
        SCInputView view (cache);
        view.setSize (600, 280); // rows of 45 with 2-px gaps: lane 2 spans 94..138, lane 5 235..279
        Calls calls (view);
        const auto wav = audio.wav ("loop.wav");
        const auto upper = audio.wav ("LOUD.WAV");
        const auto mixed = audio.wav ("take.Flac");

        EXPECT_TRUE (view.isInterestedInFileDrag ({ upper.getFullPathName() }));
        EXPECT_TRUE (view.isInterestedInFileDrag ({ "/x/notes.txt", mixed.getFullPathName() }));
        EXPECT_FALSE (view.isInterestedInFileDrag ({ "/x/song.m4a" }));
        EXPECT_FALSE (view.isInterestedInFileDrag ({}));

        struct Case { int y; int lane; };
        const Case cases[] = {
            { 94, 2 },   // a row's top edge is the row's
            { 138, 2 },  // its last pixel too
            { 139, 2 },  // the gap after it: the nearest row, the upper on a tie
            { 140, 3 },
            { 279, 5 },  // the last row's last pixel
            { 300, 5 },  // below the rows: the last one, not lane 0
            { -20, 0 },
        };
        for (const auto& c : cases)
        {
            calls.drops.clear();
            view.filesDropped ({ wav.getFullPathName() }, 10, c.y);
            ASSERT_EQ (calls.drops.size(), 1u) << c.y;
            EXPECT_EQ (calls.drops[0].first, c.lane) << c.y;
            EXPECT_EQ (view.getRow (c.lane)->getStemFile(), wav);
        }

        // Several files: the first audio file by extension loads, the rest are ignored.
        calls.drops.clear();
        view.filesDropped ({ "/x/notes.txt", mixed.getFullPathName(), upper.getFullPathName() }, 10, 5);
        ASSERT_EQ (calls.drops.size(), 1u);
        EXPECT_EQ (calls.drops[0], std::make_pair (0, mixed));

        // Refused: nothing audio by extension, a missing file, a relative path, nothing at all.
        calls.drops.clear();
        view.filesDropped ({ "/x/song.m4a" }, 10, 5);
        view.filesDropped ({ audio.folder.getChildFile ("gone.wav").getFullPathName() }, 10, 5);
        view.filesDropped ({ "relative.wav" }, 10, 5);
        view.filesDropped ({}, 10, 5);
        EXPECT_TRUE (calls.drops.empty());
        EXPECT_FALSE (view.isDragHovering());
    }

    TEST (SCInputView, PanelDragsNeedAnExistingInputFile)
    {
        ThemeAt theme;
        Audio audio;
        juce::AudioThumbnailCache cache (4);
        SCInputView view (cache);
        view.setSize (600, 280);
        Calls calls (view);
        const auto wav = audio.wav ("clip.wav");
        juce::Label source;

        const auto details = [&source] (const juce::String& key, const juce::var& value, int y)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty (key, value);
            return juce::DragAndDropTarget::SourceDetails (juce::var (object), &source, { 10, y });
        };

        const auto good = details ("veriZudozInputFile", wav.getFullPathName(), 100);
        EXPECT_TRUE (view.isInterestedInDragSource (good));
        view.itemDragEnter (good);
        EXPECT_TRUE (view.isDragHovering());
        view.itemDropped (good);
        EXPECT_FALSE (view.isDragHovering());
        ASSERT_EQ (calls.drops.size(), 1u);
        EXPECT_EQ (calls.drops[0], std::make_pair (2, wav));

        // A lane row's own drag, a missing file, text that is no description.
        const juce::DragAndDropTarget::SourceDetails refused[] = {
            details ("stemFile", wav.getFullPathName(), 100),
            details ("veriZudozInputFile", audio.folder.getChildFile ("gone.wav").getFullPathName(), 100),
            details ("veriZudozInputFile", "clip.wav", 100),
            { juce::var ("veriZudozInputFile"), &source, { 10, 100 } },
        };
        for (const auto& r : refused)
        {
            EXPECT_FALSE (view.isInterestedInDragSource (r));
            view.itemDragEnter (r);
            EXPECT_FALSE (view.isDragHovering());
            view.itemDropped (r);
        }
        EXPECT_EQ (calls.drops.size(), 1u);
    }

    TEST (SCInputView, StemsFillTheirLanesAndRowActionsComeOutByLane)
    {
        ThemeAt theme;
        Audio audio;
        juce::AudioThumbnailCache cache (4);
        SCInputView view (cache);
        view.setSize (600, 280);
        Calls calls (view);
        const auto vocals = audio.wav ("vocals.wav");
        view.setFileForLane (0, vocals);
        view.setFileForLane (6, audio.wav ("six.wav"));
        view.setFileForLane (-1, audio.wav ("minus.wav"));

        const auto bass = audio.wav ("bass.wav");
        const auto drums = audio.wav ("drums.wav");
        view.setStemFiles ({ { StemType::Bass, bass }, { StemType::Drums, drums }, { static_cast<StemType> (8), vocals } });
        EXPECT_EQ (view.getRow (0)->getStemFile(), vocals) << "lanes without a stem keep their file";
        EXPECT_EQ (view.getRow (2)->getStemFile(), bass);
        EXPECT_EQ (view.getRow (3)->getStemFile(), drums);
        for (int lane : { 1, 4, 5 })
            EXPECT_EQ (view.getRow (lane)->getStemFile(), juce::File());
        EXPECT_TRUE (calls.drops.empty()) << "filling lanes reports nothing";

        auto& bassRow = *view.getRow (2);
        bassRow.getSoloButton().triggerClick();
        bassRow.getMuteButton().triggerClick();
        bassRow.getMidiButton().triggerClick();
        view.getRow (1)->getMidiButton().triggerClick(); // a lane without audio converts nothing
        kavrodaw::test::pumpUntil ([&calls] { return ! calls.conversions.empty() && ! calls.mutes.empty(); });
        kavrodaw::test::pumpPostedMessages();
        bassRow.getVolumeSlider().setValue (0.25, juce::sendNotificationSync);

        EXPECT_EQ (calls.solos, (std::vector<std::pair<int, bool>> { { 2, true } }));
        EXPECT_EQ (calls.mutes, (std::vector<std::pair<int, bool>> { { 2, true } }));
        EXPECT_EQ (calls.volumes, (std::vector<std::pair<int, float>> { { 2, 0.25f } }));
        ASSERT_EQ (calls.conversions.size(), 1u);
        EXPECT_EQ (calls.conversions[0], std::make_tuple (2, StemType::Bass, bass));

        view.clearAll();
        for (int lane = 0; lane < 6; ++lane)
            EXPECT_EQ (view.getRow (lane)->getStemFile(), juce::File());
        EXPECT_TRUE (bassRow.isSoloed() && bassRow.isMuted()) << "clearing keeps solo and mute";
        EXPECT_EQ (bassRow.getMidiButton().getTooltip(), "Convert audio to MIDI");
    }

    //==============================================================================
    TEST (SCTrackRow, GeometryAtBothScales)
    {
        for (const auto scale : { 1.0f, 1.5f })
        {
            ThemeAt theme (scale);
            juce::AudioThumbnailCache cache (4);
            SCTrackRow row (StemType::Bass, cache);
            struct Case { int w, h; juce::Rectangle<int> midi, solo, mute, slider, wave; };
            const Case cases[] = {
                { 600, 44, { 442, 7, 44, 30 }, { 489, 8, 28, 28 }, { 519, 8, 28, 28 }, { 551, 12, 31, 20 }, { 82, 3, 356, 38 } },
                { 600, 24, { 442, 1, 44, 22 }, { 489, 2, 20, 20 }, { 511, 2, 20, 20 }, { 535, 2, 47, 20 }, { 82, 3, 356, 18 } },
                // Narrow: no waveform, and the control area loses the slider first.
                { 200, 44, { 78, 7, 44, 30 }, { 125, 8, 28, 28 }, { 155, 8, 27, 28 }, { 182, 12, 0, 20 }, { 82, 3, 0, 38 } },
            };
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " at " + juce::String (scale));
                row.setSize (c.w, c.h);
                EXPECT_EQ (row.getMidiButton().getBounds(), c.midi);
                EXPECT_EQ (row.getSoloButton().getBounds(), c.solo);
                EXPECT_EQ (row.getMuteButton().getBounds(), c.mute);
                EXPECT_EQ (row.getVolumeSlider().getBounds(), c.slider);
                EXPECT_EQ (row.getWaveform().getBounds(), c.wave);
                const auto image = paintOf (row); // nothing outside the row, nothing that throws
                EXPECT_EQ (image.getWidth(), c.w);
            }
            row.setSize (0, 0);
            paintOf (row);
        }
    }

    TEST (SCTrackRow, TheMidiButtonConvertsSpinsAndDragsTheFileOut)
    {
        ThemeAt theme;
        Audio audio;
        juce::AudioThumbnailCache cache (4);
        SCTrackRow row (StemType::Drums, cache);
        row.setSize (600, 44);
        std::vector<juce::File> dragged;
        row.startExternalFileDrag = [&dragged] (const juce::File& f, juce::Component&) { dragged.push_back (f); };
        int conversions = 0;
        row.onConvertToMidi = [&conversions] (StemType, const juce::File&) { ++conversions; };

        auto& midi = row.getMidiButton();
        midi.triggerClick();
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ (conversions, 0) << "no audio, no conversion";

        row.setStemFile (audio.wav ("drums.wav"));
        row.setMidiConverting (true);
        EXPECT_TRUE (row.isSpinnerRunning());
        midi.triggerClick();
        kavrodaw::test::pumpUntil ([&conversions] { return conversions == 1; });
        EXPECT_EQ (conversions, 1) << "a click converts whatever the state";
        // The row's own timer may have turned the spinner while the test waited: count from where it is.
        const auto phaseBefore = row.getSpinnerPhase();
        for (int i = 0; i < 30; ++i)
            row.tick();
        EXPECT_NEAR (row.getSpinnerPhase(), std::fmod (phaseBefore + 30 * 0.24085544f, juce::MathConstants<float>::twoPi), 1.0e-3f);
        paintOf (row);
        row.setMidiConverting (false);
        EXPECT_FALSE (row.isSpinnerRunning());
        EXPECT_EQ (row.getSpinnerPhase(), 0.0f);

        // Drags of the button: nothing without a file, nothing under 6 px, one file once ready.
        const auto dragBy = [&row, &midi] (float dx)
        {
            row.getMidiDragListener().mouseDrag (mouse (midi, { 10.0f + dx, 10.0f }, { 10.0f, 10.0f }));
        };
        dragBy (20.0f);
        const auto mid = audio.folder.getChildFile ("sc_lane_3_drums.mid");
        row.setMidiDragExportFile (mid);
        EXPECT_EQ (midi.getTooltip(), "Convert audio to MIDI") << "the file is not there yet";
        ASSERT_TRUE (mid.replaceWithText ("MThd"));
        row.setMidiDragExportFile (mid);
        EXPECT_EQ (midi.getTooltip(), "Drag to export MIDI clip");
        dragBy (5.0f);
        EXPECT_TRUE (dragged.empty());
        dragBy (6.0f);
        EXPECT_EQ (dragged, std::vector<juce::File> { mid });
    }

    TEST (SCTrackRow, OnADisplayTheButtonsClickAndDragAsWithAPointer)
    {
        ThemeAt theme;
        Audio audio;
        juce::AudioThumbnailCache cache (4);
        struct Host final : juce::Component, juce::DragAndDropContainer {} host;
        host.setSize (600, 44);
        SCTrackRow row (StemType::Piano, cache);
        host.addAndMakeVisible (row);
        row.setBounds (host.getLocalBounds());
        test::OnDesktop shown (host);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&host] { return host.getPeer() != nullptr && host.isShowing(); }));

        const auto wav = audio.wav ("piano.wav");
        const auto mid = audio.folder.getChildFile ("sc_lane_5_piano.mid");
        ASSERT_TRUE (mid.replaceWithText ("MThd"));
        row.setStemFile (wav);
        row.setMidiDragExportFile (mid);
        std::vector<juce::File> dragged;
        row.startExternalFileDrag = [&dragged] (const juce::File& f, juce::Component&) { dragged.push_back (f); };
        std::vector<bool> solos;
        int conversions = 0;
        row.onSoloChanged = [&solos] (StemType, bool on) { solos.push_back (on); };
        row.onConvertToMidi = [&conversions] (StemType, const juce::File&) { ++conversions; };

        test::MouseDriver pointer (host);
        auto& midi = row.getMidiButton();
        pointer.click (midi, { 10, 10 });
        pointer.click (row.getSoloButton(), { 5, 5 });
        kavrodaw::test::pumpPostedMessages();
        EXPECT_EQ (conversions, 1);
        EXPECT_EQ (solos, std::vector<bool> { true });

        // A drag from the MIDI button: one file drag for the press, however far it goes.
        pointer.press (midi, { 10, 10 });
        pointer.drag (midi, { 14, 10 });
        EXPECT_TRUE (dragged.empty()) << "4 px is not a drag yet";
        pointer.drag (midi, { 30, 10 });
        pointer.drag (midi, { 80, 10 });
        pointer.release (midi, { 80, 10 });
        EXPECT_EQ (dragged, std::vector<juce::File> { mid });

        // A drag from the row's label carries the lane's audio inside the program.
        pointer.press (row, { 30, 20 });
        pointer.drag (row, { 60, 20 });
        EXPECT_TRUE (host.isDragAndDropActive());
        EXPECT_EQ (host.getCurrentDragDescription().getProperty ("stemFile", {}).toString(), wav.getFullPathName());
        EXPECT_EQ ((int) host.getCurrentDragDescription().getProperty ("stemType", -1), 5);
        pointer.release (row, { 60, 20 });
        kavrodaw::test::pumpUntil ([&host] { return ! host.isDragAndDropActive(); });
        EXPECT_EQ (conversions, 1) << "drags are not clicks";
    }

    TEST (SCTrackRow, TheRowDragsItsAudioToOtherPanelsOnly)
    {
        ThemeAt theme;
        Audio audio;
        juce::AudioThumbnailCache cache (4);
        struct Host final : juce::Component, juce::DragAndDropContainer {} host;
        host.setSize (600, 44);
        SCTrackRow row (StemType::Vocals, cache);
        host.addAndMakeVisible (row);
        row.setBounds (host.getLocalBounds());
        const auto wav = audio.wav ("vocals.wav");

        // No file, or a file deleted since: no drag.
        row.mouseDrag (mouse (row, { 40.0f, 10.0f }, { 10.0f, 10.0f }));
        EXPECT_FALSE (host.isDragAndDropActive());
        row.setStemFile (wav);
        wav.deleteFile();
        row.mouseDrag (mouse (row, { 40.0f, 10.0f }, { 10.0f, 10.0f }));
        EXPECT_FALSE (host.isDragAndDropActive());
    }
} // namespace
} // namespace kavrodaw::ui
