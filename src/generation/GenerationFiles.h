#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::generation
{
/** Where generated audio is put on disk, shared by every client: names that
    cannot leave their folder, new files created exclusively under unique
    names, and bytes written whole or not at all.

    Any thread; each call works on its own file.
*/
struct GenerationFiles final
{
    /** The longest id used as a file name. */
    static constexpr int maxIdLength = 64;

    /** True for 1 to 64 of the letters A-Z and a-z, the digits, '-' and '_'. */
    static bool isSafeId (const juce::String& id);

    /** The id when it is safe as a file name, else a fresh random id (32 hexadecimal digits). */
    static juce::String baseNameFor (const juce::String& requestId);

    /** Creates a new, empty file in the folder (made when missing): "<base>.<extension>"
        (a base that is not 1 to 128 plain characters gives way to a fresh id),
        or "<base>-2.<extension>", "-3" and on when the name is taken ("<base>(2).<extension>"
        and on with bracketedNumbers). The file is
        created exclusively and never through a symbolic link. An empty File when the
        folder cannot be made or no name could be claimed.
    */
    static juce::File claimNewFile (const juce::File& folder, const juce::String& base, const juce::String& extension,
                                   bool bracketedNumbers = false);

    /** Writes the bytes as a claimed file's whole content through the checked writer;
        on failure the claimed file is removed too.
    */
    [[nodiscard]] static juce::Result writeClaimedFile (const juce::File& file, const void* data, size_t numBytes);

    /** True when the path names a regular file inside the folder (both taken after
        their symbolic links are resolved).
    */
    static bool isRegularFileInside (const juce::File& file, const juce::File& folder);

    /** Decodes standard base64 after dropping every byte outside the codes 33 to 127
        (line breaks, blanks, control characters and non-ASCII bytes). False when
        what is left is not base64 or gives no bytes.
    */
    static bool decodeBase64Lenient (const juce::String& text, juce::MemoryBlock& bytes);

    /** Opens the file through the guarded audio readers; the reader's rate, channels
        and length, or false when no reader opens it.
    */
    static bool readAudioFacts (const juce::File& file, double& sampleRate, int& numChannels, double& lengthSeconds);

    /** The file extension the first bytes call for: "wav" (RIFF or RF64 WAVE), "flac",
        "ogg", "mp3" (an ID3 tag or an MPEG audio frame), or empty for anything else. */
    static juce::String audioExtensionFor (const void* data, size_t numBytes);
    static juce::String audioExtensionFor (const juce::File& file);

    /** Makes a written file fit for placing: renamed (within its folder, exclusively) to
        the extension its bytes call for, then opened through the guarded readers, which
        must find at least one frame. The settled file; or, when the bytes are no audio
        Kavro reads, an empty File with the reason, naming the file, in error, and the
        file removed, so that nothing of it stays behind.
    */
    static juce::File settleAudioFile (const juce::File& file, juce::String& error);
};
} // namespace kavrodaw::generation
