#include "app/shell/ShellUpdateCheck.h"

namespace kavrodaw
{
ShellUpdateCheck::ShellUpdateCheck()
    : owner (std::make_shared<Owner>())
{
    owner->check = this;
    auto cell = owner;
    checker.onUpdateAvailable = [cell] (UpdateInfo info)
    {
        if (cell->check != nullptr && cell->check->onUpdateAvailable != nullptr)
            cell->check->onUpdateAvailable (info);
    };
    checker.onUpToDate = [cell]
    {
        if (cell->check != nullptr && cell->check->onUpToDate != nullptr)
            cell->check->onUpToDate();
    };
    checker.onCheckFailed = [cell]
    {
        if (cell->check != nullptr && cell->check->onCheckFailed != nullptr)
            cell->check->onCheckFailed();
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
