#pragma once

#include "ui/welcome/WelcomeContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** The welcome window as start-up sees it: shown at once when made, put on a
    view, and calling its done callback when sign-in completed.
*/
class WelcomeWindowHandle
{
public:
    virtual ~WelcomeWindowHandle() = default;

    /** Shows a view; in preview mode the account's state is not followed. */
    virtual void setInitialView (ui::welcome::WelcomeContent::View view, bool previewMode) = 0;
};
} // namespace kavrodaw::ui

namespace kavrodaw::ui::welcome
{
/** The small window the application shows before its main window, through
    which the user signs in. Closing it asks the application to quit.
*/
class WelcomeWindow final : public juce::DocumentWindow,
                            public WelcomeWindowHandle
{
public:
    static constexpr int defaultWidth = 880;
    static constexpr int defaultHeight = 580;

    explicit WelcomeWindow (std::function<void()> onDone);
    ~WelcomeWindow() override;

    void setInitialView (WelcomeContent::View view, bool previewMode) override;
    void closeButtonPressed() override;

    WelcomeContent& getContent() noexcept { return *content; }

private:
    WelcomeContent* content = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeWindow)
};
} // namespace kavrodaw::ui::welcome
