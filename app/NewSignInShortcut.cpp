// SPDX-License-Identifier: GPL-3.0-or-later
#include "NewSignInShortcut.h"

#include "Globals.h"
#include "MainWindow.h"

#include <QKeyEvent>

// Consumes Alt+Q key presses, with Alt as the only modifier, while mainWindowShown is set. When a
// main window exists, it also sets restartRequested and closes that window. Every other event
// passes through.
bool NewSignInShortcut::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    if (event->type() != QEvent::KeyPress || !mainWindowShown)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Q || key->modifiers() != Qt::AltModifier)
        return false;
    if (mainWindow) {
        restartRequested = 1;
        mainWindow->close();
    }
    return true;
}
