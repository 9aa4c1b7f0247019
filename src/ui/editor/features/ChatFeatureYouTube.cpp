#include "ui/editor/features/ChatFeature.h"

#include "ui/chat/AIChatPanel.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/FilledTrackAction.h"
#include "model/Project.h"
#include "model/Track.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "youtube/ImportFailure.h"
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

    /** A new audio track at the end holding the WAV as one clip from beat 0 as long as the
        file, as one step "Import from YouTube" of the one history. A WAV the guarded readers
        refuse is not placed: the result says why, and nothing is added. */
    juce::Result addYouTubeWavToArrangement (Session& session, const juce::File& wav, const juce::String& name)
    {
        auto& files = session.getFileManager();
        if (! files.loadFile (wav))
            return juce::Result::fail (files.getLastError());
        const auto* info = files.getFileInfo (wav.getFullPathName());
        auto& project = session.getProject();
        const double lengthBeats = info != nullptr ? project.getTempoMap().secondsToBeats (info->durationSeconds) : 0.0;
        if (! (lengthBeats > 0.0))
            return juce::Result::fail ("no audio in " + wav.getFullPathName());

        auto add = std::make_unique<model::AddFilledTrackAction> (
            "Import from YouTube", project, name, model::TrackType::audio, [name, lengthBeats, path = wav.getFullPathName()] (model::Track& track)
            {
                model::TimeRange range;
                range.startBeat = 0.0;
                range.endBeat = lengthBeats;
                auto clip = std::make_unique<model::Clip> (name, model::ClipType::audio, range);
                clip->getOrCreateAudioData().sourceFilePath = path;
                track.addClip (std::move (clip));
            });
        if (! session.getActionExecutor().perform (std::move (add)))
            return juce::Result::fail ("the track could not be added");
        project.markDirty();
        project.sendChangeMessage();
        return juce::Result::ok();
    }

    /** The chat's line for a download that failed: why, in plain words, and the
        downloader's own text under Details. */
    juce::String downloadFailedLine (const juce::String& error)
    {
        const auto plain = youtube::plainImportFailure (error);
        auto line = "The download failed: " + plain + ".";
        if (const auto raw = error.trim(); raw.isNotEmpty() && raw.trimCharactersAtEnd (".") != plain)
            line << "\n\nDetails: " << (raw.length() > 600 ? raw.substring (0, 600) + "..." : raw);
        return line;
    }

    /** The chat's line for audio that was not placed. */
    juce::String notAddedLine (const juce::Result& placed)
    {
        return "Nothing was added to your arrangement: the downloaded audio could not be read (" + placed.getErrorMessage() + ").";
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
                    panel->addStatusLine (downloadFailedLine (error), false);
                return;
            }
            if (! request->addWhenReady)
                return;
            const auto name = title.isNotEmpty() ? title : juce::String ("YouTube");
            const auto placed = addYouTubeWavToArrangement (chatFeature->host_.getSession(), wav, name);
            if (placed.failed())
            {
                Logger::warning ("AI YouTube import not placed: " + placed.getErrorMessage());
                if (panel != nullptr)
                    panel->addStatusLine (notAddedLine (placed), false);
                return;
            }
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
                    const auto placed = addYouTubeWavToArrangement (chatFeature->host_.getSession(), wav, request->videoId);
                    if (placed.failed())
                    {
                        Logger::warning ("AI YouTube import not placed: " + placed.getErrorMessage());
                        chat->addStatusLine (notAddedLine (placed), false);
                        return true;
                    }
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
