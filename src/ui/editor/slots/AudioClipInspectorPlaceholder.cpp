#include "ui/editor/slots/AudioClipInspectorPlaceholder.h"

#include "model/Project.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
AudioClipInspectorPlaceholder::AudioClipInspectorPlaceholder (model::Project& p, AudioEngine&, AudioFileManager&)
    : PanelPlaceholder ("Audio clip inspector"), project (p),
      closeButton (Icons::windowClose(), false), fullscreenButton (Icons::windowExpand(), false)
{
    setWantsKeyboardFocus (true);
    closeButton.setTooltip ("Close (Esc)");
    fullscreenButton.setTooltip ("Fullscreen");
    closeButton.onClick = [this] { requestClose(); };
    fullscreenButton.onClick = [this] { if (onToggleFullscreen != nullptr) onToggleFullscreen(); };
    addAndMakeVisible (closeButton);
    addAndMakeVisible (fullscreenButton);
}

void AudioClipInspectorPlaceholder::setClip (const juce::Uuid& newTrackId, const juce::Uuid& newClipId)
{
    trackId = newTrackId;
    clipId = newClipId;
    repaint();
}

void AudioClipInspectorPlaceholder::requestClose()
{
    // The call destroys this object: nothing may touch it afterwards.
    if (auto close = onClose)
        close();
}

void AudioClipInspectorPlaceholder::resized()
{
    closeButton.setBounds (getWidth() - 34, 8, 26, 26);
    fullscreenButton.setBounds (getWidth() - 64, 8, 26, 26);
}

bool AudioClipInspectorPlaceholder::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        requestClose();
        return true;
    }
    return false;
}

void AudioClipInspectorPlaceholder::paint (juce::Graphics& g)
{
    paintBackground (g);
    const auto* clip = project.findClip (clipId);
    paintCentredName (g, getLocalBounds(), clip != nullptr ? clip->getName() : juce::String ("No clip"));
}
} // namespace kavrodaw::ui
