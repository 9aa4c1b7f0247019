#include "ui/WindowPlacement.h"

#include "app/Logger.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/ThemeColours.h"
#include "ui/WindowManagerFrame.h"

namespace kavrodaw::ui::windowplacement
{
namespace
{
    // No screen is this large; a saved size beyond it is a damaged value, not a wish.
    constexpr int largestSensibleSide = 32768;

    bool isSensible (int width, int height)
    {
        return width > 0 && height > 0 && width <= largestSensibleSide && height <= largestSensibleSide;
    }

    juce::BorderSize<int> frameOf (const juce::Component& window)
    {
        if (const auto* peer = window.getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                return *frame;
        return assumedFrame();
    }

    // Where placeWindow keeps what it was asked for, so that the place can be worked out again
    // once the window manager has told the size of its frame.
    const juce::Identifier wantedSizeProperty ("kavroPlacementWantedSize");

    const juce::Component* anchorFor (const juce::Component* near, const juce::Component& window)
    {
        if (near != nullptr)
            return near;
        const auto* anchor = KavroLookAndFeel::getDialogAnchor();
        return anchor != &window ? anchor : nullptr;
    }

    /** Gives the window's bounds to its native window again, also when they are unchanged (the
        framework passes on only a change): it then reads the frame back from the window and
        tells the window manager the position once more. */
    void handBoundsToTheNativeWindow (juce::Component& window)
    {
        if (auto* peer = window.getPeer())
        {
            const auto bounds = window.getBounds();
            peer->setBounds (bounds.withWidth (bounds.getWidth() + 1), false);
            if (auto* again = window.getPeer())
                again->setBounds (bounds, false);
        }
    }

    /** Puts the window back where it was placed when the window manager, taking it onto the
        screen, put it elsewhere (some place a new window in free space of their own choosing,
        whatever it asked for). Looked at for the first second only: a window the user moves
        afterwards stays where the user puts it. A dialog may size itself to what it shows, so
        for one only the place is kept, and only while its size is the one given. */
    void keepThePlaceGiven (juce::Component::SafePointer<juce::Component> window, juce::Rectangle<int> given, bool placeOnly, int tick)
    {
        juce::Timer::callAfterDelay (250, [window, given, placeOnly, tick]
        {
            auto* w = window.getComponent();
            if (w == nullptr || ! w->isShowing())
                return;
            if (placeOnly)
            {
                if (w->getWidth() == given.getWidth() && w->getHeight() == given.getHeight() && w->getPosition() != given.getPosition())
                    w->setTopLeftPosition (given.getPosition());
            }
            else if (w->getBounds() != given)
            {
                w->setBounds (given);
            }
            if (tick < 3)
                keepThePlaceGiven (window, given, placeOnly, tick + 1);
        });
    }

    void refitWhenTheFrameIsKnown (juce::Component::SafePointer<juce::Component> window, int width, int height,
                                   juce::Component::SafePointer<juce::Component> near, int attempt)
    {
        juce::Timer::callAfterDelay (250, [window, width, height, near, attempt]
        {
            auto* w = window.getComponent();
            if (w == nullptr || ! w->isOnDesktop())
                return;
            const auto* peer = w->getPeer();
            if (peer == nullptr || ! static_cast<bool> (peer->getFrameSizeIfPresent()))
            {
                if (attempt < 8)
                    refitWhenTheFrameIsKnown (window, width, height, near, attempt + 1);
                return;
            }
            const auto area = usableAreaFor (anchorFor (near.getComponent(), *w));
            if (area.isEmpty())
                return;
            const auto frame = *peer->getFrameSizeIfPresent();
            // Moved only when the real frame pushes it out: a window the user moves meanwhile stays.
            if (! area.contains (frame.addedTo (w->getScreenBounds())))
                w->setBounds (fitInside (area, frame, w->getWidth(), w->getHeight(), width, height, w->getScreenBounds().getCentre()));
        });
    }
} // namespace

juce::BorderSize<int> assumedFrame()
{
    return { 40, 4, 4, 4 };
}

juce::Rectangle<int> fitInside (juce::Rectangle<int> usableArea, juce::BorderSize<int> frame, int wantedWidth, int wantedHeight,
                                int defaultWidth, int defaultHeight, std::optional<juce::Point<int>> centre)
{
    const auto inner = frame.subtractedFrom (usableArea);
    if (inner.isEmpty())
        return usableArea.withSizeKeepingCentre (juce::jmax (1, defaultWidth), juce::jmax (1, defaultHeight));

    int width = wantedWidth, height = wantedHeight;
    if (! isSensible (width, height))
    {
        width = defaultWidth;
        height = defaultHeight;
    }
    if (! isSensible (width, height))
    {
        width = inner.getWidth();
        height = inner.getHeight();
    }
    width = juce::jmin (width, inner.getWidth());
    height = juce::jmin (height, inner.getHeight());

    const auto middle = centre.value_or (inner.getCentre());
    return juce::Rectangle<int> (width, height).withCentre (middle).constrainedWithin (inner);
}

juce::Rectangle<int> usableAreaFor (const juce::Component* near)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (near != nullptr && near->isShowing())
        if (const auto* display = displays.getDisplayForRect (near->getScreenBounds()))
            return display->userArea;
    if (const auto* primary = displays.getPrimaryDisplay())
        return primary->userArea;
    return {};
}

void placeWindow (juce::Component& window, int width, int height, const juce::Component* near)
{
    placeWindow (window, { width, height }, { width, height }, near);
}

namespace
{
    /** The usable area of the display at a point, the nearest display's when none is there. */
    juce::Rectangle<int> usableAreaAt (juce::Point<int> where)
    {
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (where))
            return display->userArea;
        return {};
    }

