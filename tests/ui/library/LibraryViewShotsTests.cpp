#include "LibraryViewTestSupport.h"

#include "app/AppSettings.h"
#include "library/preview/WaveformThumbnailCache.h"
#include "support/ScriptedHttpServer.h"
#include "ui/EmbeddedFonts.h"
#include "ui/library/FreesoundPanel.h"
#include "ui/library/MidiBrowserPanel.h"
#include "ui/library/SampleDetailPane.h"
#include "ui/library/SimilarityMapView.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

namespace kavrodaw::test
{
namespace
{
/** A small demo catalogue: a few dozen samples of every kind, some with short WAV files. */
std::vector<library::SampleRecord> demoRecords (const juce::File& folder)
{
    struct Kind
    {
        const char* folder;
        const char* tags;
        double bpm;
        const char* key;
        float lufs;
        int ms;
    };

    const Kind kinds[] = { { "Drums", "kick, one-shot", 0.0, "", -9.5f, 450 },     { "Drums", "snare, one-shot", 0.0, "", -11.2f, 380 },
                           { "Drums", "hat, loop", 124.0, "", -18.4f, 7740 },     { "Bass", "bass, loop", 124.0, "Am", -12.1f, 15480 },
                           { "Synths", "pad, atmo", 90.0, "F#m", -20.3f, 21330 }, { "Synths", "lead, loop", 128.0, "CM", -13.7f, 7500 },
                           { "Vocals", "vocal, fx", 0.0, "Dm", -16.0f, 3100 },     { "FX", "fx, riser", 0.0, "", -70.0f, 65300 } };
    std::vector<library::SampleRecord> records;
    juce::Random random (7);

    for (int i = 0; i < 36; ++i)
    {
        const auto& k = kinds[i % 8];
        const auto file = folder.getChildFile (k.folder).getChildFile (juce::String (k.tags).upToFirstOccurrenceOf (",", false, false)
                                                                        + "_" + juce::String (i + 1).paddedLeft ('0', 2) + ".wav");
        auto r = sampleRecord (file.getFullPathName(), k.bpm > 0.0 ? std::optional<double> (k.bpm) : std::nullopt,
                               juce::String (k.key).isNotEmpty() ? std::optional<juce::String> (k.key) : std::nullopt, juce::String (k.tags), k.ms);
        r.loudnessLufs = k.lufs;
        r.rmsDb = k.lufs - 3.0f;
        r.crestFactor = 4.0f + (float) (i % 5);
        r.favorite = i % 7 == 0;
        r.source = i % 3 == 0 ? "splice" : "";
        r.sampleRate = 44100;
        r.bitsPerSample = 24;

        if (i < 12)
        {
            file.getParentDirectory().createDirectory();
            juce::AudioBuffer<float> audio (1, 11025);
            for (int s = 0; s < audio.getNumSamples(); ++s)
                audio.setSample (0, s, (float) std::exp (-s / 2500.0) * (random.nextFloat() * 2.0f - 1.0f));
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        records.push_back (r);
    }

    return records;
}

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}
} // namespace

TEST (LibraryViewShots, BrowserMapPaneOnlineAndMidiPanelAtThreeSizes)
{
    TempCatalogue catalogue;
    ui::registerEmbeddedFonts();
    auto records = demoRecords (catalogue.appData.getRoot().getChildFile ("Samples"));
    ASSERT_EQ (catalogue.db.upsertSamples (records), (int) records.size());
    for (const auto& stored : catalogue.db.query ({}))
        for (const auto& r : records)
            if (r.path == stored.path)
            {
                catalogue.db.updateLoudness (stored.id, *r.loudnessLufs);
                catalogue.db.updateRmsAndCrest (stored.id, *r.rmsDb, *r.crestFactor);
                catalogue.db.updateFavorite (stored.id, r.favorite);
            }
    catalogue.db.upsertPack ("Demo Pack", catalogue.appData.getRoot().getChildFile ("Samples").getFullPathName());

    library::WaveformThumbnailCache thumbnails (catalogue.appData.getRoot().getChildFile ("thumbs"));
    for (const auto& r : catalogue.db.query ({}))
        if (juce::File (r.path).existsAsFile())
            thumbnails.ensureThumbnail (r.path);

    ScriptedHttpServer server;
    ::setenv ("KAVRO_FREESOUND_BASE_URL", server.getBaseUrl().toRawUTF8(), 1);
    server.addRoute ("GET", "/apiv2/search/text/",
                     ScriptedResponse::json (200, "{\"count\": 342, \"next\": \"https://x/?page=2\", \"results\": ["
                                                  "{\"id\": 1, \"name\": \"808 Kick Hard\", \"duration\": 1.2, \"tags\": [\"kick\", \"808\", \"drum\", \"hard\"], \"license\": \"http://creativecommons.org/publicdomain/zero/1.0/\", \"avg_rating\": 4.5, \"num_downloads\": 1201},"
                                                  "{\"id\": 2, \"name\": \"Field recording rain\", \"duration\": 62.0, \"tags\": [\"rain\"], \"license\": \"https://creativecommons.org/licenses/by/4.0/\", \"avg_rating\": 3.9, \"num_downloads\": 88},"
                                                  "{\"id\": 3, \"name\": \"Vocal chop\", \"duration\": 0.8, \"tags\": [\"vocal\", \"chop\"], \"license\": \"https://creativecommons.org/licenses/by-nc/4.0/\", \"avg_rating\": 4.1, \"num_downloads\": 530}]}"));

    const auto midiFolder = catalogue.appData.getRoot().getChildFile ("MIDI");
    for (const auto* name : { "Chords_Am.mid", "Bassline 124.mid", "Drum Groove.midi" })
    {
        juce::MidiFile midi;
        juce::MidiMessageSequence seq;
        seq.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0.0);
        seq.addEvent (juce::MidiMessage::noteOff (1, 60), 480.0);
        midi.addTrack (seq);
        midiFolder.createDirectory();
        juce::FileOutputStream out (midiFolder.getChildFile (name));
        midi.writeTo (out, 1);
    }
    AppSettings::saveMidiBrowserFolders ({ midiFolder.getFullPathName() });

