#include "backend/ModelConfig.h"

#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw::backend
{
namespace
{
    bool isUsableBase (const juce::String& base)
    {
        // Plain http only to this computer: a key must not cross a network in the clear.
        return kavrodaw::mayCarryCredentials (base);
    }

    juce::String trimmedBase (const juce::var& value)
    {
        auto base = value.toString().trim();
        while (base.endsWithChar ('/'))
            base = base.dropLastCharacters (1);
        return base;
    }

    /** The secrets file, when it exists and only its owner can read it. */
    juce::var readSecrets (const juce::File& file)
    {
        if (! file.exists())
            return {};
        struct stat st {};
        if (::lstat (file.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode) || st.st_uid != ::getuid()
            || (st.st_mode & 077) != 0)
        {
            Logger::warning ("KavroBackend: " + file.getFullPathName()
                             + " is ignored: it must be a file of yours that only you may read (chmod 600)");
            return {};
        }
        juce::var secrets;
        const auto read = OutsideText::readJsonFile (file, OutsideText::JsonType::object, secrets, 1 << 20);
        if (read.failed())
        {
            Logger::warning ("KavroBackend: " + file.getFullPathName() + " is ignored: " + read.getErrorMessage());
            return {};
        }
        return secrets;
    }

    std::string keyFor (const juce::var& section, const juce::var& secrets, const char* secretName, const char* defaultEnv)
    {
        const auto stored = secrets[secretName].toString().trim();
        if (stored.isNotEmpty())
            return stored.toStdString();
        auto envName = section["key_env"].toString().trim();
        if (envName.isEmpty())
            envName = defaultEnv;
        const auto* value = std::getenv (envName.toRawUTF8());
        return value != nullptr ? juce::String (value).trim().toStdString() : std::string();
    }
} // namespace

bool ModelConfig::has (const std::string& name) const
{
    if (name == "llm")
        return llm.has_value();
    if (name == "youtube")
        return youtube.has_value();
    return jobs.has_value() && (jobs->endpoints.count (name) > 0 || jobs->local.count (name) > 0);
}

ModelConfig ModelConfig::load (const juce::File& dataDir)
{
    ModelConfig config;
    const auto file = dataDir.getChildFile ("backend.json");
    if (! file.exists())
        return config;

    juce::var root;
    const auto read = OutsideText::readJsonFile (file, OutsideText::JsonType::object, root, 1 << 20);
    if (read.failed())
    {
        Logger::warning ("KavroBackend: " + file.getFullPathName() + " is ignored: " + read.getErrorMessage());
        return config;
    }
    const auto secrets = readSecrets (dataDir.getChildFile ("secrets.json"));

    if (const auto* origins = root["allowed_origins"].getArray())
        for (const auto& origin : *origins)
            if (origin.isString() && origin.toString().trim().isNotEmpty() && origin.toString().length() <= 256)
                config.allowedOrigins.add (origin.toString().trim());

    for (const char* section : { "llm", "jobs", "youtube" })
        for (const char* keyName : { "key", "api_key" })
            if (root[section].hasProperty (keyName))
                Logger::warning (juce::String ("KavroBackend: the key in \"") + section
                                 + "\" of backend.json is ignored; put it in secrets.json (mode 600) or the environment");

    if (const auto& llm = root["llm"]; llm.isObject())
    {
        Llm entry;
        entry.kind = llm["kind"].toString().trim().toLowerCase().toStdString();
        const auto base = trimmedBase (llm["base"]);
        entry.base = base.toStdString();
        entry.model = llm["model"].toString().trim().toStdString();
        entry.key = keyFor (llm, secrets, "llm", entry.kind == "openai" ? "OPENAI_API_KEY" : "ANTHROPIC_API_KEY");
        if (entry.kind != "anthropic" && entry.kind != "openai")
            Logger::warning ("KavroBackend: \"llm\" needs \"kind\" \"anthropic\" or \"openai\"; the language model stays unconfigured");
        else if (! isUsableBase (base))
            Logger::warning ("KavroBackend: \"llm\" needs a \"base\" that is https (or http to 127.0.0.1); the language model stays unconfigured");
        else if (entry.model.empty())
            Logger::warning ("KavroBackend: \"llm\" needs a \"model\"; the language model stays unconfigured");
        else if (entry.key.empty())
            Logger::warning ("KavroBackend: \"llm\" has no key (secrets.json or the environment); the language model stays unconfigured");
        else
            config.llm = std::move (entry);
    }

    if (const auto& jobs = root["jobs"]; jobs.isObject())
    {
        Jobs entry;
        const auto base = trimmedBase (jobs["base"]);
        entry.base = base.toStdString();
        entry.key = keyFor (jobs, secrets, "jobs", "RUNPOD_API_KEY");
        if (auto* endpoints = jobs["endpoints"].getDynamicObject())
        {
            for (const auto& p : endpoints->getProperties())
            {
                const auto id = p.value.toString().trim();
                // An endpoint id becomes one path segment of the upstream's address.
                if (id.isNotEmpty() && id.length() <= 128 && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"))
                    entry.endpoints[p.name.toString().toStdString()] = id.toStdString();
                else
                    Logger::warning ("KavroBackend: the endpoint of \"" + p.name.toString() + "\" is not a plain id; it stays unconfigured");
            }
        }
        if (auto* local = jobs["local"].getDynamicObject())
        {
            for (const auto& p : local->getProperties())
            {
                const auto kind = p.value.toString().trim();
                if (p.name.toString() == "tts" && kind == "espeak-ng")
                    entry.local["tts"] = kind.toStdString();
                else
                    Logger::warning ("KavroBackend: \"local\" knows only \"tts\": \"espeak-ng\"; \"" + p.name.toString() + "\" stays upstream");
            }
        }
        const bool hasUpstream = ! entry.endpoints.empty() || jobs.hasProperty ("base");
        if (hasUpstream && ! isUsableBase (base))
            Logger::warning ("KavroBackend: \"jobs\" needs a \"base\" that is https (or http to 127.0.0.1); upstream jobs stay unconfigured");
        else if (hasUpstream && entry.key.empty())
            Logger::warning ("KavroBackend: \"jobs\" has no key (secrets.json or the environment); upstream jobs stay unconfigured");
        if (! isUsableBase (base) || entry.key.empty())
            entry.endpoints.clear();
        // A job run here takes the local kind, whatever endpoint is also named.
        for (const auto& [name, kind] : entry.local)
            entry.endpoints.erase (name);
        if (! entry.endpoints.empty() || ! entry.local.empty())
            config.jobs = std::move (entry);
    }

    if (const auto& youtube = root["youtube"]; youtube.isObject())
    {
        ModelConfig::YouTube entry;
        const auto base = trimmedBase (youtube["base"]);
        entry.base = base.toStdString();
        entry.key = keyFor (youtube, secrets, "youtube", "YOUTUBE_API_KEY");
        if (! isUsableBase (base))
            Logger::warning ("KavroBackend: \"youtube\" needs a \"base\" that is https (or http to 127.0.0.1); video search stays unconfigured");
        else if (entry.key.empty())
            Logger::warning ("KavroBackend: \"youtube\" has no key (secrets.json or the environment); video search stays unconfigured");
        else
            config.youtube = std::move (entry);
    }
    return config;
}
} // namespace kavrodaw::backend
