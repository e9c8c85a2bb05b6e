// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionModes.h"

ConnectionModes::Action ConnectionModes::decide(Trigger trigger, const Situation &s)
{
    switch (trigger) {
    case Trigger::MemberEntered:
        if (s.mode == Automatic && !s.quietTime && !s.consoleInAnyConference && !s.memberPrivileged)
            return Action::CallIn;
        if (s.mode == Forced && !s.consoleInPrimary) {
            // A console in no conference is called back by the permanent rule instead (here it is only
            // logged); a transfer on its way is not sent again (the server would refuse the member who
            // has moved already).
            if (!s.consoleInAnyConference)
                return Action::ConsoleNowhere;
            if (!s.transferPending)
                return Action::Transfer;
        }
        return Action::Nothing;
    case Trigger::MemberLeft:
        if (s.mode == Automatic && s.consoleInPrimary && !s.nonPrivilegedPresent) {
            if (!s.primaryRowFound)
                return Action::NoPrimaryRow;
            if (s.nonPrivilegedWasThere)
                return Action::Leave;
        }
        return Action::Nothing;
    case Trigger::ConsoleFree:
        if (keepsConsoleIn(s.mode) && !s.transferPending && !s.consoleInAnyConference && s.consoleRegistered)
            return Action::CallIn;
        return Action::Nothing;
    case Trigger::OwnCallFailed:
        return keepsConsoleIn(s.mode) ? Action::RetryLater : Action::Nothing;
    }
    return Action::Nothing;
}
