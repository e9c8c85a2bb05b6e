// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>

// The console's SIP user agent. PLACEHOLDER: the interface below is what the sign-in and the entry
// point call; the SIP agent replaces the bodies (init fails with a text until then).
class CPJSIPSUA : public QObject
{
    Q_OBJECT
public:
    CPJSIPSUA() = default;

    bool isInitialized() const { return false; }
    bool init()
    {
        initError = "SIP agent not built yet";
        return false;
    }
    bool destroy() { return false; }

    QByteArray initError;
    QByteArray accountError;
};
