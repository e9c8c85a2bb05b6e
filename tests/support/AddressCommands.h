// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Changes to the network of the test environment's own namespace (as root there), made with "ip".

// Runs "ip" with the commands, one a line (ip -batch), as one program: the kernel sends their
// notifications in one burst. With force, the failing ones do not stop the rest and fail nothing
// (for a clean-up of whatever a test left).
inline bool ip(const QStringList &commands, bool force = false)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("-batch"), QStringLiteral("-")};
    if (force)
        arguments.prepend(QStringLiteral("-force"));
    p.start(QStringLiteral("ip"), arguments);
    p.write(commands.join(QLatin1Char('\n')).toUtf8() + '\n');
    p.closeWriteChannel();
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && (p.exitCode() == 0 || force))
        return true;
    qWarning("ip %s: %s", qPrintable(commands.join(QLatin1String("; "))), p.readAll().constData());
    return false;
}

// An address of 198.51.100.0/24, a documentation range that nothing in the test environment uses.
inline QString testAddress(int host)
{
    return QStringLiteral("198.51.100.%1").arg(host);
}

// The commands that add an address (a host of its own) to the loopback interface and delete it.
inline QString addAddress(const QString &address)
{
    return QStringLiteral("address add %1/32 dev lo").arg(address);
}

inline QString deleteAddress(const QString &address)
{
    return QStringLiteral("address del %1/32 dev lo").arg(address);
}

// The command that gives an address of the loopback interface new lifetimes, as a DHCP renewal does.
inline QString renewAddress(const QString &address)
{
    return QStringLiteral("address replace %1/32 dev lo valid_lft 300 preferred_lft 300").arg(address);
}
