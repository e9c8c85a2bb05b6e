// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <functional>

// Opens the context menu of a widget at `pos` as a right click does (the menu runs modally), runs
// `inside` with the menu once it is shown, then closes it. Returns the menu's objectName and title
// joined by '|', or nothing when no menu opened.
inline QString withContextMenu(QWidget *widget, const QPoint &pos,
                               const std::function<void(QMenu *)> &inside = {})
{
    QString shown;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        shown = menu->objectName() + '|' + menu->title();
        if (inside)
            inside(menu);
        menu->close();
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
    return shown;
}

// Chooses an entry of an open menu with the keyboard, as the dispatcher would.
inline void chooseFromMenu(QMenu *menu, const QString &actionName)
{
    auto *action = menu->findChild<QAction *>(actionName);
    QVERIFY2(action, qPrintable(actionName));
    menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
}
