#pragma once

#include "backend/JobRunner.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::backend
{
/** The local text-to-speech job kind "espeak-ng": speaks a "tts" job on this
    computer instead of sending it upstream, for a service with no upstream.

    The body's "text" goes to espeak-ng on its standard input (so a text that
    starts with "-" is spoken, never read as an option), the program runs with
    an argument list and no shell, one job at a time, for at most 30 s, and its
    WAV (whose header carries placeholder sizes when written to a pipe) is
    corrected to its true sizes and sent as {"audio_b64"} in the "result" event.
    The eleven voice ids map to American and British English voice variants; an
    unknown id speaks as "af_heart".
*/
class LocalSpeechJob final
{
public:
    static constexpr const char* kind = "espeak-ng";

    /** Longest text spoken, in bytes of UTF-8; a longer one is cut at a character boundary. */
    static constexpr int maxTextBytes = 20000;

    static constexpr int timeLimitMs = 30000;

    /** Largest WAV the program may write. */
    static constexpr size_t maxWavBytes = (size_t) 32 * 1024 * 1024;

    /** The espeak-ng voice for a voice id ("en-us+f3" for "af_heart"). */
    static juce::String voiceFor (const juce::String& voiceId);

    /** Runs one job to its end: "done", "failed" or "cancelled". The program is
        looked up on PATH unless another is given (tests). */
    static juce::String run (Job& job, const juce::var& body, const juce::String& program = "espeak-ng",
                             int timeLimitMsToUse = timeLimitMs);

private:
    LocalSpeechJob() = delete;
};
} // namespace kavrodaw::backend
