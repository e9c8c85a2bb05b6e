// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QRect>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

struct xcb_connection_t;

// Watches a window on an X server from a connection and a thread of its own: when the server drew
// into the window (XDamage, every rectangle as it is drawn), each stamped with the steady clock as it
// arrives. The window's own client delimits its drawing with markers: mark() sends one on the
// client's connection, and since the server carries out a connection's requests in order, everything
// the client sent before the marker has been drawn when the marker arrives here.
class ScreenProbe
{
public:
    struct Damage
    {
        qint64 at; // steady clock, nanoseconds
        QRect rect; // in the window
    };
    struct Marker
    {
        quint32 number;
        qint64 at;
        std::vector<Damage> damages; // what the server drew since the previous marker, in order
    };

    ScreenProbe() = default;
    ~ScreenProbe();
    ScreenProbe(const ScreenProbe &) = delete;
    ScreenProbe &operator=(const ScreenProbe &) = delete;

    // Connects to `display` and starts watching `window`; false when the server lacks XDamage.
    bool watch(const QByteArray &display, quint32 window);
    // Sends marker `number` on `client`, the connection the window is drawn through, and flushes it.
    void mark(xcb_connection_t *client, quint32 number) const;
    // Stops watching once every marker sent so far has arrived; returns them in order.
    std::vector<Marker> stop();

    static qint64 nowNs();

private:
    void run();

    xcb_connection_t *connection = nullptr;
    quint32 target = 0;
    quint32 inbox = 0; // a window of this connection's own that the markers are sent to
    quint32 damage = 0;
    int damageEvent = 0;
    std::thread thread;
    std::mutex mutex;
    std::vector<Marker> markers;
    std::vector<Damage> pending;
};
