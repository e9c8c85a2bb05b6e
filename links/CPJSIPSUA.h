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

    virtual ~CPJSIPSUA() = default;

    // Virtual so that the sign-in can be tested with a test double of the agent.
    virtual bool isInitialized() const { return false; }
    virtual bool init()
    {
        initError = "SIP agent not built yet";
        return false;
    }
    virtual bool destroy() { return false; }

    QByteArray initError;
    QByteArray accountError;
};
