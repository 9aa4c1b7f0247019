#include "spatial/SpatialProtocol.h"

#include "app/JsonWriter.h"
#include "app/OutsideText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kavrodaw::spatial
{
namespace
{
    juce::DynamicObject::Ptr makeBaseMessage (const char* type)
    {
        juce::DynamicObject::Ptr message = new juce::DynamicObject();
        message->setProperty ("type", type);
        return message;
    }

    juce::String finish (juce::DynamicObject::Ptr message, const juce::var& data)
    {
        message->setProperty ("data", data);
        return JsonWriter::toString (juce::var (message.get()), true);
    }

    /** The message's "data" object, or null when the text is not an object holding one. */
    juce::DynamicObject* dataOf (const juce::String& text, juce::var& holder)
    {
        if (OutsideText::parseJson (text, OutsideText::JsonType::object, holder, maxClientMessageBytes).failed())
            return nullptr;
        return holder.getProperty ("data", {}).getDynamicObject();
    }

    float number (const juce::DynamicObject& data, const char* name)
    {
        const auto value = data.getProperty (name);
        const auto converted = (double) value;
        return std::isfinite (converted) ? (float) converted : 0.0f;
    }

    int wholeNumber (const juce::DynamicObject& data, const char* name)
    {
        const auto value = (double) data.getProperty (name);
        // Cut towards zero, inside the range of an int.
        if (! std::isfinite (value))
            return 0;
        return (int) juce::jlimit (-2147483648.0, 2147483647.0, std::trunc (value));
    }

    double finiteOrZero (float level) noexcept
    {
        return std::isfinite (level) ? (double) level : 0.0;
    }

    /** snprintf's length when it fit within both the buffer and the limit, else -1. */
    int fitted (int written, size_t capacity, int limit) noexcept
    {
        if (written <= 0 || written > limit || (size_t) written >= capacity)
            return -1;
        return written;
    }
} // namespace

bool isDiscoveryProbe (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return false;
    const auto* bytes = static_cast<const char*> (data);
    int start = 0, end = juce::jmin (size, protocol::maxDatagramBytes);
    while (start < end && juce::CharacterFunctions::isWhitespace (bytes[start]))
        ++start;
    while (end > start && juce::CharacterFunctions::isWhitespace (bytes[end - 1]))
        --end;
    const auto probeLength = (int) std::strlen (protocol::discoveryProbe);
    return end - start == probeLength && std::memcmp (bytes + start, protocol::discoveryProbe, (size_t) probeLength) == 0;
}

juce::String buildDiscoveryReply (int wsPort)
{
    return juce::String (protocol::discoveryReplyPrefix) + juce::String (wsPort);
}

juce::String buildTransportStateMessage (bool playing, bool recording, double positionBeats, double bpm,
                                         int timeSigNumerator, int timeSigDenominator, bool looping)
{
    juce::DynamicObject::Ptr data = new juce::DynamicObject();
    data->setProperty ("playing", playing);
    data->setProperty ("recording", recording);
    data->setProperty ("positionBeats", positionBeats);
    data->setProperty ("bpm", bpm);
    data->setProperty ("timeSigNumerator", timeSigNumerator);
    data->setProperty ("timeSigDenominator", timeSigDenominator);
    data->setProperty ("looping", looping);
    return finish (makeBaseMessage ("transport.state"), juce::var (data.get()));
}

juce::String buildProjectSyncMessage (const juce::String& name, double bpm, int timeSigNumerator,
                                      int timeSigDenominator, const juce::String& keyRoot,
                                      const juce::String& keyScale, int numTracks, const juce::var& tracks)
{
    juce::DynamicObject::Ptr data = new juce::DynamicObject();
    data->setProperty ("name", name);
    data->setProperty ("bpm", bpm);
    data->setProperty ("timeSigNumerator", timeSigNumerator);
    data->setProperty ("timeSigDenominator", timeSigDenominator);
    data->setProperty ("keyRoot", keyRoot);
    data->setProperty ("keyScale", keyScale);
    data->setProperty ("numTracks", numTracks);
    data->setProperty ("tracks", tracks.isArray() ? tracks : juce::var (juce::Array<juce::var>()));
    return finish (makeBaseMessage ("project.sync"), juce::var (data.get()));
}

juce::var buildTrackArray (const std::vector<TrackSummary>& tracks)
{
    juce::Array<juce::var> array;
    for (const auto& track : tracks)
    {
        juce::DynamicObject::Ptr item = new juce::DynamicObject();
        item->setProperty ("index", track.index);
        item->setProperty ("name", track.name);
        item->setProperty ("muted", track.muted);
        item->setProperty ("soloed", track.soloed);
        item->setProperty ("volumeDb", track.volumeDb);
        item->setProperty ("pan", track.pan);
        array.add (juce::var (item.get()));
    }
    return array;
}

juce::String buildWindowMetadataMessage (const juce::Array<WindowInfo>& windows)
{
    juce::Array<juce::var> array;
    for (const auto& window : windows)
    {
        juce::DynamicObject::Ptr item = new juce::DynamicObject();
        item->setProperty ("windowId", window.windowId);
        item->setProperty ("title", window.title);
        item->setProperty ("positionHint", window.positionHint);
        item->setProperty ("x", window.x);
        item->setProperty ("y", window.y);
        item->setProperty ("width", window.width);
        item->setProperty ("height", window.height);
        item->setProperty ("visible", window.visible);
        item->setProperty ("streamIndex", (int) window.streamIndex);
        if (window.codec.isNotEmpty())
            item->setProperty ("codec", window.codec);
        array.add (juce::var (item.get()));
    }
    return finish (makeBaseMessage ("window.metadata"), array);
}

int formatAudioFrame (char* out, size_t capacity, float peakL, float peakR, float rmsL, float rmsR,
                      juce::uint64 frame, double timestampMs) noexcept
{
    if (out == nullptr || capacity == 0)
        return -1;
    const int written = std::snprintf (out, capacity,
                                       "{\"type\":\"audio.frame\",\"peakL\":%.6f,\"peakR\":%.6f,\"rmsL\":%.6f,\"rmsR\":%.6f,"
                                       "\"frame\":%llu,\"timestampMs\":%.1f}",
                                       finiteOrZero (peakL), finiteOrZero (peakR), finiteOrZero (rmsL), finiteOrZero (rmsR),
                                       (unsigned long long) frame, std::isfinite (timestampMs) ? timestampMs : 0.0);
    return fitted (written, capacity, protocol::maxAudioFrameBytes);
}

int formatTransportPosition (char* out, size_t capacity, double beats) noexcept
{
    if (out == nullptr || capacity == 0)
        return -1;
    const int written = std::snprintf (out, capacity, "{\"type\":\"transport.position\",\"beats\":%.4f}",
                                       std::isfinite (beats) ? beats : 0.0);
    return fitted (written, capacity, protocol::maxTransportPositionBytes);
}

juce::String parseMessageType (const juce::String& text)
{
    juce::var message;
    if (OutsideText::parseJson (text, OutsideText::JsonType::object, message, maxClientMessageBytes).failed())
        return {};
    return message.getProperty ("type", {}).toString();
}

bool parseMouseEvent (const juce::String& text, MouseEvent& event)
{
    juce::var holder;
    auto* data = dataOf (text, holder);
    if (data == nullptr)
        return false;
    event.windowId = data->getProperty ("windowId").toString();
    event.action = data->getProperty ("action").toString();
    event.x = number (*data, "x");
    event.y = number (*data, "y");
    event.button = wholeNumber (*data, "button");
    event.wheelDeltaX = number (*data, "wheelDeltaX");
    event.wheelDeltaY = number (*data, "wheelDeltaY");
    return event.action.isNotEmpty();
}

bool parseGestureEvent (const juce::String& text, GestureEvent& event)
{
    juce::var holder;
    auto* data = dataOf (text, holder);
    if (data == nullptr)
        return false;
    event.windowId = data->getProperty ("windowId").toString();
    event.gesture = data->getProperty ("gesture").toString();
    event.value = number (*data, "value");
    event.deltaX = number (*data, "deltaX");
    event.deltaY = number (*data, "deltaY");
    event.deltaZ = number (*data, "deltaZ");
    return event.gesture.isNotEmpty();
}
} // namespace kavrodaw::spatial
