// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Loads, saves and erases server files on the SSH worker thread (placeholder until built).
class SSHCommands : public QObject
{
    Q_OBJECT
public:
    explicit SSHCommands(QObject *parent = nullptr) : QObject(parent) {}
};
