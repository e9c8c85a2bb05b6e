// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <sys/types.h>

// A virtual X server (Xvfb) of the program's own on a free display number, ended with the object.
// It may be started before the application object exists, so that the application can show its
// windows there.
class XvfbServer
{
public:
    // One screen of the given size and depth, for example "1920x1080x24".
    explicit XvfbServer(const char *screen = "1920x1080x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // ":<number>" once the server is ready; empty when it did not start within 30 s.
    QByteArray display() const { return name; }

private:
    pid_t pid = -1;
    QByteArray name;
};
