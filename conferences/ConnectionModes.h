// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the console keeps the dispatcher's own headset in the primary conference, by the connection
// mode of the settings (`SwitchToConference`): what it does when something happens there. The main
// window gathers the situation from the models and carries out the action.
class ConnectionModes
{
public:
    enum Mode
    {
        Manual = 0,    // the console never moves by itself
        Automatic = 1, // joins when a non-privileged member enters, leaves when only privileged remain
        Permanent = 2, // calls itself back whenever it is in no conference
        Forced = 3     // permanent, and transferred into the primary conference from any other
    };

    enum class Trigger
    {
        MemberEntered, // a real member entered the primary conference
        MemberLeft,    // a member left the primary conference
        ConsoleFree,   // the console left its last conference, registered, a retry is due, or the
                       // settings were saved
        OwnCallFailed  // the console's own call into the primary conference failed
    };

    enum class Action
    {
        Nothing,
        CallIn,         // call the console into the primary conference
        Transfer,       // move the console from its conference into the primary one
        Leave,          // drop the console from the primary conference
        RetryLater,     // try ConsoleFree again in a second
        ConsoleNowhere, // forced mode finds the console in no conference to transfer it from: logged
        NoPrimaryRow    // the primary conference is missing from the conference list: logged
    };

    struct Situation
    {
        int mode = Automatic;
        bool memberPrivileged = false; // the member who entered (not a PSTN member, not unknown)
        bool quietTime = false;        // an originate into the primary conference was accepted < 10 s ago
        bool consoleInAnyConference = false; // the console is a member of some conference
        bool consoleInPrimary = false;       // ... of the primary conference
        bool consoleRegistered = false;      // the console's own subscriber entry is registered
        bool transferPending = false;        // a transfer of the console has not been seen through yet
        bool nonPrivilegedPresent = false;   // a non-privileged member is in the primary conference
        bool nonPrivilegedWasThere = false;  // one has been there since the conference began
        bool primaryRowFound = true;         // the conference list holds the primary conference
    };

    // How long a transfer of the console that the server accepted counts as on its way: the leg can
    // still end before it joins (hung up, refused by the primary conference), and a transfer that
    // is never seen through must not hold the console out of the primary conference for good.
    static constexpr int transferBoundMs = 10000;

    static Action decide(Trigger trigger, const Situation &situation);
    // Whether the mode calls the console back when it is free (permanent and forced).
    static bool keepsConsoleIn(int mode) { return mode == Permanent || mode == Forced; }
};
