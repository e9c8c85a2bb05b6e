// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SoundServerClient.h"

#include <QByteArray>
#include <QString>
#include <QtTest>

// Access to the test servers that scripts/test-env.sh starts. Outside that environment a test that
// needs a server is skipped; inside it (TEST_REQUIRE_SERVICES=1) a missing server is a failure.
namespace TestEnv {

inline QString value(const char *name) { return QString::fromLocal8Bit(qgetenv(name)); }
inline bool servicesRequired() { return qEnvironmentVariableIntValue("TEST_REQUIRE_SERVICES") == 1; }

// Points this process (and the programs it starts) at the test environment's sound server, which the
// environment otherwise keeps out of reach, with the client settings the console starts with; call it
// before the SIP agent starts. Qt Multimedia set up before the call stays on the ALSA null device.
// False outside the environment.
inline bool useSoundServer()
{
    const QByteArray server = qgetenv("TEST_PULSE_SERVER");
    if (server.isEmpty())
        return false;
    qputenv("PULSE_SERVER", server);
    return SoundServerClient::shareNoMemory();
}

// Prepares a program that runs the SIP agent: the sound server as above, then `home` as the home
// directory (with no XDG data or configuration directory), where whatever the stack would write lands.
inline bool useSipAgentEnvironment(const QString &home)
{
    if (!useSoundServer())
        return false;
    qputenv("HOME", home.toLocal8Bit());
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    return true;
}

} // namespace TestEnv

// Use at the top of a test function (or initTestCase) that needs the named variable set by the
// test environment, e.g. REQUIRE_TEST_SERVICE("TEST_DB_HOST").
#define REQUIRE_TEST_SERVICE(var)                                                                            \
    do {                                                                                                     \
        if (qEnvironmentVariableIsEmpty(var)) {                                                              \
            if (TestEnv::servicesRequired())                                                                 \
                QFAIL("test environment lacks " var);                                                        \
            QSKIP("needs the test servers: run through scripts/test-env.sh");                                \
        }                                                                                                    \
    } while (0)
