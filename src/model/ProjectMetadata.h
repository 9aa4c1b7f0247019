#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::model
{
/** The project's descriptive record: names, times, nominal audio settings,
    the file path and the saved copies of tempo, time signature and key.

    A plain value, copied whole. The tempo and time signature here are only the
    copies written into the file for its readers; while a project is open its
    tempo map is the authority.
*/
struct ProjectMetadata
{
    juce::String name;
    juce::String author;
    juce::String description;
    juce::Time createdTime { juce::Time::getCurrentTime() };
    juce::Time modifiedTime { createdTime };
    double sampleRate = 44100.0;
    int bufferSize = 512;
    juce::String filePath;
    int formatVersion = 1;
    double tempo = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    juce::String keyRoot { "C" };
    juce::String keyScale { "minor" };
    /** The automatic metering insert has been put on the master bus of this project once (or
        was found there): whether it stays is the user's choice from then on, kept in the file.
        A file without it (also one of an older build) reads as not yet. */
    bool monitorMeterOffered = false;
};
} // namespace kavrodaw::model
