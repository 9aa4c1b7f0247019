#pragma once

#include "transcription/TranscriptionTypes.h"

#include <functional>
#include <map>

namespace kavrodaw::transcription
{
/** One successful transcription of a clip. */
struct MidiResultVersion
{
    juce::String versionId;
    juce::String clipId;
    TranscriptionMode mode = TranscriptionMode::Local;
    CloudProviderType providerType = CloudProviderType::None;
    juce::String provider;
    float meanConfidence = 0.0f;
    int noteCount = 0;
    float processingTimeSeconds = 0.0f;
    juce::Time createdAt;
    TranscriptionResult result;
    bool isActive = false;
};

/** Every successful transcription per clip, oldest first, one of them active. In memory only. */
class MidiResultManager final
{
public:
    using ActiveVersionCallback = std::function<void (const juce::String& clipId, const MidiResultVersion& version)>;

    void addVersion (const juce::String& clipId, const TranscriptionResult& result);
    /** The stored active version, valid until the clip's versions next change; null when none. */
    const MidiResultVersion* getActiveVersion (const juce::String& clipId) const;
    std::vector<MidiResultVersion> getVersions (const juce::String& clipId) const;
    bool setActiveVersion (const juce::String& clipId, const juce::String& versionId);
    bool revertToPrevious (const juce::String& clipId);
    void removeClip (const juce::String& clipId);
    bool hasVersions (const juce::String& clipId) const;
    int getVersionCount (const juce::String& clipId) const;

    /** Posted to the message thread with copies whenever the active version changes. */
    void setOnActiveVersionChanged (ActiveVersionCallback callback);

private:
    void notify (const juce::String& clipId, const MidiResultVersion& version) const;

    juce::CriticalSection lock;
    std::map<juce::String, std::vector<MidiResultVersion>> versions;
    ActiveVersionCallback onActiveVersionChanged;
};
} // namespace kavrodaw::transcription
