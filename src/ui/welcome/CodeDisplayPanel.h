#pragma once

#include "cloud/BackendAuthClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui::welcome
{
/** The device-code display: the activation page's address as selectable text
    with "Copy address", the one-time code (selectable too) in a box, "Copy",
    the link to the activation page, "Cancel", and a pulsing "Waiting for
    activation...". With no browser at hand the user can still read, select or
    copy where to go. The link opens only an https page or one on the backend's
    own loopback origin. Message thread.
*/
class CodeDisplayPanel final : public juce::Component,
                               public juce::Timer
{
public:
    static constexpr const char* emptyCode = "------";

    CodeDisplayPanel();
    ~CodeDisplayPanel() override;

    /** Called when "Cancel" is clicked (nothing while unset). */
    std::function<void()> onCancel;

    /** Keeps the presentation and points the link at its page (the complete
        address first); a missing or refused address leaves the link as it was.
    */
    void setPresentation (const cloud::BackendAuthClient::DeviceCodePresentation& presentation);

    /** Puts the code on the clipboard and shows "Copied to clipboard" for about 2 s. */
    void onCopy();

    /** Puts the shown activation address on the clipboard, with the same notice. */
    void onCopyAddress();

    /** The activation address shown: the presentation's page when it may be
        opened, else the backend's own activation page. */
    juce::String getShownAddress() const { return addressField.getText(); }

    const cloud::BackendAuthClient::DeviceCodePresentation& getPresentation() const noexcept { return presentation; }
    juce::URL getLinkTarget() const { return link.getURL(); }
    bool isShowingCopied() const noexcept { return showCopied; }
    int getCopiedTicksRemaining() const noexcept { return copiedTicksRemaining; }

    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::TextButton& getCopyAddressButton() noexcept { return copyAddressButton; }
    juce::TextEditor& getAddressField() noexcept { return addressField; }
    juce::TextEditor& getCodeField() noexcept { return codeField; }
    juce::HyperlinkButton& getLink() noexcept { return link; }

    /** The code box as paint draws it. */
    juce::Rectangle<int> getCodeBox() const;

    /** The account activation page of the backend: its base address + "/activate". */
    static juce::String getActivationPageAddress();

    /** True when the link may point at this address: https, or http on the
        backend's own loopback origin.
    */
    static bool mayOpen (const juce::String& address);

    /** Replaces what opening the link does (the default browser); tests record the address. */
    static void setBrowserOpenerForTesting (std::function<void (const juce::URL&)> opener);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void visibilityChanged() override;

private:
    struct Row
    {
        int top = 0, height = 0, wanted = 0;
    };
    struct Rows
    {
        Row title, instruction, address, code, copied, buttons, waiting;
    };
    Rows layoutRows() const;
    juce::Rectangle<int> paddedArea() const;

    class ActivationLink;

    cloud::BackendAuthClient::DeviceCodePresentation presentation;
    juce::TextButton copyButton { "Copy" };
    juce::TextButton cancelButton { "Cancel" };
    juce::TextButton copyAddressButton { "Copy address" };
    juce::TextEditor addressField, codeField;
    std::unique_ptr<juce::HyperlinkButton> linkButton;
    juce::HyperlinkButton& link;
    float spinnerPhase = 0.0f;
    bool showCopied = false;
    int copiedTicksRemaining = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CodeDisplayPanel)
};
} // namespace kavrodaw::ui::welcome
