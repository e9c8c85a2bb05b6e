// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// The console's SIP user agent (placeholder until the SIP agent is built).
class CPJSIPSUA : public QObject
{
    Q_OBJECT
public:
    CPJSIPSUA() = default;
    void destroy() {}
};
