#include "shell/ShellUpdateCheck.h"

namespace kavrodaw
{
ShellUpdateCheck::ShellUpdateCheck()
    : owner (std::make_shared<Owner>())
{
    owner->check = this;
    auto cell = owner;
    checker.onUpdateAvailable = [cell] (UpdateInfo info)
    {
        // A copy is called: the callback may empty the member it came from.
        if (auto call = cell->check != nullptr ? cell->check->onUpdateAvailable : nullptr)
            call (info);
    };
    checker.onUpToDate = [cell]
    {
        if (auto call = cell->check != nullptr ? cell->check->onUpToDate : nullptr)
            call();
    };
    checker.onCheckFailed = [cell]
    {
        if (auto call = cell->check != nullptr ? cell->check->onCheckFailed : nullptr)
            call();
    };
}

ShellUpdateCheck::~ShellUpdateCheck()
{
    owner->check = nullptr;
}

void ShellUpdateCheck::checkNow()
{
    checker.checkNow();
}
} // namespace kavrodaw
