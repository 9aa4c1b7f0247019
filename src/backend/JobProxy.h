#pragma once

#include "backend/JobRunner.h"
#include "backend/ModelConfig.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::backend
{
/** The job paths' work, run on the job pool: each job is sent to the configured
    RunPod-compatible service under its name's endpoint and reported as
    server-sent events: "progress" {"stage"}, then "result" {"output"} and "done",
    or "error" {"code", "error"}. "midi_loop" runs its plan's tracks one by one and
    sends a "track" event per finished track, then "result" with the counts and a
    summary, and "done".
*/
class JobProxy final
{
public:
    explicit JobProxy (ModelConfig::Jobs config);

    /** Below the app's own time-out for the job of that name. */
    static int upstreamTimeoutMs (const std::string& name);

    /** Checks a "midi_loop" body before a job is started; an empty text when it will do. */
    static juce::String checkLoopRequest (const juce::var& body);

    /** Runs one job to its end; how it ended: "done", "failed" or "cancelled". */
    juce::String run (Job& job, const std::string& name, const juce::var& body) const;

private:
    ModelConfig::Jobs config;

    struct Outcome
    {
        bool success = false;
        juce::String code, error;
        juce::var output;
    };
    Outcome invoke (Job& job, const std::string& name, const juce::var& input, int timeoutMs) const;

    juce::String runLoop (Job& job, const juce::var& body) const;
};
} // namespace kavrodaw::backend
