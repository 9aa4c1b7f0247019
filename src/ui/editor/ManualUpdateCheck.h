#pragma once

#include "app/UpdateInfo.h"

#include <functional>

namespace kavrodaw::ui
{
/** The update check the editor starts from its Help menu. The application
    hands the editor a factory for it, so the editor does not depend on the
    library that implements the check.

    checkNow starts one check unless one runs; the outcome arrives on the
    message thread through the callback set at that moment (emptied callbacks
    hear nothing). Message thread only.
*/
class ManualUpdateCheck
{
public:
    virtual ~ManualUpdateCheck() = default;

    virtual void checkNow() = 0;

    std::function<void (UpdateInfo)> onUpdateAvailable;
    std::function<void()> onUpToDate;
    std::function<void()> onCheckFailed;
};
} // namespace kavrodaw::ui
