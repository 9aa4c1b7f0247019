#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace kavrodaw::plugins
{
/** A file that names a plug-in while its code runs in this process for a load or
    a prepare.

    Scope writes the marker before the call and removes it afterwards. A plug-in
    that takes the whole process down leaves its marker behind; the plug-in
    manager reads the surviving markers at its next start and blacklists the
    plug-ins they name, so one crashing plug-in cannot crash every project open.
    Markers live in "plugin_loading" inside the application-data folder "Kavro".
    Not for the audio thread.
*/
class PluginLoadMarker final
{
public:
    /** What a plug-in was doing when a marker or the crash record named it. */
    static constexpr const char* loadingActivity = "loading";       // a load or prepare
    static constexpr const char* processingActivity = "processing"; // audio
    static constexpr const char* editorActivity = "editor";         // making, showing or deleting its editor
    static constexpr const char* savingStateActivity = "saving";      // giving its state
    static constexpr const char* restoringStateActivity = "restoring"; // taking a state
    static constexpr const char* programActivity = "program";       // choosing or renaming a program, or reading them
    static constexpr const char* parameterActivity = "parameters";  // reading or setting its parameters' values and texts

    struct Entry
    {
        juce::String fileOrIdentifier;
        juce::String name;
        /** What the plug-in was doing: one of the activities above. */
        juce::String activity;
    };

    /** The activity as the user is told of it: "loading", "processing audio", "showing its
        editor", "saving its settings", "restoring its settings", "changing its program", "setting its
        parameters"; an unknown one reads as loading. */
    static juce::String describeActivity (const juce::String& activity);

    class Batch;

    /** One load or prepare. A plug-in of the stock "KavroInternal" format is our own
        code and gets no marker. Inside a Batch on the same thread, the batch's one
        marker names the plug-in while its scope lives; otherwise the scope writes a
        marker file of its own.
    */
    class Scope final
    {
    public:
        /** activity: what the marker names the plug-in as doing (loadingActivity unless a
            plug-in loaded long before is made anew to take its settings). */
        Scope (const juce::String& fileOrIdentifier, const juce::String& name, const juce::String& formatName = {},
               const char* activity = loadingActivity);
        ~Scope();

    private:
        juce::File file;
        Batch* batch = nullptr;
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    /** The loads of one pass (the graph of a project, a bounce's set-up) on one
        thread, sharing one marker file: it is made once, when the first hosted
        plug-in of the pass loads, and holds the name of whichever plug-in is loading
        at each moment (rewritten in place). No marker is synced to the disk: a crash of
        the process, not of the machine, is what it records. Gone when the batch
        ends. Batches on one thread nest; the innermost one serves.
    */
    class Batch final
    {
    public:
        Batch();
        ~Batch();

    private:
        friend class Scope;
        void begin (const juce::String& fileOrIdentifier, const juce::String& name, const char* activity);
        void end();
        void rewrite (const juce::String& text);

        Batch* outer = nullptr;
        juce::File file;
        int fd = -1;
        size_t writtenBytes = 0;
        bool failed = false;
        int depth = 0;
        JUCE_DECLARE_NON_COPYABLE (Batch)
    };

    /** True for the formats whose code is ours, loaded without a marker. */
    static bool needsMarker (const juce::String& formatName);

    static juce::File getMarkerFolder();

    /** Reads and deletes every marker left in the folder; one entry per marker. */
    static juce::Array<Entry> takeSurvivingMarkers();

    /** The text of a marker. */
    static juce::String makeMarkerText (const juce::String& fileOrIdentifier, const juce::String& name,
                                        const juce::String& activity);

    /** The crash record of this process: the marker a plug-in that takes the process down
        while it processes audio leaves behind (the crash layer writes it from its signal
        handler, see CrashReporter::installCrashRecord). Made ready once per process by the
        plug-in manager; a process that ends normally leaves none. */
    static void installCrashRecord();
    static juce::File getCrashRecordFile();
};
} // namespace kavrodaw::plugins
