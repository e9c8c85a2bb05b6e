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
bool XMLConfig::ParseURI(const QString &, QString &, QString &, QString &) { return false; }
