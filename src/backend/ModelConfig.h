#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

namespace kavrodaw::backend
{
/** What the service's model calls run on, read from "backend.json" beside the
    database at start:

        {
          "llm":  { "kind": "anthropic" | "openai", "base": "https://api.anthropic.com",
                    "model": "claude-sonnet-4-6", "key_env": "ANTHROPIC_API_KEY" },
          "jobs": { "base": "https://api.runpod.ai", "key_env": "RUNPOD_API_KEY",
                    "endpoints": { "stemsplit": "<endpoint id>", "midi_loop": "<endpoint id>", ... },
                    "local": { "tts": "espeak-ng" } },
          "youtube": { "base": "https://www.googleapis.com", "key_env": "YOUTUBE_API_KEY" },
          "allowed_origins": [ "http://127.0.0.1:3000" ]
        }

    Keys never live in "backend.json": each comes from "secrets.json" in the same
    folder ({"llm": "...", "jobs": "...", "youtube": "..."}, a file only its owner may read) or,
    failing that, from the environment variable named by "key_env". A base must be
    https, or http to this computer. Whatever is missing or wrong leaves that part
    unconfigured, with one warning in the log that names the reason.

    "local" runs a job on this computer instead of upstream (opt-in, and usable
    without a base or key): "tts" may name the kind "espeak-ng".
*/
struct ModelConfig
{
    struct Llm
    {
        std::string kind; // "anthropic" or "openai"
        std::string base;
        std::string model;
        std::string key;
    };

    struct Jobs
    {
        std::string base;
        std::string key;
        std::map<std::string, std::string> endpoints; // job name -> endpoint id
        std::map<std::string, std::string> local;     // job name -> local kind
    };

    /** The YouTube Data API v3 behind the video search calls. */
    struct YouTube
    {
        std::string base;
        std::string key;
    };

    std::optional<Llm> llm;
    std::optional<Jobs> jobs;
    std::optional<YouTube> youtube;

    /** Pages of other origins that may call the service ("allowed_origins": ["http://127.0.0.1:3000"]);
        the service's own page and the app (no Origin) need no entry. */
    juce::StringArray allowedOrigins;

    /** True when the call named so can run: "llm", "youtube", or a job name with an endpoint. */
    bool has (const std::string& name) const;

    /** Reads the folder's configuration; never fails, only leaves parts out. */
    static ModelConfig load (const juce::File& dataDir);
};
} // namespace kavrodaw::backend
