#pragma once

#include "TracksTestSupport.h"

#include "model/Clip.h"
#include "model/Track.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kavrodaw::ui::test
{
/** A real mouse event on a component, pressed at downAt (the event position when not given). */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 juce::Point<int> downAt = { -100000, -100000 }, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const auto down = downAt.x == -100000 ? at : downAt;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, down.toFloat(), now, clicks, down != at);
}

/** Press, drag through the points, release at the last (modifiers held throughout). */
inline void gesture (juce::Component& c, std::initializer_list<juce::Point<int>> points,
                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto first = *points.begin();
    c.mouseDown (mouseAt (c, first, mods));
    juce::Point<int> last = first;
    for (auto it = points.begin() + 1; it != points.end(); ++it)
    {
        c.mouseDrag (mouseAt (c, *it, mods, first));
        last = *it;
    }
    c.mouseUp (mouseAt (c, last, mods.withoutMouseButtons(), first));
}

inline juce::ModifierKeys left (int extra = 0) { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra); }

/** The undo transaction names, oldest first. */
inline juce::StringArray undoNames (juce::UndoManager& um)
{
    juce::StringArray names;
    juce::StringArray undo = um.getUndoDescriptions();
    for (int i = undo.size(); --i >= 0;)
        names.add (undo[i]);
    return names;
}

inline model::Clip& addAudioClip (model::Track& track, double start, double end, const juce::String& path = {})
{
    auto clip = std::make_unique<model::Clip> ("Clip", model::ClipType::audio, model::TimeRange { start, 0, end, 0 });
    clip->getOrCreateAudioData().sourceFilePath = path;
    return *track.addClip (std::move (clip));
}

/** Writes a WAV of the given samples per channel into the folder. */
inline juce::File writeWav (const juce::File& folder, const juce::String& name, const juce::AudioBuffer<float>& buffer,
                            double rate = 44100.0, int bits = 16)
{
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return {};
    return file;
}
} // namespace kavrodaw::ui::test
