// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowShortcuts.h"

#include <QKeyEvent>

// Only a key press reaches the shortcut checks; every other event goes on to the base filter
// unchanged.
WindowShortcuts::WindowShortcuts(QObject *parent) : QObject(parent) {}

bool WindowShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers();
        // F needs exactly Alt or exactly Meta with nothing else held, while Q below accepts Ctrl
        // together with other modifiers, so Ctrl+Shift+Q also quits.
        if (key->key() == Qt::Key_F && (mods == Qt::AltModifier || mods == Qt::MetaModifier)) {
            emit ShowHideAllUsersGroup();
            // Returning true consumes the key, so the watched widget never sees it.
            return true;
        }
        if (key->key() == Qt::Key_Q && (mods & Qt::ControlModifier)) {
            emit quit();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
