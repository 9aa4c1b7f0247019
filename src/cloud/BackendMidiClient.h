#pragma once

#include "cloud/BackendFeature.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace kavrodaw::cloud
{
/** One MIDI generation job: its mode ("allegro", "musiclang", "advanced") and JSON body (void: {}). */
struct MidiBackendRequest
{
    juce::String mode;
    juce::var body;
};

/** How a MIDI generation job ended. */
struct MidiBackendResponse
{
    bool success = false;
    juce::String errorCode;   // machine-readable; empty on success
    juce::String message;     // for the user; empty on success
    juce::var output;         // the job's output on success, void otherwise
};

/** The "output" of a MIDI job's "result" event, unchanged. */
struct MidiRawResult
{
    juce::var output;
};

/** Runs MIDI generation jobs on the backend service: a POST to the mode's path,
    then the job's event stream. Static and blocking; a worker thread. A caller's
    cancel flag is watched every 50 ms and cuts the stream.
*/
class BackendMidiClient final
{
public:
    using ProgressCallback = std::function<void (const juce::String& stage, int percent)>;

    static MidiBackendResponse submit (const MidiBackendRequest& request, const ProgressCallback& onProgress,
                                       int timeoutMs, const std::atomic<bool>* cancelFlag);

    /** "/inference/runpod/allegro", "/inference/runpod/musiclang", "/inference/runpod/midi_advanced", or "". */
    static juce::String endpointPathForMode (const juce::String& mode);

    /** "{}" for a void body, else the body's JSON text. */
    static juce::String buildRequestJson (const MidiBackendRequest& request);

    static juce::String formatUserFacingError (const juce::String& code, const juce::String& message);

    /** "Ready (cloud AI)" while signed in, else "Sign in to use AI MIDI generation". */
    static juce::String getStatusString();

private:
    BackendMidiClient() = delete;
};
} // namespace kavrodaw::cloud
