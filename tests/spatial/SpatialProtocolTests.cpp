#include "app/WebSocketFrame.h"
#include "spatial/SpatialProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace kavrodaw::spatial
{
namespace
{
    std::vector<int> bytesOf (const juce::MemoryBlock& block, size_t count)
    {
        std::vector<int> out;
        for (size_t i = 0; i < juce::jmin (count, block.getSize()); ++i)
            out.push_back ((int) static_cast<const juce::uint8*> (block.getData())[i]);
        return out;
    }
} // namespace

TEST (SpatialProtocol, BeaconAndCloseAnswerAreTheirExactBytes)
{
    const auto beacon = kavrodaw::encodeBinaryFrame (protocol::beacon, sizeof (protocol::beacon));
    EXPECT_EQ (bytesOf (beacon, 16), (std::vector<int> { 0x82, 0x08, 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04 }));
    EXPECT_EQ (bytesOf (kavrodaw::encodeCloseFrame (1000), 8), (std::vector<int> { 0x88, 0x02, 0x03, 0xE8 }));
}

TEST (SpatialProtocol, ServerFramesTakeTheShortestLengthForm)
{
    const struct { size_t length; std::vector<int> header; } cases[] = {
        { 100, { 0x81, 100 } },
        { 200, { 0x81, 126, 0x00, 0xC8 } },
        { 70000, { 0x81, 127, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        const auto frame = kavrodaw::encodeTextFrame (juce::String::repeatedString ("a", (int) c.length));
        EXPECT_EQ (frame.getSize(), c.header.size() + c.length);
        EXPECT_EQ (bytesOf (frame, c.header.size()), c.header);
    }
}

TEST (SpatialProtocol, BuiltMessagesAreOneLineJsonWithTypeThenData)
{
    const struct { const char* label; juce::String built; const char* expected; } cases[] = {
        { "transport.state", buildTransportStateMessage (true, false, 4.5, 128.0, 3, 4, true),
          R"({"type": "transport.state", "data": {"playing": true, "recording": false, "positionBeats": 4.5, "bpm": 128.0, )"
          R"("timeSigNumerator": 3, "timeSigDenominator": 4, "looping": true}})" },
        { "project.sync without tracks", buildProjectSyncMessage ("Song", 90.0, 4, 4, "C", "major", 0, buildTrackArray ({})),
          R"({"type": "project.sync", "data": {"name": "Song", "bpm": 90.0, "timeSigNumerator": 4, "timeSigDenominator": 4, )"
          R"("keyRoot": "C", "keyScale": "major", "numTracks": 0, "tracks": []}})" },
        { "project.sync with a track",
          buildProjectSyncMessage ("S", 120.0, 4, 4, "A", "minor", 1, buildTrackArray ({ { 0, "Bass", true, false, -6.0, 0.25 } })),
          R"({"type": "project.sync", "data": {"name": "S", "bpm": 120.0, "timeSigNumerator": 4, "timeSigDenominator": 4, )"
          R"("keyRoot": "A", "keyScale": "minor", "numTracks": 1, "tracks": [{"index": 0, "name": "Bass", "muted": true, )"
          R"("soloed": false, "volumeDb": -6.0, "pan": 0.25}]}})" },
        { "window.metadata, empty list", buildWindowMetadataMessage ({}), R"({"type": "window.metadata", "data": []})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (c.built, juce::String (c.expected));
    }
}

TEST (SpatialProtocol, WindowMetadataLeavesAnEmptyCodecOutAndPutsANamedOneLast)
{
    WindowInfo plain { "4711", "Kavro", "main", 1, 2, 300, 200, true, 0, {} };
    WindowInfo streamed = plain;
    streamed.streamIndex = 3;
    streamed.codec = "mjpeg";
    const auto text = buildWindowMetadataMessage ({ plain, streamed });

    const auto parsed = juce::JSON::parse (text);
    const auto* windows = parsed["data"].getArray();
    ASSERT_NE (windows, nullptr);
    ASSERT_EQ (windows->size(), 2);
    EXPECT_FALSE (windows->getReference (0).getDynamicObject()->hasProperty ("codec"));
    const auto& props = windows->getReference (1).getDynamicObject()->getProperties();
    EXPECT_EQ (props.getName (props.size() - 1).toString(), "codec");
    EXPECT_EQ (props["codec"].toString(), "mjpeg");
    EXPECT_EQ ((int) props["streamIndex"], 3);
}

TEST (SpatialProtocol, InputParsersFillWhatIsUsableAndRefuseTheRest)
{
    const struct { const char* label; const char* text; bool accepted; const char* action; int button; float x; } cases[] = {
        { "whole message", R"({"type":"input.mouse","data":{"windowId":"7","action":"down","x":10.5,"y":2,"button":2}})", true, "down", 2, 10.5f },
        { "button 1.9 cut towards zero", R"({"type":"input.mouse","data":{"action":"up","button":1.9}})", true, "up", 1, 0.0f },
        { "numbers given as text", R"({"type":"input.mouse","data":{"action":"move","x":"12.25","button":"1"}})", true, "move", 1, 12.25f },
        { "booleans as 1 and 0", R"({"type":"input.mouse","data":{"action":"move","x":true}})", true, "move", 0, 1.0f },
        { "empty action refused", R"({"type":"input.mouse","data":{"windowId":"7","action":"","x":1,"y":1,"button":0}})", false, "", 0, 1.0f },
        { "data not an object", R"({"type":"input.mouse","data":[1,2]})", false, "keep", 9, 9.0f },
        { "an array, not an object", R"([{"type":"input.mouse"}])", false, "keep", 9, 9.0f },
        { "not JSON", "{\"type\":", false, "keep", 9, 9.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        MouseEvent event;
        event.action = "keep";
        event.button = 9;
        event.x = 9.0f;
        EXPECT_EQ (parseMouseEvent (c.text, event), c.accepted);
        EXPECT_EQ (event.action, juce::String (c.action));
        EXPECT_EQ (event.button, c.button);
        EXPECT_FLOAT_EQ (event.x, c.x);
    }

    GestureEvent gesture;
    EXPECT_TRUE (parseGestureEvent (R"({"type":"input.gesture","data":{"windowId":4711,"gesture":"pinch","value":1.5,"deltaZ":3}})", gesture));
    EXPECT_EQ (gesture.windowId, "4711");
    EXPECT_FLOAT_EQ (gesture.value, 1.5f);
    EXPECT_FLOAT_EQ (gesture.deltaZ, 3.0f);
    EXPECT_FALSE (parseGestureEvent (R"({"type":"input.gesture","data":{"value":1}})", gesture));
}

TEST (SpatialProtocol, MessageTypeIsEmptyForAnythingButAnObject)
{
    const struct { const char* text; const char* type; } cases[] = {
        { R"({"type":"input.mouse"})", "input.mouse" },
        { R"({"data":{}})", "" },
        { R"(["input.mouse"])", "" },
        { "42", "" },
        { "not json", "" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (parseMessageType (c.text), juce::String (c.type));
    }

    // Deeper than any guarded reader accepts: refused without a recursive parse.
    const auto deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    EXPECT_EQ (parseMessageType (deep), juce::String());
}

TEST (SpatialProtocol, FormattedFramesHaveFixedDecimalsNoSpacesAndStayJson)
{
    char buffer[protocol::audioFrameBufferBytes];
    int length = formatAudioFrame (buffer, sizeof (buffer), 0.5f, 0.25f, 0.125f, 1.0f, 0, 12.34);
    ASSERT_GT (length, 0);
    EXPECT_EQ (juce::String (buffer, (size_t) length),
               R"({"type":"audio.frame","peakL":0.500000,"peakR":0.250000,"rmsL":0.125000,"rmsR":1.000000,"frame":0,"timestampMs":12.3})");

    length = formatAudioFrame (buffer, sizeof (buffer), std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 18446744073709551615ull, 1.0);
    ASSERT_GT (length, 0);
    const juce::String odd (buffer, (size_t) length);
    EXPECT_TRUE (odd.contains ("\"peakL\":0.000000,\"peakR\":0.000000"));
    EXPECT_TRUE (odd.contains ("\"frame\":18446744073709551615"));
    // JUCE's own reader overflows on integers past 64 signed bits, so the JSON check takes a
    // frame number it can read; what matters here is that non-finite levels stay JSON.
    length = formatAudioFrame (buffer, sizeof (buffer), std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 7, 1.0);
    ASSERT_GT (length, 0);
    EXPECT_TRUE (juce::JSON::parse (juce::String (buffer, (size_t) length)).isObject());

    // Levels so large that the text passes 255 bytes are not sent.
    EXPECT_EQ (formatAudioFrame (buffer, sizeof (buffer), 3e38f, 3e38f, 3e38f, 3e38f, 1, 1.0), -1);
    EXPECT_EQ (formatAudioFrame (buffer, 10, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1.0), -1);

    char position[protocol::transportPositionBufferBytes];
    length = formatTransportPosition (position, sizeof (position), 3.14159);
    ASSERT_GT (length, 0);
    EXPECT_EQ (juce::String (position, (size_t) length), R"({"type":"transport.position","beats":3.1416})");
    EXPECT_EQ (formatTransportPosition (position, sizeof (position), 1e60), -1);
}

TEST (SpatialProtocol, DiscoveryProbeIsExactAfterTrimming)
{
    const struct { const char* label; juce::String bytes; bool probe; } cases[] = {
        { "bare", "KAVRO_DAW_DISCOVER", true },
        { "line end", "KAVRO_DAW_DISCOVER\r\n", true },
        { "spaces around", "  KAVRO_DAW_DISCOVER \t", true },
        { "lower case", "kavro_daw_discover", false },
        { "prefix only", "KAVRO_DAW_DISCOVE", false },
        { "more after", "KAVRO_DAW_DISCOVER!", false },
        { "empty", "", false },
        { "probe past the 255 bytes read", juce::String::repeatedString (" ", 250) + "KAVRO_DAW_DISCOVER", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (isDiscoveryProbe (c.bytes.toRawUTF8(), (int) c.bytes.getNumBytesAsUTF8()), c.probe);
    }
    EXPECT_EQ (buildDiscoveryReply (9877), "KAVRO_DAW_HERE:9877");
    EXPECT_EQ (buildDiscoveryReply (9877).getNumBytesAsUTF8(), 19u);
}
} // namespace kavrodaw::spatial
