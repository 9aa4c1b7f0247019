#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavrodaw::spatial
{
/** One mouse input from a companion client, in the target window's own logical pixels. */
struct MouseEvent
{
    juce::String windowId;
    /** "down", "up", "move", "drag", "doubleclick" or "wheel". */
    juce::String action;
    float x = 0.0f;
    float y = 0.0f;
    /** 0 left, 1 right, 2 middle. */
    int button = 0;
    float wheelDeltaX = 0.0f;
    float wheelDeltaY = 0.0f;
};

/** One gesture input from a companion client. */
struct GestureEvent
{
    juce::String windowId;
    juce::String gesture;
    float value = 0.0f;
    float deltaX = 0.0f;
    float deltaY = 0.0f;
    float deltaZ = 0.0f;
};

/** One window as companions see it, serialised by buildWindowMetadataMessage. */
struct WindowInfo
{
    juce::String windowId;
    juce::String title;
    juce::String positionHint;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool visible = false;
    juce::uint16 streamIndex = 0;
    /** "h264" or "mjpeg"; empty leaves the member out. */
    juce::String codec;
};

/** One track of a "project.sync" message. */
struct TrackSummary
{
    int index = 0;
    juce::String name;
    bool muted = false;
    bool soloed = false;
    double volumeDb = 0.0;
    double pan = 0.0;
};

/** What a "project.sync" message tells a client of the project. */
struct ProjectSummary
{
    juce::String name;
    double bpm = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    juce::String keyRoot;
    juce::String keyScale;
    int numTracks = 0;
    std::vector<TrackSummary> tracks;
};

namespace protocol
{
    /** The discovery probe a client sends, compared after trimming white space. */
    inline constexpr const char* discoveryProbe = "KAVRO_DAW_DISCOVER";
    /** The reply's text before the WebSocket port's digits. */
    inline constexpr const char* discoveryReplyPrefix = "KAVRO_DAW_HERE:";
    /** The most bytes of a datagram that are read. */
    inline constexpr int maxDatagramBytes = 255;

    /** The payload of the binary frame each client receives right after its upgrade. */
    inline constexpr juce::uint8 beacon[8] = { 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04 };

    /** The longest "audio.frame" text that is sent, and the buffer it is formatted in. */
    inline constexpr int maxAudioFrameBytes = 255;
    inline constexpr size_t audioFrameBufferBytes = 256;
    /** The longest "transport.position" text that is sent, and its buffer. */
    inline constexpr int maxTransportPositionBytes = 79;
    inline constexpr size_t transportPositionBufferBytes = 80;
} // namespace protocol

/** True when the datagram's bytes, with white space trimmed at both ends, are exactly the probe. */
bool isDiscoveryProbe (const void* data, int size);

/** "KAVRO_DAW_HERE:" and the port's decimal digits. */
juce::String buildDiscoveryReply (int wsPort);

juce::String buildTransportStateMessage (bool playing, bool recording, double positionBeats, double bpm,
                                         int timeSigNumerator, int timeSigDenominator, bool looping);

/** "project.sync"; tracks is a JSON array of track objects (see buildTrackArray). */
juce::String buildProjectSyncMessage (const juce::String& name, double bpm, int timeSigNumerator,
                                      int timeSigDenominator, const juce::String& keyRoot,
                                      const juce::String& keyScale, int numTracks, const juce::var& tracks);

/** The "tracks" array of a project summary, one object per track in its order. */
juce::var buildTrackArray (const std::vector<TrackSummary>& tracks);

juce::String buildWindowMetadataMessage (const juce::Array<WindowInfo>& windows);

/** Formats "audio.frame" into out without allocating. Returns the text's length, or
    -1 (nothing to send) when it would not fit in protocol::maxAudioFrameBytes or out
    is too small. Levels that are not finite are written as 0, so the text stays JSON.
*/
int formatAudioFrame (char* out, size_t capacity, float peakL, float peakR, float rmsL, float rmsR,
                      juce::uint64 frame, double timestampMs) noexcept;

/** Formats "transport.position" into out without allocating; the length, or -1 as above. */
int formatTransportPosition (char* out, size_t capacity, double beats) noexcept;

/** The "type" of a client message; empty when the text is not a JSON object. The
    text is read through the guarded JSON entry point, at most maxClientMessageBytes. */
juce::String parseMessageType (const juce::String& text);

/** Fills the record from an "input.mouse" message's "data"; true when its action is not empty.
    Text that is not an object, or a "data" that is not one, leaves the record untouched. */
bool parseMouseEvent (const juce::String& text, MouseEvent& event);

/** As parseMouseEvent, for "input.gesture"; true when its gesture is not empty. */
bool parseGestureEvent (const juce::String& text, GestureEvent& event);

/** The largest client message the parsers read. */
inline constexpr int maxClientMessageBytes = 64 * 1024;
} // namespace kavrodaw::spatial
