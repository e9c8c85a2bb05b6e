// SPDX-License-Identifier: GPL-3.0-or-later
#include "FifoKeyboard.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

// The path joins the process id with a random number, so tests running in parallel each get their
// own FIFO under /dev/shm. Only the owner may read or write it (mode 0600).
FifoKeyboard::FifoKeyboard()
    : path(QStringLiteral("/dev/shm/velmar-keyboard-%1-%2")
               .arg(QCoreApplication::applicationPid())
               .arg(QRandomGenerator::global()->generate()))
{
    // Opened for reading too, so that writes never block before the program opens its end.
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) == 0)
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
}

FifoKeyboard::~FifoKeyboard()
{
    // fd stays -1 when mkfifo or open failed, and the path is removed in that case as well.
    if (fd >= 0)
        ::close(fd);
    QFile::remove(path);
}

bool FifoKeyboard::press(quint16 key, const QVector<quint16> &modifiers) const
{
    QVector<input_event> events;
    // Each key change is followed by an EV_SYN/SYN_REPORT event, which ends that change as a
    // report of its own.
    const auto add = [&events](quint16 code, qint32 value) {
        input_event e{};
        e.type = EV_KEY;
        e.code = code;
        e.value = value;
        events << e;
        input_event syn{};
        syn.type = EV_SYN;
        syn.code = SYN_REPORT;
        events << syn;
    };
    // Modifiers go down in the given order before the key and come up in the same order after it.
    for (quint16 m : modifiers)
        add(m, 1);
    add(key, 1);
    add(key, 0);
    for (quint16 m : modifiers)
        add(m, 0);
    // The whole batch goes out in one write. Because the descriptor is non-blocking, a full pipe
    // makes the write fail instead of waiting, and only a write of every byte counts as success.
    const ssize_t size = ssize_t(events.size() * sizeof(input_event));
    return ::write(fd, events.constData(), size_t(size)) == size;
}
