#include "ui/library/SampleBrowser.h"

#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/LLMClient.h"
#include "library/analysis/EmbeddingIndex.h"
#include "library/catalogue/SampleLibraryDatabase.h"

namespace kavrodaw::ui
{
namespace
{
// A search query is a few hundred bytes; anything far larger is not one.
constexpr juce::int64 maxReplyBytes = 256 * 1024;
} // namespace

library::LibraryQuery parseAISearchResponse (const juce::String& reply)
{
    library::LibraryQuery q;
    q.limit = 2000;
    q.offset = 0;

    auto text = reply.trim();
    const auto open = text.indexOfChar ('{');
    const auto close = text.lastIndexOfChar ('}');

    if (open >= 0 && close > open)
        text = text.substring (open, close + 1);

    juce::var parsed;

    if (! OutsideText::parseJson (text, OutsideText::JsonType::object, parsed, maxReplyBytes).wasOk()
        || parsed.getDynamicObject() == nullptr)
    {
        q.searchText = reply.substring (0, 100);
        return q;
    }

    const auto* object = parsed.getDynamicObject();
    const auto number = [object] (const char* key) -> std::optional<double>
    {
        if (! object->hasProperty (key))
            return std::nullopt;

        const auto value = (double) object->getProperty (key);
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    };
    const auto text_ = [object] (const char* key) -> std::optional<juce::String>
    {
        if (! object->hasProperty (key))
            return std::nullopt;

        return object->getProperty (key).toString();
    };

    if (auto s = text_ ("searchText"))
        q.searchText = *s;

    q.bpmMin = number ("bpmMin");
    q.bpmMax = number ("bpmMax");
    q.keyFilter = text_ ("keyFilter");
    q.tagFilter = text_ ("tagFilter");
    q.genreFilter = text_ ("genreFilter");
    q.minDurationMs = number ("minDurationMs");
    q.maxDurationMs = number ("maxDurationMs");
    return q;
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
const juce::String& SampleBrowser::aiSearchSystemPrompt()
{
    static const juce::String prompt =
        "You are a sample library search assistant. The user describes what they want to find\n"
        "in natural language. Parse the intent into a structured JSON query object.\n"
        "\n"
        "Return ONLY valid JSON with these optional fields:\n"
        "{\n"
        "  \"searchText\": \"substring to match in name/tags/source\",\n"
        "  \"bpmMin\": number,\n"
        "  \"bpmMax\": number,\n"
        "  \"keyFilter\": \"e.g. Am, C#M\",\n"
        "  \"tagFilter\": \"e.g. kick, bass, pad, loop\",\n"
        "  \"genreFilter\": \"e.g. house, techno, dnb, hiphop, trap, ambient, pop\",\n"
        "  \"minDurationMs\": number,\n"
        "  \"maxDurationMs\": number\n"
        "}\n"
        "\n"
        "Rules:\n"
        "- If the user mentions a tempo or tempo range, set bpmMin and bpmMax. ALWAYS use a +/-5 range even for exact BPM.\n"
        "  For example 100 BPM gives bpmMin 95 and bpmMax 105; around 120 BPM gives 115 and 125.\n"
        "- If the user mentions an instrument or sound type, set tagFilter to the closest of: kick, snare, hat, clap, perc,\n"
        "  bass, sub, lead, pad, chord, atmo, fx, vocal, loop, one-shot.\n"
        "- If the user mentions a genre or style, set genreFilter to the closest of: house, techno, dnb, hiphop, trap,\n"
        "  ambient, pop (deep house gives house, drum and bass gives dnb).\n"
        "- If the user mentions a key or scale, set keyFilter (\"Am\" for A minor, \"CM\" for C major).\n"
        "- \"short\" or \"one-shot\" sets maxDurationMs to 2000.\n"
        "- \"long\" or \"loop\" sets minDurationMs to 2000.\n"
        "- searchText is only for free-form name or style words that do not overlap tagFilter or genreFilter; it must\n"
        "  not hold instrument names, type words or genre names. Examples: \"deep house bass loops around 130bpm in\n"
        "  A minor\" gives {\"genreFilter\": \"house\", \"tagFilter\": \"bass, loop\", \"bpmMin\": 125, \"bpmMax\": 135,\n"
        "  \"keyFilter\": \"Am\"}; \"funky break from Splice\" gives {\"tagFilter\": \"loop, perc\", \"searchText\": \"Splice\"}.\n"
        "- Omit fields that aren't relevant to the query.\n"
        "- Return ONLY the JSON object, no markdown, no explanation.";
    return prompt;
}

void SampleBrowser::performAISearch()
{
    if (database == nullptr || ! database->isOpen())
        return;

    aiSearchInProgress = true;
    searchSpinnerAngle = 0.0f;
    statusText.clear();
    scanningLabel.setText ("AI...", juce::dontSendNotification);
    scanningLabel.setVisible (true);
    timerHz = 60;
    startTimerHz (60);
    repaint();

    const auto request = searchText;
    Logger::info ("SampleBrowser: AI search for '" + request + "'");

    const auto finishQuickly = [this]
    {
        aiSearchInProgress = false;
        stopTimer();
        timerHz = 0;
        scanningLabel.setVisible (scanningActive);
    };

    if (embeddingIndex != nullptr && embeddingIndex->isClapAvailable())
    {
        Logger::info ("SampleBrowser: trying CLAP semantic search for '" + request + "'");
        const auto hits = embeddingIndex->queryByText (request, 200);

        if (! hits.empty() && database != nullptr)
        {
            std::vector<library::SampleRecord> records;

            for (const auto& hit : hits)
                if (auto record = database->getById (hit.sampleId))
                    records.push_back (std::move (*record));

            Logger::info ("SampleBrowser: CLAP search returned " + juce::String ((int) records.size()) + " results");
            statusText = "Found " + juce::String ((int) records.size()) + " results for '" + request + "' (semantic)";
            finishQuickly();
            showAISearchResults (records);
            return;
        }

        Logger::info ("SampleBrowser: CLAP returned " + juce::String ((int) hits.size())
                      + " results (below threshold), falling back to LLM");
    }

    if (llmClient != nullptr)
    {
        juce::WeakReference<SampleBrowser> weak (this);
        llmClient->sendCommand (request, aiSearchSystemPrompt(), juce::var(), juce::var(),
                                [weak, request] (const cloud::LLMClient::Response& response)
                                {
                                    const auto success = response.success;
                                    const auto text = response.text;
                                    juce::MessageManager::callAsync ([weak, request, success, text]
                                    {
                                        if (auto* browser = weak.get())
                                            browser->handleAIReply (success, text, request);
                                    });
                                });
        return;
    }

    Logger::warning ("SampleBrowser: AI search unavailable -- no LLMClient");
    finishQuickly();
    // The text search writes its own count; the fallback's reason is what the user must see.
    applyDatabaseFilters();
    statusText = "AI unavailable -- using text search";
    repaint();
}

void SampleBrowser::handleAIReply (bool success, const juce::String& replyText, const juce::String& request)
{
    if (database == nullptr || ! database->isOpen())
    {
        statusText = "Database unavailable";
        aiSearchInProgress = false;
        stopTimer();
        timerHz = 0;
        repaint();
        return;
    }

    aiSearchInProgress = false;
    scanningLabel.setVisible (scanningActive);

    if (! success)
    {
        Logger::warning ("SampleBrowser: AI search failed -- " + replyText);
        applyDatabaseFilters();
        statusText = "AI search failed -- falling back to text search";
        repaint();
        return;
    }

    const auto q = ui::parseAISearchResponse (replyText);
    auto line = "SampleBrowser: AI parsed query -- text='" + q.searchText + "' tag='" + q.tagFilter.value_or (juce::String()) + "'";

    if (q.bpmMin.has_value())
        line << " bpmMin=" << juce::String (*q.bpmMin);
    if (q.bpmMax.has_value())
        line << " bpmMax=" << juce::String (*q.bpmMax);
    if (q.keyFilter.has_value())
        line << " key=" << *q.keyFilter;

    Logger::info (line);

    auto rows = database->query (q);
    Logger::info ("SampleBrowser: AI query returned " + juce::String ((int) rows.size()) + " results");

    const auto run = [this, &rows] (const library::LibraryQuery& relaxed, const juce::String& logLine)
    {
        rows = database->query (relaxed);
        Logger::info (logLine + juce::String ((int) rows.size()));
    };

    if (rows.empty() && q.searchText.isNotEmpty())
    {
        auto relaxed = q;
        relaxed.searchText.clear();
        relaxed.limit = 2000;
        run (relaxed, "SampleBrowser: relax drop-searchText -> ");
    }

    if (rows.empty() && q.tagFilter.has_value())
    {
        library::LibraryQuery relaxed;
        relaxed.tagFilter = q.tagFilter;
        relaxed.limit = 2000;
        run (relaxed, "SampleBrowser: relax all-tags-no-constraints -> ");
    }

    juce::String primaryTag;

    if (q.tagFilter.has_value())
        for (const auto& part : juce::StringArray::fromTokens (*q.tagFilter, ",", {}))
            if (part.trim().isNotEmpty())
            {
                primaryTag = part.trim();
                break;
            }

    if (rows.empty() && primaryTag.isNotEmpty())
    {
        library::LibraryQuery relaxed;
        relaxed.tagFilter = primaryTag;
        relaxed.bpmMin = q.bpmMin;
        relaxed.bpmMax = q.bpmMax;
        relaxed.minDurationMs = q.minDurationMs;
        relaxed.maxDurationMs = q.maxDurationMs;
        relaxed.limit = 2000;
        rows = database->query (relaxed);
        Logger::info ("SampleBrowser: relax primary-tag+metadata '" + primaryTag + "' -> " + juce::String ((int) rows.size()));
    }

    if (rows.empty() && primaryTag.isNotEmpty())
    {
        library::LibraryQuery relaxed;
        relaxed.tagFilter = primaryTag;
        relaxed.limit = 2000;
        rows = database->query (relaxed);
        Logger::info ("SampleBrowser: relax primary-tag-only '" + primaryTag + "' -> " + juce::String ((int) rows.size()));
    }

    if (rows.empty())
    {
        library::LibraryQuery relaxed;
        relaxed.searchText = request;
        relaxed.limit = 2000;
        run (relaxed, "SampleBrowser: relax original-query -> ");
    }

    statusText = "Found " + juce::String ((int) rows.size()) + " results for '" + request + "'";
    showAISearchResults (rows);
}

void SampleBrowser::showAISearchResults (const std::vector<library::SampleRecord>& records)
{
    std::vector<Entry> rows;
    rows.reserve (records.size());

    for (const auto& record : records)
    {
        auto e = recordToEntry (record);
        e.description.clear();
        rows.push_back (std::move (e));
    }

    Logger::info ("SampleBrowser: showing " + juce::String ((int) rows.size()) + " AI search results");
    searchText.clear();
    searchField.setText ({}, juce::dontSendNotification);
    listMode = 2;
    backButton.setVisible (true);
    setEntries (std::move (rows));
    resized();
    repaint();
}
} // namespace kavrodaw::ui
