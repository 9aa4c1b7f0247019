#include "support/DemoProject.h"

#include "model/Clip.h"
#include "model/Track.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace kavrodaw::test
{
namespace
{
    // The demo song is what every view is shown over: it must survive a save and a
    // load unchanged, and its audio clips must point at a file that decodes.
    TEST (DemoProject, SurvivesASaveAndLoadWithPlayableAudio)
    {
        juce::TemporaryFile folderName;
        auto folder = folderName.getFile();
        DemoProjectInfo info;
        auto project = makeDemoProject (&info, folder);
        ASSERT_NE (project, nullptr);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (info.audioFile));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->lengthInSamples, 88200);

        auto* vocals = project->getTrack (info.vocalsTrack);
        ASSERT_NE (vocals, nullptr);
        ASSERT_EQ (vocals->getClips().size(), 1u);
        EXPECT_EQ (vocals->getClips().front()->getAudioData()->sourceFilePath, info.audioFile.getFullPathName());
        EXPECT_EQ (project->getChildTracks (info.folderTrack).size(), 1u);
        EXPECT_FALSE (project->isDirty());

        auto file = folder.getChildFile ("demo.kdaw");
        ASSERT_TRUE (project->save (file));

        model::Project reloaded;
        ASSERT_TRUE (reloaded.load (file));
        EXPECT_EQ (reloaded.getTracks().size(), project->getTracks().size());
        for (size_t i = 0; i < project->getTracks().size(); ++i)
        {
            const auto* a = project->getTracks()[i].get();
            const auto* b = reloaded.getTracks()[i].get();
            EXPECT_EQ (a->getName(), b->getName());
            EXPECT_EQ (a->getClips().size(), b->getClips().size());
        }
        folder.deleteRecursively();
    }
} // namespace
} // namespace kavrodaw::test
