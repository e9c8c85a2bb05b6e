// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConferenceMembers.h"

#include "Globals.h"
#include "UserListModel.h"
#include "XMLConfig.h"

namespace ConferenceMembers {

const QString kVirtual = QStringLiteral("virtual");

bool isTrue(const QString &text)
{
    // Only "true" in any letter case counts; an empty text gives false.
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString displayNameOf(const QString &uri)
{
    // Without a subscriber list the address itself is shown.
    return userModel ? userModel->displayName(uri) : uri;
}

bool isPrivilegedUser(const QString &uri)
{
    return userModel && userModel->isPrivileged(uri);
}

bool stripGatewayPrefix(QString &uri)
{
    // The prefix is the gateway name followed by a colon. An address without it is left unchanged.
    const QString prefix = config.TelephoneGateway + QLatin1Char(':');
    if (!uri.startsWith(prefix))
        return false;
    uri.remove(0, prefix.size());
    return true;
}

bool isInConference(int state)
{
    return state == Members::InConference;
}

} // namespace ConferenceMembers
