// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVector>

// A keyboard for a program under test: a FIFO that Qt's evdev keyboard input reads. Start the
// program with QT_QPA_GENERIC_PLUGINS set to environmentValue().
class FifoKeyboard
{
public:
    FifoKeyboard();
    ~FifoKeyboard();
    FifoKeyboard(const FifoKeyboard &) = delete;
    FifoKeyboard &operator=(const FifoKeyboard &) = delete;

    bool isOpen() const { return fd >= 0; }
    QString environmentValue() const { return QStringLiteral("evdevkeyboard:") + path; }

    // Presses and releases key (a Linux KEY_* code) while the given modifier keys are held.
    bool press(quint16 key, const QVector<quint16> &modifiers = {}) const;

private:
    QString path;
    int fd = -1;
};
