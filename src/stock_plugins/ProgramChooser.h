#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw::stock::ui
{
/** One row of the sample browser: a catalogued sample, or a program of a stock editor
    (then `filePath` is empty and `databaseId` holds the program index).
*/
struct SampleBrowserEntry
{
    juce::String name;
    juce::String category;
    juce::String type;
    juce::String description;
    juce::String filePath;
    bool isFavorite = false;
    int databaseId = -1;
    std::optional<double> bpm;
    std::optional<juce::String> key;
    std::optional<juce::String> tags;
    double durationMs = 0.0;
    std::optional<double> loudnessLufs;
    std::optional<int> rootNote;
    std::optional<double> crestFactor;
    std::optional<double> rmsDb;
    int sampleRate = 0;
    int bitsPerSample = 0;
};

/** What a stock plug-in editor uses of the sample browser when it shows it over itself
    as a chooser of its factory programs.

    The stock plug-ins sit below the views, so they never name the browser: the
    application registers a factory once at start-up, and an editor asks `create` for a
    chooser (null while none is registered, e.g. in a plug-in-only host; the editor then
    offers no browser). The factory is installed once at start-up, before any editor
    opens; choosers are made and used on the message thread only.
*/
class ProgramChooser : public juce::Component
{
public:
    using Entry = SampleBrowserEntry;
    using Factory = std::function<std::unique_ptr<ProgramChooser>()>;

    ~ProgramChooser() override = default;

    /** Takes the rows over and shows them filtered as before. */
    virtual void setEntries (std::vector<Entry> rows) = 0;
    /** Fades the chooser in over the editor (the editor has set its bounds). */
    virtual void show() = 0;
    /** Fades it out; it ends invisible. */
    virtual void hide() = 0;

    /** commit true: a row was double-clicked, chosen with Return or loaded; false: a preview. */
    std::function<void (const Entry&, bool commit)> onSampleSelected;
    /** The close button, or a press outside the panel. */
    std::function<void()> onCloseRequested;

    /** Installs (or, with an empty function, removes) the process-wide factory. */
    static void setFactory (Factory factory);
    /** A new chooser from the registered factory; null when none is registered. */
    static std::unique_ptr<ProgramChooser> create();
};
} // namespace kavrodaw::stock::ui
