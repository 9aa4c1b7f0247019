#pragma once

#include "ui/chat/ChatMessageList.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The content of the "What's New" dialog: a title, the release notes (the latest
    section or all versions) rendered from their markdown by the chat's view in a
    scrolling pane, and the buttons "Show All Versions" / "Show Latest Only" and
    "Close". Message thread only.
*/
class ReleaseNotesWindow final : public juce::Component
{
public:
    explicit ReleaseNotesWindow (bool showAllVersions);
    ~ReleaseNotesWindow() override;

    /** Refills the notes from showAllVersions; an empty text reads "(no release notes available)". */
    void populateNotes();

    /** The text the notes show for a mode, given the resource's texts; for the window and tests. */
    static juce::String notesTextFor (bool showAll, const juce::String& fullText, const juce::String& latestSection);

    /** Opens the dialog without blocking and records the running version as seen.
        Returns the dialog window, or null when none could be made.
    */
    static juce::DialogWindow* launchAsync (bool showAllVersions);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The markdown the notes pane shows now. */
    const juce::String& getNotesText() const noexcept { return notesText; }

    juce::Label titleLabel;
    juce::Viewport notesView;
    ChatMessageList notesList;
    juce::TextButton showAllButton;
    juce::TextButton closeButton;
    bool showAllVersions = false;

private:
    void layOutNotes();

    juce::String notesText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReleaseNotesWindow)
};
} // namespace kavrodaw::ui
