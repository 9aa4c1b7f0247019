#include "game/AlbumArtCache.h"

#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "app/UserFolders.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

namespace kavrodaw::game
{
namespace
{
    juce::File fileIn (const juce::File& folder, const juce::String& address)
    {
        return folder.getChildFile (juce::MD5 (address.toUTF8()).toHexString() + ".bin");
    }

    /** Covers come from https anywhere, or from this machine. */
    bool mayFetchCover (const juce::String& address)
    {
        return kavrodaw::mayCarryCredentials (address);
    }
} // namespace

void AlbumArtCache::State::touchLru (const std::string& key)
{
    recency.remove (key);
    recency.push_front (key);
}

void AlbumArtCache::State::insertLru (const std::string& key, const juce::Image& image)
{
    images[key] = image;
    touchLru (key);
    evictIfNeeded();
}

void AlbumArtCache::State::evictIfNeeded()
{
    while ((int) images.size() > capacity && ! recency.empty())
    {
        images.erase (recency.back());
        recency.pop_back();
    }
}

//==============================================================================
AlbumArtCache::AlbumArtCache()
{
    state->folder = defaultCacheDir();
}

AlbumArtCache::~AlbumArtCache()
{
    cancelAll();
}

juce::File AlbumArtCache::defaultCacheDir()
{
    return kavroConfigFolder().getChildFile ("cache").getChildFile ("deezer").getChildFile ("art");
}

void AlbumArtCache::setCacheDir (const juce::File& folder)
{
    std::lock_guard<std::mutex> guard (state->lock);
    state->folder = folder;
}

juce::File AlbumArtCache::diskFileFor (const juce::String& address) const
{
    std::lock_guard<std::mutex> guard (state->lock);
    return fileIn (state->folder, address);
}

juce::Image AlbumArtCache::decode (const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return {};
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
}

int AlbumArtCache::getNumInMemory() const
{
    std::lock_guard<std::mutex> guard (state->lock);
    return (int) state->images.size();
}

juce::Image AlbumArtCache::getCached (const juce::String& address)
{
    if (address.isEmpty())
        return {};
    const std::string key (address.toRawUTF8());
    std::lock_guard<std::mutex> guard (state->lock);
    const auto found = state->images.find (key);
    if (found == state->images.end())
        return {};
    state->touchLru (key);
    return found->second;
}

void AlbumArtCache::cancelAll()
{
    jobs.cancelAll();
    std::lock_guard<std::mutex> guard (state->lock);
    state->pending.clear();
}

void AlbumArtCache::getAsync (const juce::String& address, Callback callback)
{
    if (address.isEmpty())
    {
        if (callback)
            callback ({});
        return;
    }

    const std::string key (address.toRawUTF8());
    juce::File folder;
    {
        std::lock_guard<std::mutex> guard (state->lock);
        if (const auto found = state->images.find (key); found != state->images.end())
        {
            state->touchLru (key);
            if (callback)
                callback (found->second);
            return;
        }
        if (const auto waiting = state->pending.find (key); waiting != state->pending.end())
        {
            if (callback)
                waiting->second.push_back (std::move (callback));
            return;
        }
        auto& callbacks = state->pending[key];
        if (callback)
            callbacks.push_back (std::move (callback));
        folder = state->folder;
    }

    const auto jobFlag = jobs.currentFlag();
    jobs.start ([shared = state, address, key, jobFlag, folder] (cloud::RequestCanceller& canceller)
                   { download (shared, address, key, jobFlag, folder, canceller); });
}

void AlbumArtCache::download (std::shared_ptr<State> shared, juce::String address, std::string key,
                              game::CancelFlag jobFlag, juce::File folder, cloud::RequestCanceller& canceller)
{
    if (jobFlag->load())
        return;

    const auto file = fileIn (folder, address);
    juce::MemoryBlock bytes;
    bool fromDisk = false;
    if (file.existsAsFile() && file.getSize() > 0
        && OutsideText::readFileBytes (file, bytes, (juce::int64) maxDownloadBytes).wasOk())
        fromDisk = true;

    if (! fromDisk)
    {
        bytes.reset();
        if (! mayFetchCover (address))
            Logger::warning ("AlbumArtCache: refusing to fetch " + kavrodaw::originOf (address) + " (only https, or http on this machine)");
        else
        {
            cloud::HttpStream::Options options;
            options.connectTimeoutMs = connectTimeoutMs;
            options.totalTimeoutMs = totalTimeoutMs;
            options.canceller = &canceller;
            auto reply = cloud::fetch (address, options, maxDownloadBytes);
            if (! reply.connected)
                Logger::warning ("AlbumArtCache: failed to fetch " + address);
            else if (reply.status >= 200 && reply.status < 300 && reply.complete)
                bytes = std::move (reply.body);
        }
    }

    if (jobFlag->load())
        return;

    const auto image = decode (bytes);
    if (image.isValid() && ! fromDisk)
    {
        // Only bytes that decode are kept, so a broken answer is fetched again next time.
        if (folder.createDirectory())
            (void) AtomicFileWriter::write (file, [&bytes] (juce::OutputStream& out) { return out.write (bytes.getData(), bytes.getSize()); });
    }

    std::vector<Callback> waiting;
    {
        std::lock_guard<std::mutex> guard (shared->lock);
        if (jobFlag->load())
            return;
        if (image.isValid())
            shared->insertLru (key, image);
        if (const auto found = shared->pending.find (key); found != shared->pending.end())
        {
            waiting = std::move (found->second);
            shared->pending.erase (found);
        }
    }

    if (! waiting.empty())
        juce::MessageManager::callAsync ([waiting = std::move (waiting), image, jobFlag]
        {
            if (jobFlag->load())
                return;
            for (const auto& callback : waiting)
                if (callback)
                    callback (image);
        });
}
} // namespace kavrodaw::game