    /** The centre of a window of the given content size whose content's top left is at the place. */
    juce::Point<int> centreAt (juce::Point<int> topLeft, juce::Rectangle<int> sized)
    {
        return sized.withPosition (topLeft).getCentre();
    }
} // namespace

void placeWindow (juce::Component& window, juce::Point<int> wantedSize, juce::Point<int> defaultSize, const juce::Component* near,
                  std::optional<juce::Point<int>> wantedPosition)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto* anchor = anchorFor (near, window);
    const auto area = wantedPosition ? usableAreaAt (*wantedPosition) : usableAreaFor (anchor);
    if (area.isEmpty())
    {
        window.setSize (juce::jmax (1, defaultSize.x), juce::jmax (1, defaultSize.y));
        return;
    }
    const auto frame = frameOf (window);
    std::optional<juce::Point<int>> centre;
    if (wantedPosition)
        centre = centreAt (*wantedPosition, fitInside (area, frame, wantedSize.x, wantedSize.y, defaultSize.x, defaultSize.y));
    else if (anchor != nullptr && anchor->isShowing())
        centre = anchor->getScreenBounds().getCentre();
    const auto bounds = fitInside (area, frame, wantedSize.x, wantedSize.y, defaultSize.x, defaultSize.y, centre);
    juce::Array<juce::var> wanted { wantedSize.x, wantedSize.y, defaultSize.x, defaultSize.y };
    if (wantedPosition)
        wanted.addArray (juce::Array<juce::var> { wantedPosition->x, wantedPosition->y });
    window.getProperties().set (wantedSizeProperty, wanted);
    window.setBounds (bounds);
    refitWhenTheFrameIsKnown (&window, bounds.getWidth(), bounds.getHeight(), const_cast<juce::Component*> (anchor), 0); // only watched
}

namespace
{
    const juce::Identifier toolWindowProperty ("kavroToolWindow");

    void settle (juce::Component& window, bool centreOnAnchor);

    bool isDialog (juce::Component& window)
    {
        return dynamic_cast<juce::AlertWindow*> (&window) != nullptr || dynamic_cast<juce::DialogWindow*> (&window) != nullptr
               || window.isCurrentlyModal (false);
    }

    /** The window a dialog belongs to: the modal window under it (the dialog it was opened
        from), else the main window. */
    juce::Component* ownerOf (juce::Component& window, juce::Component& mainWindow)
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* other = modal.getModalComponent (i); other != nullptr && other != &window && other->isOnDesktop() && other->isVisible())
                return other;
        return &mainWindow;
    }

    /** Gives the keyboard to a dialog that has just appeared, should the window manager not have
        given it: brought to the front until it has it, for a second at most, unless another
        modal window has come over it meanwhile. */
    void takeTheKeyboardOnceShown (juce::Component::SafePointer<juce::Component> window, int attempt)
    {
        juce::Timer::callAfterDelay (attempt == 0 ? 60 : 150, [window, attempt]
        {
            auto* w = window.getComponent();
            auto* peer = w != nullptr && w->isShowing() ? w->getPeer() : nullptr;
            if (peer == nullptr || peer->isFocused())
                return;
            if (auto* top = juce::ModalComponentManager::getInstance()->getModalComponent (0); top != nullptr && top != w && top->isOnDesktop())
                return;
            w->toFront (true);
            if (attempt < 6)
                takeTheKeyboardOnceShown (window, attempt + 1);
        });
    }
} // namespace

namespace
{
    /** Escape that no part of a tool window took closes the window, as its close button would. */
    class EscapeClosesToolWindow final : public juce::KeyListener
    {
    public:
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
        {
            auto* window = dynamic_cast<juce::DocumentWindow*> (origin);
            if (window == nullptr || key != juce::KeyPress (juce::KeyPress::escapeKey))
                return false;
            // Closed after the key's dispatch has left the window, whose native window may go with it.
            juce::MessageManager::callAsync ([safeWindow = juce::Component::SafePointer<juce::DocumentWindow> (window)]
            {
                if (auto* w = safeWindow.getComponent(); w != nullptr && w->isVisible())
                    w->closeButtonPressed();
            });
            return true;
        }
    };

