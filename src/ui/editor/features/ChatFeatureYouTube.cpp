#include "ui/editor/features/ChatFeature.h"

#include "ui/chat/AIChatPanel.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "youtube/ImportManager.h"
#include "youtube/VideoId.h"

namespace kavrodaw::ui
{
namespace
{
    /** One chat request for a video's audio: the answer to the offer and what the import did. */
    struct ChatImport
    {
        juce::String videoId;
        bool addWhenReady = false;
        bool answerAwaited = false;
        bool finished = false;
        bool failed = false;
    };

    const char* const noVideoIdMessage =
        "That looks like a YouTube link, but I couldn't extract a video ID from it.\n\n"
        "Please use the **Share** link from YouTube:\n1. Open the video on YouTube\n2. Click **Share** below the video\n"
        "3. Copy the short link (e.g. `https://youtu.be/VIDEO_ID`)\n4. Paste it here and I'll download it for you.";

    /** A new audio track at the end holding the WAV as one clip from beat 0 (8 beats when the
        file cannot be read). Made outside the undo history. */
    void addYouTubeWavToArrangement (model::Project& project, const juce::File& wav, const juce::String& name)
    {
        auto* track = project.addTrack (name, model::TrackType::audio, -1);
        if (track == nullptr)
            return;

        double lengthBeats = 8.0;
        juce::String error;
        if (auto reader = OutsideAudio::open (wav, error); reader != nullptr && reader->sampleRate > 0.0 && reader->lengthInSamples > 0)
            lengthBeats = project.getTempoMap().secondsToBeats ((double) reader->lengthInSamples / reader->sampleRate);

        model::TimeRange range;
        range.startBeat = 0.0;
        range.endBeat = lengthBeats;
        auto clip = std::make_unique<model::Clip> (name, model::ClipType::audio, range);
        clip->getOrCreateAudioData().sourceFilePath = wav.getFullPathName();
        track->addClip (std::move (clip));
        project.markDirty();
        project.sendChangeMessage();
    }
} // namespace

void ChatFeature::setupYouTubeChatImport()
{
    host_.getAssistant().getCommandProcessor().onYouTubeImport = [this] (const juce::String& text, ai::AICommandProcessor::Callback reply)
    {
        const auto id = youtube::usableVideoId (text);
        if (id.isEmpty())
            return reply (false, noVideoIdMessage);

        Logger::info ("AI chat YouTube download: videoId=" + id);
        auto request = std::make_shared<ChatImport>();
        request->videoId = id;
        youtube::VideoResult video;
        video.videoId = id;
        video.title = id;

        juce::WeakReference<ChatFeature> safeThis (this);
        host_.getAssistant().getYouTubeImportManager().startImport (video, [safeThis, request] (const juce::String&, const juce::File& wav,
                                                                                               const juce::String& error, const juce::String& title)
        {
            auto* chatFeature = safeThis.get();
            if (chatFeature == nullptr)
                return;
            auto* panel = chatFeature->aiChatPanel_.get();
            const bool failed = error.isNotEmpty() || wav == juce::File() || ! wav.existsAsFile();
            request->failed = failed;
            request->finished = ! failed;

            // An answer not yet given is no longer awaited; an offer of another request stays.
            if (panel != nullptr && request->answerAwaited && chatFeature->youtubeChatOffer_ == request)
            {
                panel->setOnboardingChoices ({});
                panel->onNextUserMessage = nullptr;
                request->answerAwaited = false;
            }

            if (failed)
            {
                Logger::warning ("AI YouTube import failed: " + error);
                if (panel != nullptr)
                    panel->addStatusLine ("Download failed: " + (error.isNotEmpty() ? error : juce::String ("unknown error")), false);
                return;
            }
            if (! request->addWhenReady)
                return;
            const auto name = title.isNotEmpty() ? title : juce::String ("YouTube");
            addYouTubeWavToArrangement (chatFeature->host_.getSession().getProject(), wav, name);
            chatFeature->host_.rebuildEngineAfterProjectChange();
            if (panel != nullptr)
                panel->addStatusLine ("Added **" + name + "** to your arrangement.", true);
        });

        reply (true, "Starting download for video `" + id + "`.\n\nThe audio will appear in the **YouTube** tab on the left when complete.");

        juce::Component::SafePointer<ui::AIChatPanel> safePanel (aiChatPanel_.get());
        juce::MessageManager::callAsync ([safeThis, safePanel, request]
        {
            auto* panel = safePanel.getComponent();
            if (panel == nullptr || safeThis == nullptr || request->failed)
                return; // a failed import has said so already: nothing to offer
            panel->addStatusLine ("Would you like to add it to your arrangement when it's ready?", true);
            panel->setOnboardingChoices ({ "Yes, add to arrangement", "No thanks" });
            request->answerAwaited = true;
            safeThis->youtubeChatOffer_ = request;
            panel->onNextUserMessage = [safeThis, safePanel, request] (const juce::String& answer)
            {
                auto* chat = safePanel.getComponent();
                if (chat == nullptr)
                    return false;
                request->answerAwaited = false;
                const auto t = answer.toLowerCase().trim();
                const bool yes = t.contains ("yes") || t.contains ("add");
                if (! yes && ! t.contains ("no") && ! t.contains ("thanks") && ! t.contains ("nope"))
                    return false;

                chat->setOnboardingChoices ({});
                if (! yes)
                {
                    chat->addStatusLine ("No problem. It'll be waiting in the YouTube tab when it's ready.", true);
                    return true;
                }

                request->addWhenReady = true;
                auto* chatFeature = safeThis.get();
                const auto wav = chatFeature != nullptr
                                     ? chatFeature->host_.getAssistant().getYouTubeImportManager().getCachedWav (request->videoId)
                                     : juce::File();
                if (chatFeature != nullptr && wav.existsAsFile())
                {
                    addYouTubeWavToArrangement (chatFeature->host_.getSession().getProject(), wav, request->videoId);
                    chatFeature->host_.rebuildEngineAfterProjectChange();
                    chat->addStatusLine ("Added to your arrangement!", true);
                }
                else if (request->failed)
                {
                    chat->addStatusLine ("The download failed, so there is nothing to add.", false);
                }
                else if (request->finished)
                {
                    // The import ended, and its audio is no longer there to add.
                    chat->addStatusLine ("The imported audio for this video is gone, so nothing was added. "
                                         "Send the link again to import it anew.",
                                         false);
                }
                else
                {
                    chat->addStatusLine ("Got it! I'll add it to your arrangement when it's done downloading.", true);
                }
                return true;
            };
        });
    };
}
} // namespace kavrodaw::ui
