#pragma once

#include "backend/JobRunner.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::backend
{
/** "/generate": the local generation server's call, answered by the same
    "acestep" job as "/inference/runpod/acestep", but as one JSON answer with
    the audio inline ("audio_base64", "sample_rate", "num_channels",
    "length_in_seconds", "prompt"), or {"error"} when the job failed.

    The service never reads a folder or a file path from the body, and never
    answers with one.
*/
struct GenerateRoute final
{
    /** The body's largest size: a prompt and a few numbers. */
    static constexpr int64_t bodyCap = 1 << 20;

    /** The job input made from a "/generate" body; void (with the reason) when the body will not do. */
    static juce::var jobInput (const juce::var& body, juce::String& problem);

    /** The answer made from the job's events as written on its stream. */
    static juce::var answerFromEvents (const std::string& events, const juce::var& body);
};

/** The answer of one "/generate" call: the job's event stream read to its end
    (cancelled when the client hangs up or the service stops), a blank sent for
    each of its keep-alives (JSON allows leading white space), then the answer.
*/
class GenerateAnswerStream final : public net::ResponseStream
{
public:
    GenerateAnswerStream (std::shared_ptr<Job> job, juce::var body, int keepAliveMs);

    bool next (std::string& out, const std::function<bool()>& peerGone) override;
    void finished() override;
    void stopSoon() override;

private:
    JobStream events;
    juce::var body;
    std::string collected;
    bool ended = false;
};
} // namespace kavrodaw::backend
