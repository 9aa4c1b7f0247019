#include "game/DeezerChartClient.h"
#include "game/GameText.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::game
{
int DeezerChartClient::genreIdForName (const juce::String& name)
{
    const auto n = name.trim();
    struct Row
    {
        const char* names[3];
        int id;
    };
    static constexpr Row rows[] = {
        { { "Hip-Hop", "Hip Hop", "Rap" }, 116 },
        { { "Pop" }, 132 },
        { { "Rock" }, 152 },
        { { "Electronic", "Dance", "EDM" }, 113 },
        { { "R&B", "RnB" }, 165 },
        { { "Jazz" }, 129 },
        { { "Metal" }, 464 },
        { { "Reggae" }, 144 },
        { { "K-Pop", "KPop" }, 197 },
        { { "Soul", "Funk" }, 169 },
        { { "Latin" }, 2 },
    };
    for (const auto& row : rows)
        for (const auto* candidate : row.names)
            if (candidate != nullptr && n.equalsIgnoreCase (candidate))
                return row.id;
    return 0;
}

juce::String DeezerChartClient::labelForChart (int chartId)
{
    switch (chartId)
    {
        case 0:   return "Top";
        case 2:   return "Latin";
        case 113: return "Electronic";
        case 116: return "Hip-Hop";
        case 129: return "Jazz";
        case 132: return "Pop";
        case 144: return "Reggae";
        case 152: return "Rock";
        case 165: return "R&B";
        case 169: return "Soul";
        case 173: return "Soundtrack";
        case 197: return "K-Pop";
        case 464: return "Metal";
        default:  return {};
    }
}

juce::String DeezerChartClient::baseUrl()
{
    auto chosen = kavrodaw::chooseBaseUrl ("Deezer chart API", { AppSettings::getText (juce::Identifier ("deezerBaseUrl")) },
                                      defaultBaseUrl);
    while (chosen.endsWithChar ('/'))
        chosen = chosen.dropLastCharacters (1);
    return chosen;
}

juce::String DeezerChartClient::buildChartUrl (int chartId, int limit)
{
    return baseUrl() + "/chart/" + juce::String (chartId) + "/tracks?limit=" + juce::String (juce::jlimit (1, 100, limit));
}

std::vector<SongEntry> DeezerChartClient::parseChartJson (const juce::var& root)
{
    std::vector<SongEntry> entries;
    if (! text::isJsonObject (root))
        return entries;
    const auto* items = root["data"].getArray();
    if (items == nullptr)
        return entries;

    entries.reserve ((size_t) items->size());
    for (const auto& item : *items)
    {
        if (! text::isJsonObject (item))
            continue;
        SongEntry entry;
        entry.title = text::plainText (item, "title_short");
        if (entry.title.isEmpty())
            entry.title = text::plainText (item, "title");
        entry.previewUrl = text::plainText (item, "preview");
        if (const auto& artist = item["artist"]; text::isJsonObject (artist))
            entry.artist = text::plainText (artist, "name");
        if (const auto& album = item["album"]; text::isJsonObject (album))
        {
            entry.coverUrl = text::plainText (album, "cover_medium");
            if (entry.coverUrl.isEmpty())
                entry.coverUrl = text::plainText (album, "cover_big");
            if (entry.coverUrl.isEmpty())
                entry.coverUrl = text::plainText (album, "cover");
        }
        if (entry.title.isNotEmpty() && entry.artist.isNotEmpty())
            entries.push_back (std::move (entry));
    }
    return entries;
}

void DeezerChartClient::cancelAll()
{
    jobs.cancelAll();
}

void DeezerChartClient::fetchChart (int chartId, int limit, OnSuccess onSuccess, OnError onError)
{
    const auto url = buildChartUrl (chartId, limit);
    Logger::info ("DeezerChartClient: fetching " + url);

    const auto jobFlag = jobs.currentFlag();
    const auto label = labelForChart (chartId);

    const auto postError = [onError] (const juce::String& message)
    {
        if (onError)
            juce::MessageManager::callAsync ([onError, message] { onError (message); });
    };

    const auto started = jobs.start ([url, label, jobFlag, onSuccess, postError] (cloud::RequestCanceller& canceller)
    {
        cloud::HttpStream::Options options;
        options.connectTimeoutMs = connectTimeoutMs;
        options.totalTimeoutMs = totalTimeoutMs;
        options.canceller = &canceller;
        const auto reply = cloud::fetch (url, options, maxBodyBytes);

        if (jobFlag->load())
            return;
        if (! reply.connected)
        {
            postError ("Network error: could not reach Deezer");
            return;
        }

        juce::var root;
        if (! reply.complete
            || OutsideText::parseJson (reply.getBodyText(), OutsideText::JsonType::any, root, (juce::int64) maxBodyBytes).failed())
        {
            if (reply.tooLarge)
                Logger::warning ("DeezerChartClient: the answer of " + url + " is larger than "
                                 + juce::String ((int) (maxBodyBytes / (1024 * 1024))) + " MiB; not read");
            postError ("Invalid JSON response from Deezer");
            return;
        }

        auto entries = parseChartJson (root);
        if (label.isNotEmpty())
            for (auto& entry : entries)
                entry.genre = label;

        if (jobFlag->load() || ! onSuccess)
            return;
        juce::MessageManager::callAsync ([onSuccess, entries = std::move (entries)]() mutable { onSuccess (std::move (entries)); });
    });
    if (! started)
        postError ("Network error: could not reach Deezer");
}
} // namespace kavrodaw::game
