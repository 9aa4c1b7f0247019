#include "game/GameEngine.h"

#include "model/ActionExecutor.h"
#include "ai/actions/CoreActions.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "model/Project.h"

namespace kavrodaw::game
{
namespace
{
    /** The first row whose word occurs in the lower-cased text gives the answer. */
    juce::String firstMatch (const juce::String& textToSearch,
                             std::initializer_list<std::pair<std::initializer_list<const char*>, const char*>> rows,
                             const char* otherwise)
    {
        const auto lower = textToSearch.toLowerCase();
        for (const auto& [words, answer] : rows)
            for (const auto* word : words)
                if (lower.contains (word))
                    return answer;
        return otherwise;
    }

    juce::String tempoText (float tempo) { return juce::String ((int) tempo); }
} // namespace

juce::String GameEngine::instrumentToRole (const juce::String& instrument)
{
    return firstMatch (instrument,
                       { { { "drum", "percussion", "kit", "808" }, "drums" },
                         { { "bass" }, "bass" },
                         { { "chord", "piano", "keys", "organ", "pad" }, "chords" },
                         { { "lead", "melody", "vocal", "synth lead" }, "lead" },
                         { { "arp" }, "arp" },
                         { { "guitar" }, "melody" } },
                       "chords");
}

juce::String GameEngine::genreToMidiStyle (const juce::String& genre)
{
    return firstMatch (genre,
                       { { { "trap" }, "trap" },
                         { { "boom bap", "hip hop", "hip-hop" }, "boom_bap" },
                         { { "lo-fi", "lofi", "r&b" }, "lofi" },
                         { { "drill" }, "drill" },
                         { { "house" }, "house" },
                         { { "techno" }, "techno" },
                         { { "trance" }, "trance" },
                         { { "dubstep" }, "dubstep" },
                         { { "edm", "electronic" }, "edm" },
                         { { "metal" }, "metal" } },
                       "");
}

std::pair<juce::String, juce::String> GameEngine::splitKey (const juce::String& key)
{
    const auto k = key.trim();
    const auto beforeSpace = [&k]
    {
        const auto space = k.indexOfChar (' ');
        return (space < 0 ? k : k.substring (0, space)).trim();
    };

    if (k.endsWithIgnoreCase ("m"))
        return { k.dropLastCharacters (1).trim(), "minor" };
    if (k.containsIgnoreCase ("minor"))
        return { beforeSpace(), "minor" };
    if (k.containsIgnoreCase ("major"))
        return { beforeSpace(), "major" };
    return { k, "major" };
}

int GameEngine::computeXp() const
{
    return xpForScore (challengeResult.totalScore, difficulty);
}

//==============================================================================
bool GameEngine::executeToolCall (const juce::String& toolName, const juce::var& arguments)
{
    juce::String whyNot;
    auto action = registry.create (toolName, project, pluginManager, arguments, &whyNot);
    if (action == nullptr)
    {
        Logger::warning ("GameEngine: tool call " + toolName + " refused"
                         + (whyNot.isNotEmpty() ? ": " + whyNot : juce::String (" (no such tool)")));
        return false;
    }

    const auto performed = executor.perform (std::move (action));
    if (audioEngine != nullptr)
    {
        project.markDirty();
        project.sendChangeMessage();
        // Plug-ins, buses and routing reach the audio only through rebuilt processors.
        if (const auto* entry = registry.find (toolName); performed && entry != nullptr
                                                          && entry->postStep != ai::PostStep::none)
            audioEngine->rebuildProcessors();
    }
    return true;
}

void GameEngine::buildSongwritingPhases()
{
    phases.clear();
    const auto& sections = referenceAnalysis.structure;
    const auto count = juce::jmin ((int) sections.size(), maxPhases);
    if ((int) sections.size() > maxPhases)
        Logger::info ("GameEngine: the reference has " + juce::String ((int) sections.size())
                      + " sections; phases are made from the first " + juce::String (maxPhases));

    for (int i = 0; i < count; ++i)
    {
        const auto& section = sections[(size_t) i];
        Phase phase;
        phase.name = section.name + " (" + juce::String (section.bars) + " bars)";
        phase.description = section.description;
        if (! section.instruments.isEmpty())
            phase.description << "\nInstruments: " << section.instruments.joinIntoString (", ");
        phase.description << "\nEnergy: " << section.energy;
        phase.durationSeconds = phaseSecondsFor (difficulty);
        phases.push_back (std::move (phase));
    }
}

void GameEngine::buildSoundDesignPhases()
{
    phases.clear();
    phases.push_back ({ currentTopic.title + " Challenge", currentTopic.description, phaseSecondsFor (difficulty) });
}

void GameEngine::setupProjectForSongwriting()
{
    // Tempo, key and tracks are one step: one undo takes the whole set-up back.
    model::ActionExecutor::ScopedTransaction step (executor, setUpStepName);
    auto* tempo = new juce::DynamicObject();
    tempo->setProperty ("bpm", (double) referenceAnalysis.tempo);
    executeToolCall ("set_tempo", juce::var (tempo));

    if (referenceAnalysis.key.isNotEmpty())
    {
        const auto [root, scale] = splitKey (referenceAnalysis.key);
        if (root.isNotEmpty() && ! executor.perform (std::make_unique<ai::SetMusicalKeyAction> (project, root.toUpperCase(), scale)))
            Logger::warning ("GameEngine: the reference's key " + referenceAnalysis.key + " could not be set");
    }

    // One create_tracks call per track type, in the order the types first appear:
    // audio tracks for vocals, MIDI tracks for everything else.
    juce::StringArray typeOrder;
    std::map<juce::String, juce::StringArray> namesByType;
    for (const auto& instrument : referenceAnalysis.instruments)
    {
        const auto type = instrument.toLowerCase().contains ("vocal") ? juce::String ("audio") : juce::String ("midi");
        typeOrder.addIfNotAlreadyThere (type);
        namesByType[type].add (instrument);
    }
    for (const auto& type : typeOrder)
    {
        const auto& names = namesByType[type];
        for (int start = 0; start < names.size(); start += 100)
        {
            juce::Array<juce::var> chunk;
            for (int i = start; i < juce::jmin (names.size(), start + 100); ++i)
                chunk.add (names[i]);
            auto* args = new juce::DynamicObject();
            args->setProperty ("count", chunk.size());
            args->setProperty ("track_type", type);
            args->setProperty ("names", chunk);
            executeToolCall ("create_tracks", juce::var (args));
        }
    }
}

void GameEngine::generateSectionSkeleton()
{
    // Section markers come from the game panel's own option; the skeleton adds nothing to the project.
}

void GameEngine::startSongwriting (Difficulty newDifficulty, bool generateSkeleton)
{
    beginNewGeneration();
    mode = GameMode::Songwriting;
    difficulty = newDifficulty;
    currentPhaseIndex = 0;
    phaseResults.clear();
    buildSongwritingPhases();
    postCoachMessage ("Setting up project...");
    setState (GameState::SettingUp);
    setupProjectForSongwriting();

    if (generateSkeleton)
    {
        generateSectionSkeleton();
        postCoachMessage ("Section skeleton generated for " + juce::String ((int) referenceAnalysis.structure.size())
                          + " sections.");
    }

    const auto minutes = phases.empty() ? 0 : phases.front().durationSeconds / 60;
    postCoachMessage ("Let's go! " + difficultyDisplayName (difficulty) + " mode. You have " + juce::String (minutes)
                      + "min per section.");

    secondsRemaining = phases.empty() ? 0 : phases.front().durationSeconds;
    phaseStartTime = juce::Time::currentTimeMillis();
    setState (GameState::ActivePhase);
    startTimer (1000);
}

void GameEngine::startSoundDesign (const SoundDesignTopic& topic, Difficulty newDifficulty)
{
    beginNewGeneration();
    mode = GameMode::SoundDesign;
    difficulty = newDifficulty;
    currentTopic = topic;
    currentPhaseIndex = 0;
    phaseResults.clear();
    buildSoundDesignPhases();
    postCoachMessage ("Setting up " + topic.title + " challenge...");
    setState (GameState::SettingUp);

    const auto& ref = referenceAnalysis;
    sendRequest ("Set up a " + topic.title + " challenge for the song \"" + ref.song + "\" by " + ref.artist
                     + ". Genre: " + ref.genre + ". Tempo: " + tempoText (ref.tempo) + " BPM. Key: " + ref.key
                     + ". Difficulty: " + difficultyDisplayName (difficulty) + ".",
                 buildSoundDesignSetupPrompt(), registry.getFunctionDefinitions(),
                 [this] (const cloud::LLMClient::Response& response)
    {
        if (! response.success)
        {
            challengeFailed ("Set-up failed: " + reasonOf (response));
            return;
        }
        const auto text = stripMarkdown (response.text);
        if (response.functionCalls.empty() && text.isEmpty())
        {
            challengeFailed ("Set-up failed: the language model's answer was empty.");
            return;
        }

        {
            // The model's set-up is one step: one undo takes all of it back.
            model::ActionExecutor::ScopedTransaction step (executor, setUpStepName);
            for (const auto& call : response.functionCalls)
                executeToolCall (call.name, call.arguments);
        }

        if (text.isNotEmpty())
            postCoachMessage (text);

        if (phases.empty())
        {
            postCoachMessage ("Failed to set up challenge phases.");
            setState (GameState::Briefing);
            return;
        }
        secondsRemaining = phases.front().durationSeconds;
        phaseStartTime = juce::Time::currentTimeMillis();
        setState (GameState::ActivePhase);
        startTimer (1000);
    });
}

//==============================================================================
juce::String GameEngine::buildCoachingSystemPrompt() const
{
    const auto& ref = referenceAnalysis;
    juce::String prompt = "You are a music production coach inside a DAW game mode. The user is recreating \"" + ref.song
                        + "\" by " + ref.artist + ". Genre: " + ref.genre + ". Key: " + ref.key + ". Tempo: "
                        + tempoText (ref.tempo) + " BPM.\n\n";

    if (mode != GameMode::Songwriting)
    {
        prompt << "Mode: Sound Design. Topic: " << currentTopic.title << ".\n"
               << "Help the user understand and apply this technique. Focus on practical, actionable advice about plugin "
                  "settings and signal flow.\n";
    }
    else
    {
        prompt << "Mode: Songwriting. The user is building each section of the song.\n"
               << "Difficulty: " << difficultyDisplayName (difficulty) << ".\n";
        if (difficulty == Difficulty::Chill)
            prompt << "Give specific, helpful hints including chord progressions, rhythmic patterns, and note suggestions.\n";
        else if (difficulty == Difficulty::Standard)
            prompt << "Give general direction without being too specific. Let them figure out the details.\n";
        else
            prompt << "Be brief. Just point them in the right direction.\n";
    }
    prompt << "\nKeep responses concise (2-4 sentences). Be encouraging but honest.";
    return prompt;
}

juce::String GameEngine::buildPhaseReviewPrompt() const
{
    return buildCoachingSystemPrompt()
         + "\n\nYou are reviewing the user's work after a timed phase. Look at the current project state (tracks, clips, "
           "plugins) and evaluate what they've done. Return ONLY JSON: {\"feedback\": \"2-3 sentences about what went well "
           "and one improvement\", \"score\": <1-10>}";
}

juce::String GameEngine::buildFinalReviewPrompt() const
{
    return buildCoachingSystemPrompt()
         + "\n\nProvide a final review of the complete challenge. Look at the full project state. Summarize what the user "
           "achieved, highlight strengths, suggest one area for growth. Return ONLY JSON: {\"summary\": \"3-5 sentence "
           "review\", \"totalScore\": <1-100>}";
}

juce::String GameEngine::buildSoundDesignSetupPrompt() const
{
    const auto& ref = referenceAnalysis;
    juce::String prompt = "You are setting up a sound design challenge in a DAW. Topic: " + currentTopic.title
                        + ". Reference song: \"" + ref.song + "\" by " + ref.artist + ". Genre: " + ref.genre
                        + ". Tempo: " + tempoText (ref.tempo) + " BPM. Key: " + ref.key
                        + ".\n\nUse the available tools to:\n1. Create the necessary tracks (e.g., drum track, bass track, "
                          "bus)\n2. Set the tempo\n3. Create any buses needed for the technique\n4. Add sends if needed\n\n"
                          "After setting up, explain the challenge to the user in your text response. Be specific about "
                          "what they need to do. Difficulty: "
                        + difficultyDisplayName (difficulty) + ".\n";
    if (difficulty == Difficulty::Chill)
        prompt << "Give detailed step-by-step instructions.\n";
    else if (difficulty == Difficulty::Standard)
        prompt << "Explain the concept briefly and let them figure out the specifics.\n";
    else
        prompt << "Just name the technique and let them work.\n";
    return prompt;
}
} // namespace kavrodaw::game