    EscapeClosesToolWindow escapeClosesToolWindow;
} // namespace

void makeToolWindow (juce::Component& window)
{
    window.getProperties().set (toolWindowProperty, true);
    window.removeKeyListener (&escapeClosesToolWindow);
    window.addKeyListener (&escapeClosesToolWindow);
}

void keepInputWhileModal (juce::Component& window)
{
    // Read by the framework's modal check (cmake/juce_overrides/component-input-while-modal.patch).
    window.getProperties().set ("kavroKeepsInputWhileModal", true);
}

void applyTheRuleToEveryWindow (bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD
    callBeforeEveryWindowAppears (on ? &beforeWindowAppears : nullptr);
}

void beforeWindowAppears (juce::Component& window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A window that was off the desktop while the theme changed shows the current one.
    bringWindowUpToTheme (window);
    auto* mainWindow = KavroLookAndFeel::getDialogAnchor();
    auto* peer = window.getPeer();
    if (mainWindow == nullptr || &window == mainWindow || peer == nullptr || ! window.isOnDesktop())
        return;
    const bool dialog = isDialog (window);
    if (! dialog && ! (bool) window.getProperties()[toolWindowProperty])
        return;

    auto* owner = dialog ? ownerOf (window, *mainWindow) : mainWindow;
    setOwnerWindow (*peer, owner->getPeer());
    settle (window, dialog);
    if (dialog)
    {
        keepThePlaceGiven (&window, window.getBounds(), true, 0);
        takeTheKeyboardOnceShown (&window, 0);
    }
}

void settleBeforeShowing (juce::Component& window)
{
    settle (window, false);
}

namespace
{
void settle (juce::Component& window, bool centreOnAnchor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;

    // The frame the window manager will add, asked before the window shows; the framework
    // reads it back from the window when its native window is given bounds.
    const bool framed = (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0;
    const auto known = peer->getFrameSizeIfPresent();
    if (framed && (! known || known->getTopAndBottom() + known->getLeftAndRight() == 0))
    {
        const auto frame = askWindowManagerForFrame (*peer, 500);
        if (frame)
            handBoundsToTheNativeWindow (window);
        Logger::info ("Window placement: \"" + window.getName() + "\" "
                      + (frame ? "gets a frame of " + juce::String (frame->getTop()) + " above, " + juce::String (frame->getLeft()) + " left, "
                                     + juce::String (frame->getRight()) + " right and " + juce::String (frame->getBottom()) + " below"
                               : juce::String ("has no frame size from the window manager"))
                      + "; the framework knows " + juce::String (peer->getFrameSizeIfPresent() ? "one" : "none"));
    }

    const auto* anchor = anchorFor (nullptr, window);
    const auto wanted = window.getProperties()[wantedSizeProperty];
    // A saved place: the window goes back there with the frame now known, on the display there.
    std::optional<juce::Point<int>> wantedPosition;
    if (wanted.size() == 6)
        wantedPosition = juce::Point<int> (wanted[4], wanted[5]);
    const auto area = wantedPosition ? usableAreaAt (*wantedPosition) : usableAreaFor (anchor);
    if (! area.isEmpty())
    {
        const auto frame = frameOf (window);
        std::optional<juce::Point<int>> centre;
        if (wantedPosition)
            centre = centreAt (*wantedPosition, fitInside (area, frame, wanted[0], wanted[1], wanted[2], wanted[3]));
        else if (anchor != nullptr && anchor->isShowing())
            centre = anchor->getScreenBounds().getCentre();
        if (wanted.size() == 4 || wanted.size() == 6)
            window.setBounds (fitInside (area, frame, wanted[0], wanted[1], wanted[2], wanted[3], centre));
        else if (centreOnAnchor && centre.has_value())
            window.setBounds (fitInside (area, frame, window.getWidth(), window.getHeight(), window.getWidth(), window.getHeight(), centre));
        else if (! area.contains (frame.addedTo (window.getBounds())))
            window.setBounds (fitInside (area, frame, window.getWidth(), window.getHeight(), window.getWidth(), window.getHeight(),
                                         window.getBounds().getCentre()));
    }

    // Given again, the bounds reach the native window as a position the window manager keeps:
    // one made with a position the window manager was never told of is placed where it likes,
    // which is the screen's corner.
    handBoundsToTheNativeWindow (window);
}
} // namespace

void showOnDesktop (juce::TopLevelWindow& window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! window.isOnDesktop())
        window.addToDesktop();
    const bool appearing = ! window.isVisible();
    if (appearing)
        settleBeforeShowing (window);
    window.setVisible (true);
    if (appearing)
        keepThePlaceGiven (&window, window.getBounds(), false, 0);
    window.toFront (true);
}
} // namespace kavrodaw::ui::windowplacement
