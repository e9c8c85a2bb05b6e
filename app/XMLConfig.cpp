// SPDX-License-Identifier: GPL-3.0-or-later
#include "XMLConfig.h"

// Placeholder: the configuration file is built with the application frame.
XMLConfig::XMLConfig() = default;
XMLConfig::XMLConfig(const QString &filePath) : path(filePath) {}
XMLConfig::~XMLConfig() = default;
bool XMLConfig::Load() { return false; }
void XMLConfig::Save() {}
void XMLConfig::ClearConnectionData()
{
    LoginUri.clear();
    LoginUser.clear();
    LoginHost.clear();
    LoginPassword.clear();
    EslPassword.clear();
}

bool XMLConfig::ParseURI(const QString &uri, QString &user, QString &host, QString &userAtHost)
{
    QString text = uri.trimmed();
    if (text.isEmpty())
        return false;
    if (text.startsWith(QLatin1Char('<')))
        text[0] = QLatin1Char(' ');
    if (text.endsWith(QLatin1Char('>')))
        text[text.size() - 1] = QLatin1Char(' ');
    text = text.trimmed();
    if (text.size() < 3 || text.count(QLatin1Char('@')) != 1)
        return false;
    if (text.startsWith(QLatin1String("sip:")))
        text.remove(0, 4);
    const int at = text.indexOf(QLatin1Char('@'));
    user = text.left(at);
    host = text.mid(at + 1);
    userAtHost = text;
    return true;
}
