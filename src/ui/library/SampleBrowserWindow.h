#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
class SampleBrowser;

/** The sample browser's own window: it shows the existing browser without owning it, so
    the browser keeps its rows and filters when it moves between here and the editor.
    Its owner creates it on pop-out and deletes it when the browser docks again.
    Message thread only.
*/
class SampleBrowserWindow final : public juce::DocumentWindow,
                                  public juce::DragAndDropContainer
{
public:
    SampleBrowserWindow (const juce::String& title, SampleBrowser* browser, std::function<void()> onClose);
    ~SampleBrowserWindow() override;

    void closeButtonPressed() override;

    SampleBrowser* browser = nullptr;
    std::function<void()> onClose;
};
} // namespace kavrodaw::ui
