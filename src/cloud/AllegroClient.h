#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::cloud
{
/** Asks the backend's Allegro model for a melody (a "allegro" MIDI job) and
    returns it as note events. Static and blocking; a worker thread.
*/
class AllegroClient final
{
public:
    struct Request
    {
        juce::String key { "C" };
        juce::String scale { "minor" };
        juce::String instrument { "Piano" };
        bool drums = false;
        int bars = 4;
        int beatsPerBar = 4;
        double bpm = 120.0;
        float temperature = 0.9f;
        int tokens = 300;
        juce::String modelSize { "tiny" };
    };

    struct NoteEvent
    {
        double beat = 0.0;            // from the clip start
        double durationBeats = 0.5;
        int pitch = 60;               // 0 to 127
        int velocity = 100;           // 1 to 127
        int channel = 0;              // as the model sent it
    };

    struct Result
    {
        bool success = false;
        juce::String error;
        juce::String source;
        juce::String warning;
        std::vector<NoteEvent> notes;
    };

    static Result generate (const Request& request, int timeoutMs);

    /** The job's output, as JSON text, read into notes. */
    static Result parseResponse (const juce::String& outputJson);

    /** The job body, keys in the order the model expects. */
    static juce::var buildJobBody (const Request& request);

    /** "Ready (cloud AI)" while signed in, else "Sign in to use AI melody generation". */
    static juce::String getStatusString();

private:
    AllegroClient() = delete;
};
} // namespace kavrodaw::cloud
