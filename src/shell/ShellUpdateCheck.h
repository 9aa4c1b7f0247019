#pragma once

#include "shell/UpdateChecker.h"
#include "ui/editor/ManualUpdateCheck.h"

#include <memory>

namespace kavrodaw
{
/** The editor's Help-menu update check, run by an UpdateChecker of its own. An
    outcome goes to the callbacks this object holds when it arrives, so emptied
    callbacks hear nothing; an outcome that arrives after this object is gone is
    dropped. Message thread only.
*/
class ShellUpdateCheck final : public ui::ManualUpdateCheck
{
public:
    ShellUpdateCheck();
    ~ShellUpdateCheck() override;

    void checkNow() override;

private:
    struct Owner
    {
        ShellUpdateCheck* check = nullptr;
    };

    std::shared_ptr<Owner> owner;
    UpdateChecker checker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShellUpdateCheck)
};
} // namespace kavrodaw
