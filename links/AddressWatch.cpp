// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressWatch.h"

#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

AddressWatch::AddressWatch(int settleMs, QObject *parent) : QObject(parent)
{
    // Single-shot: a burst of notifications leads to one comparison, settleMs after the first of
    // them.
    settle.setSingleShot(true);
    settle.setInterval(settleMs);
    connect(&settle, &QTimer::timeout, this, &AddressWatch::settled);
}

AddressWatch::~AddressWatch()
{
    // The notifier goes before its descriptor is closed.
    delete notifier;
    if (fd >= 0)
        ::close(fd);
}

bool AddressWatch::start(QString *error)
{
    // A second call on a watch that is already open changes nothing and succeeds.
    if (fd >= 0)
        return true;
    const int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // The groups are link changes and IPv4 and IPv6 address changes.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    // On failure, errno's text goes to `error` when one is given, the socket is closed and fd
    // stays negative, so start() can be tried again.
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        if (s >= 0)
            ::close(s);
        return false;
    }
    fd = s;
    // Subscribed first, then noted: a change in between is reported rather than lost.
    known = currentAddresses();
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &AddressWatch::readNotifications);
    return true;
}

void AddressWatch::readNotifications()
{
    // Only that something happened matters: the comparison after the delay says what. A full queue
    // (ENOBUFS) lost some notifications, which is as good a reason to look.
    char buffer[16384];
    bool woken = false;
    for (;;) {
        // The socket does not block, so the loop drains every queued message. EINTR retries;
        // EAGAIN, another error or a zero length ends the loop.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0 || (n < 0 && errno == ENOBUFS)) {
            woken = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: all read
    }
    // A running delay is not restarted, so a steady stream of changes still gets compared once per
    // delay.
    if (woken && !settle.isActive())
        settle.start();
}

void AddressWatch::settled()
{
    const QSet<QString> now = currentAddresses();
    // A change undone within the delay, such as an address removed and added again, emits nothing.
    if (now == known)
        return;
    QStringList added = (now - known).values();
    QStringList removed = (known - now).values();
    added.sort();
    removed.sort();
    known = now;
    QStringList what;
    if (!added.isEmpty())
        what << QStringLiteral("added ") + added.join(QLatin1String(", "));
    if (!removed.isEmpty())
        what << QStringLiteral("removed ") + removed.join(QLatin1String(", "));
    emit changed(what.join(QLatin1String("; ")));
}

QSet<QString> AddressWatch::currentAddresses()
{
    QSet<QString> all;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        if (i.flags() & QNetworkInterface::IsRunning)
            all.insert(i.name() + QStringLiteral(" running"));
        for (const QNetworkAddressEntry &e : i.addressEntries())
            all.insert(QStringLiteral("%1 %2/%3").arg(i.name(), e.ip().toString()).arg(e.prefixLength()));
    }
    return all;
}
