// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventFilter.h"

#include "Globals.h"
#include "MainAppFrameWindow3.h"

#include <QKeyEvent>

// Alt+Q with no other modifier, pressed once the main window has been shown, sets restartRequested
// and closes the window. That key press is consumed even when mainWindow is null, and every other
// event passes through.
bool EventFilter::eventFilter(QObject *watched, QEvent *event)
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
