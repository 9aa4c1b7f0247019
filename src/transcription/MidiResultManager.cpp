#include "transcription/MidiResultManager.h"

namespace kavrodaw::transcription
{
void MidiResultManager::setOnActiveVersionChanged (ActiveVersionCallback callback)
{
    const juce::ScopedLock sl (lock);
    onActiveVersionChanged = std::move (callback);
}

void MidiResultManager::notify (const juce::String& clipId, const MidiResultVersion& version) const
{
    if (onActiveVersionChanged == nullptr)
        return;
    juce::MessageManager::callAsync ([callback = onActiveVersionChanged, clipId, version] { callback (clipId, version); });
}

void MidiResultManager::addVersion (const juce::String& clipId, const TranscriptionResult& result)
{
    const juce::ScopedLock sl (lock);
    MidiResultVersion v;
    v.versionId = juce::Uuid().toString();
    v.clipId = clipId;
    v.mode = result.mode;
    v.providerType = result.providerType;
    v.provider = result.provider;
    v.meanConfidence = result.meanConfidence;
    v.noteCount = (int) result.notes.size();
    v.processingTimeSeconds = result.processingTimeSeconds;
    v.createdAt = juce::Time::getCurrentTime();
    v.result = result;
    v.isActive = true;

    auto& list = versions[clipId];
    for (auto& existing : list)
        existing.isActive = false;
    list.push_back (std::move (v));
    notify (clipId, list.back());
}

const MidiResultVersion* MidiResultManager::getActiveVersion (const juce::String& clipId) const
{
    const juce::ScopedLock sl (lock);
    const auto found = versions.find (clipId);
    if (found == versions.end())
        return nullptr;
    for (const auto& v : found->second)
        if (v.isActive)
            return &v;
    return nullptr;
}

std::vector<MidiResultVersion> MidiResultManager::getVersions (const juce::String& clipId) const
{
    const juce::ScopedLock sl (lock);
    const auto found = versions.find (clipId);
    return found == versions.end() ? std::vector<MidiResultVersion> {} : found->second;
}

bool MidiResultManager::setActiveVersion (const juce::String& clipId, const juce::String& versionId)
{
    const juce::ScopedLock sl (lock);
    const auto found = versions.find (clipId);
    if (found == versions.end())
        return false;
    auto& list = found->second;
    const auto target = std::find_if (list.begin(), list.end(), [&] (const auto& v) { return v.versionId == versionId; });
    if (target == list.end())
        return false;
    for (auto& v : list)
        v.isActive = false;
    target->isActive = true;
    notify (clipId, *target);
    return true;
}

bool MidiResultManager::revertToPrevious (const juce::String& clipId)
{
    const juce::ScopedLock sl (lock);
    const auto found = versions.find (clipId);
    if (found == versions.end() || found->second.size() < 2)
        return false;
    auto& list = found->second;
    const auto active = std::find_if (list.begin(), list.end(), [] (const auto& v) { return v.isActive; });
    if (active == list.end() || active == list.begin())
        return false;
    active->isActive = false;
    const auto previous = std::prev (active);
    previous->isActive = true;
    notify (clipId, *previous);
    return true;
}

void MidiResultManager::removeClip (const juce::String& clipId)
{
    const juce::ScopedLock sl (lock);
    versions.erase (clipId);
}

bool MidiResultManager::hasVersions (const juce::String& clipId) const
{
    const juce::ScopedLock sl (lock);
    const auto found = versions.find (clipId);
    return found != versions.end() && ! found->second.empty();
}

int MidiResultManager::getVersionCount (const juce::String& clipId) const
{
    const juce::ScopedLock sl (lock);
    const auto found = versions.find (clipId);
    return found == versions.end() ? 0 : (int) found->second.size();
}
} // namespace kavrodaw::transcription
