// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class QSocketNotifier;

// Tells when the machine's addresses change: an address added or removed on any interface, or an
// interface that starts or stops running (a cable plugged in or out). The kernel's own notifications
// (a routing netlink socket) wake it; the first one starts a settle delay that the rest of the burst
// joins (a DHCP lease brings several), and when it ends the machine's addresses are compared with
// those of the last time. An address that is only renewed, or removed and added again within the
// delay, is no change. Lives on the thread that created it and reports there.
class AddressWatch : public QObject
{
    Q_OBJECT
public:
    explicit AddressWatch(int settleMs = 1500, QObject *parent = nullptr);
    ~AddressWatch() override;

    // Opens the notification socket and notes the addresses of now. False, with the reason, when the
    // socket cannot be opened: then nothing is reported.
    bool start(QString *error = nullptr);
    bool isWatching() const { return fd >= 0; }

    // The machine's addresses ("interface address/prefix") and running interfaces ("interface
    // running").
    static QSet<QString> currentAddresses();

signals:
    // The addresses differ from the last report (or from the start); what, in a line for the log.
    void changed(const QString &what);

private:
    void readNotifications();
    void settled();

    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QTimer settle;
    QSet<QString> known;
};