    struct Size
    {
        const char* name;
        int width, height;
        float scale;
    };

    const Size sizes[] = { { "small", 800, 500, 1.0f }, { "large", 1600, 1000, 1.0f }, { "scale150", 1200, 800, 1.5f } };
    const auto folder = shotsFolder();

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.name);
        ui::setTheme (ui::Theme::createDarkTheme (size.scale));

        juce::Component host;
        host.setSize (size.width, size.height);
        ui::SampleBrowser browser;
        ui::SampleDetailPane pane;
        ui::SimilarityMapView map;
        ui::FreesoundPanel online;
        cloud::FreesoundClient client;
        client.setApiKey ("demo");
        online.setClient (&client);
        pane.thumbnailCache = &thumbnails;
        browser.thumbnailCache = &thumbnails;
        host.addChildComponent (browser);
        browser.setDatabase (&catalogue.db);
        browser.setDetailPane (&pane);
        browser.setSimilarityMapView (&map);
        browser.setFreesoundPanel (&online);
        browser.setBounds (host.getLocalBounds());
        browser.refreshFromDatabase();
        browser.showImmediate();
        browser.onSelectionChanged = [&] (const ui::SampleBrowser::Entry& e)
        {
            if (auto r = catalogue.db.getById (e.databaseId))
                pane.setSample (*r);
        };
        browser.list.selectRow (3);
        pane.setDescription ("{\"mood\": \"dark\", \"genre\": \"techno\", \"texture\": \"gritty\", \"recommended_use\": \"Layer under the kick in the drop\", \"compatible_keys\": [\"Am\", \"C\"]}");
        browser.packsButton.onClick();
        browser.packSidebar.mouseDown (mouseAt (browser.packSidebar, { 20.0f, 40.0f }));
        ASSERT_TRUE (pumpUntil ([&] { return browser.getNumRows() > 0; }));
        EXPECT_TRUE (writePng (snapshot (host), folder.getChildFile (juce::String ("browser-") + size.name + ".png")));

        std::vector<ui::SimilarityMapView::MapPoint> points;
        juce::Random random (3);
        for (const auto& r : catalogue.db.query ({}))
            points.push_back ({ r.id, random.nextFloat() * 1.8f - 0.9f, random.nextFloat() * 1.8f - 0.9f, r.tags.value_or (""), r.name, {} });
        map.setPoints (std::move (points));
        map.setHighlightedSample (map.getPoints()[2].sampleId);
        browser.switchTab (ui::SampleBrowser::BrowserTab::Map);
        map.mouseMove (mouseAt (map, map.dataToScreen (map.getPoints()[5].x, map.getPoints()[5].y)));
        EXPECT_TRUE (writePng (snapshot (host), folder.getChildFile (juce::String ("map-") + size.name + ".png")));

        browser.switchTab (ui::SampleBrowser::BrowserTab::Online);
        online.searchBox.setText ("kick", false);
        online.performSearch();
        EXPECT_TRUE (pumpUntil ([&] { return online.getResults().size() == 3; }));
        EXPECT_TRUE (writePng (snapshot (host), folder.getChildFile (juce::String ("online-") + size.name + ".png")));

        ui::MidiBrowserPanel midi;
        midi.setSize (juce::jmax (280, size.width / 4), size.height);
        EXPECT_TRUE (pumpUntil ([&] { return ! midi.isScanning() && midi.getNumRows() == 3; }));
        midi.fileList.selectRow (1);
        pumpUntil ([&] { return midi.infoLabel.getText().startsWith ("File:"); });
        EXPECT_TRUE (writePng (snapshot (midi), folder.getChildFile (juce::String ("midi-") + size.name + ".png")));

        // As narrow as the editor's side tab: the folder choice moves to a row of its own.
        midi.setSize (190, size.height);
        EXPECT_GE (midi.folderSelector.getWidth(), 150);
        EXPECT_GT (midi.rescanButton.getWidth(), 0);
        EXPECT_TRUE (writePng (snapshot (midi), folder.getChildFile (juce::String ("midi-narrow-") + size.name + ".png")));
    }

    ::unsetenv ("KAVRO_FREESOUND_BASE_URL");
}
} // namespace kavrodaw::test
