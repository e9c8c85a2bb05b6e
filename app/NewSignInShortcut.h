// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Application-wide key filter: Alt+Q in the main window asks for a new sign-in.
class NewSignInShortcut : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override;
};
