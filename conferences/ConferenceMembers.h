// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConferenceParticipantsModel.h"

#include <QString>

// What the conference list reads alike from the server's conference list and from its member events:
// flags, addresses through the telephone gateway, and what the subscriber list knows of an address.
namespace ConferenceMembers {

using Members = ConferenceParticipantsModel;

// The member id of a call's placeholder row, before the server has placed the call.
extern const QString kVirtual;

// A flag's text as the server writes it.
bool isTrue(const QString &text);
// The subscriber list's name for an address (the address itself without one).
QString displayNameOf(const QString &uri);
bool isPrivilegedUser(const QString &uri);
// Splits the telephone gateway's prefix off an address; true when the member came through it.
bool stripGatewayPrefix(QString &uri);
bool isInConference(int state);

} // namespace ConferenceMembers
