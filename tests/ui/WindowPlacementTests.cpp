#include "ui/WindowPlacement.h"

#include "support/MessagePump.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/WindowManagerFrame.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
using namespace windowplacement;

TEST (WindowPlacement, EveryWindowFitsInsideTheUsableAreaFrameIncluded)
{
    const juce::Rectangle<int> screen (0, 0, 1600, 1000);
    const juce::Rectangle<int> laptop (0, 0, 1280, 720);
    const juce::Rectangle<int> secondScreen (1600, 24, 1280, 696); // beside the first, under a panel
    const juce::BorderSize<int> frame (40, 4, 4, 4);

    struct Case
    {
        const char* label;
        juce::Rectangle<int> area;
        int width, height, defaultWidth, defaultHeight;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { "the whole screen wanted: the frame still fits", screen, 1600, 1000, 0, 0, { 4, 40, 1592, 956 } },
        { "a window that fits is centred", screen, 800, 600, 800, 600, { 400, 218, 800, 600 } },
        { "a saved size larger than the screen shrinks", laptop, 1600, 1000, 1440, 900, { 4, 40, 1272, 676 } },
        { "0 x 0 takes the default", screen, 0, 0, 1200, 800, { 200, 118, 1200, 800 } },
        { "negative takes the default", screen, -5, -1, 1200, 800, { 200, 118, 1200, 800 } },
        { "100000 x 100000 takes the default", screen, 100000, 100000, 1200, 800, { 200, 118, 1200, 800 } },
        { "a damaged size and no default: the whole area", laptop, 0, 700, 0, 0, { 4, 40, 1272, 676 } },
        { "a default too large for the screen shrinks too", laptop, -1, -1, 1440, 900, { 4, 40, 1272, 676 } },
        { "on another display", secondScreen, 700, 560, 700, 560, { 1890, 110, 700, 560 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto got = fitInside (c.area, frame, c.width, c.height, c.defaultWidth, c.defaultHeight);
        EXPECT_EQ (got, c.expected);
        EXPECT_TRUE (c.area.contains (frame.addedTo (got))) << got.toString();
    }

    // Centred over the main window, yet never off the area's edge.
    EXPECT_EQ (fitInside (screen, frame, 400, 300, 400, 300, juce::Point<int> (1500, 900)), juce::Rectangle<int> (1196, 696, 400, 300));
    EXPECT_EQ (fitInside (screen, frame, 400, 300, 400, 300, juce::Point<int> (700, 500)), juce::Rectangle<int> (500, 350, 400, 300));
}

TEST (WindowPlacement, APlacedWindowIsInsideItsDisplaysUsableArea)
{
    juce::DocumentWindow window ("placed", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    const auto area = usableAreaFor (nullptr);
    ASSERT_FALSE (area.isEmpty());
    placeWindow (window, { 100000, 100000 }, { 640, 480 }, nullptr);
    EXPECT_EQ (window.getWidth(), 640);
    EXPECT_EQ (window.getHeight(), 480);
    placeWindow (window, area.getWidth() * 2, area.getHeight() * 2);
    EXPECT_TRUE (area.contains (assumedFrame().addedTo (window.getBounds()))) << window.getBounds().toString();
}

TEST (WindowPlacement, EachDialogBelongsToTheWindowItWasOpenedFromAndOpensCentredOnTheMainWindow)
{
    using kavrodaw::test::pumpUntil;
    const auto area = usableAreaFor (nullptr);
    ASSERT_FALSE (area.isEmpty());

    // The main window, off the screen's centre, as a user leaves it.
    juce::DocumentWindow main ("Main", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    main.setBounds (area.getX() + 40, area.getY() + 50, 700, 480);
    main.setVisible (true);
    KavroLookAndFeel::setDialogAnchor (&main);
    applyTheRuleToEveryWindow();
    struct Undo
    {
        ~Undo()
        {
            applyTheRuleToEveryWindow (false);
            KavroLookAndFeel::setDialogAnchor (nullptr);
        }
    } undo;
    ASSERT_TRUE (pumpUntil ([&] { return main.isShowing(); }));

    const auto ownerOf = [] (juce::Component& window) { return getOwnerWindow (*window.getPeer()); };
    const auto expectCentred = [&] (juce::Component& window)
    {
        EXPECT_LE (window.getScreenBounds().getCentre().getDistanceFrom (main.getScreenBounds().getCentre()), 1.0f)
            << window.getName() << " at " << window.getScreenBounds().toString() << ", the main window at " << main.getScreenBounds().toString();
    };

    // A notice with no component of its own, as the program shows one after a long job.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Bounce complete", "Done.", "OK", nullptr);
    auto* notice = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_NE (notice, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return notice->isShowing(); }));
    EXPECT_EQ (ownerOf (*notice), main.getPeer()->getNativeHandle());
    expectCentred (*notice);
    notice->exitModalState (0);
    kavrodaw::test::pumpFor (20);

    // A dialog centred by the framework on another window it happens to find (here a window at the
    // screen's corner), and a question opened from the dialog: the dialog belongs to the main
    // window and opens centred on it, the question belongs to the dialog.
    juce::DocumentWindow corner ("Corner", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    corner.setBounds (area.getX(), area.getY(), 200, 150);
    corner.setVisible (true);
    auto content = std::make_unique<juce::Component>();
    content->setSize (500, 300);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Key Bindings";
    options.content.setOwned (content.release());
    options.componentToCentreAround = &corner;
    juce::Component::SafePointer<juce::DialogWindow> dialog (options.launchAsync());
    ASSERT_NE (dialog.getComponent(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return dialog->isShowing(); }));
    EXPECT_EQ (ownerOf (*dialog), main.getPeer()->getNativeHandle());
    expectCentred (*dialog);

    auto* question = new juce::AlertWindow ("Key Conflict", "Reassign anyway?", juce::MessageBoxIconType::WarningIcon);
    question->addButton ("Cancel", 0);
    question->enterModalState (true, nullptr, true);
    ASSERT_TRUE (pumpUntil ([&] { return question->isShowing(); }));
    EXPECT_EQ (ownerOf (*question), dialog->getPeer()->getNativeHandle());
    expectCentred (*question);
    question->exitModalState (0);
    dialog->exitModalState (0);
    kavrodaw::test::pumpFor (20);

    // A tool window belongs to the main window; any other window (a plug-in's editor, say) to none.
    juce::DocumentWindow tool ("Undo History", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    makeToolWindow (tool);
    tool.setSize (300, 400);
    tool.addToDesktop();
    tool.setVisible (true);
    juce::DocumentWindow other ("Plug-in", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    other.setBounds (area.getX() + 10, area.getY() + 10, 300, 200);
    other.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return tool.isShowing() && other.isShowing(); }));
    EXPECT_EQ (ownerOf (tool), main.getPeer()->getNativeHandle());
    EXPECT_EQ (ownerOf (other), nullptr);
    EXPECT_EQ (other.getBounds().getPosition(), juce::Point<int> (area.getX() + 10, area.getY() + 10)) << "placed where it asked";
}
} // namespace kavrodaw::ui
