#pragma once

#include "model/Project.h"

#include <memory>

namespace kavrodaw::test
{
/** What a demo project holds, for tests that look things up after building it. */
struct DemoProjectInfo
{
    juce::File audioFile;           // the loop the audio clips play (a temporary WAV)
    juce::Uuid drumsTrack, bassTrack, keysTrack, vocalsTrack, folderTrack, padTrack;
    juce::Uuid reverbBus;
};

/** A small song that every view can be shown over: 120 BPM in 4/4, an audio drum
    loop, a bass line, chords, a vocal take with fades, a folder holding a pad, an
    aux bus, markers, a loop range and a volume automation lane.

    The audio clips play a two-second stereo noise-and-click loop written into
    folder (when it is not given, a fresh folder inside a temporary one that goes when the
    test process ends); the caller keeps a folder it gives alive as long as the project
    is used. */
std::unique_ptr<model::Project> makeDemoProject (DemoProjectInfo* info = nullptr,
                                                 const juce::File& folder = {});

/** Writes the demo loop (44.1 kHz stereo 16-bit WAV, `seconds` long) and returns it. */
juce::File writeDemoLoop (const juce::File& folder, double seconds = 2.0);
} // namespace kavrodaw::test
