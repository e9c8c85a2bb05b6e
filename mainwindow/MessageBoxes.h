// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QString>

#include <functional>

// The one place where the console shows message boxes to the dispatcher: modal, without a parent
// window. Tests install a handler that answers (and records) the boxes instead of showing them.
class MessageBoxes
{
public:
    struct Box
    {
        Box(QMessageBox::Icon icon = QMessageBox::NoIcon, const QString &title = QString(),
            const QString &text = QString(), QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::Ok)
            : icon(icon), title(title), text(text), buttons(buttons), defaultButton(defaultButton)
        {
        }

        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
        QString informativeText;
        // Texts that replace the standard ones of some buttons.
        QList<QPair<QMessageBox::StandardButton, QString>> buttonTexts;
        // The button Escape answers with; none: Qt's choice.
        QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
        // The text of a button as the box shows it (empty: its standard text).
        QString buttonText(QMessageBox::StandardButton button) const
        {
            for (const auto &entry : buttonTexts)
                if (entry.first == button)
                    return entry.second;
            return QString();
        }
    };
    using Handler = std::function<QMessageBox::StandardButton(const Box &)>;

    // Text only: no title, no icon, a single Ok button that is also the default.
    static QMessageBox::StandardButton message(const QString &text);
    static QMessageBox::StandardButton
    information(const QString &title, const QString &text,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
    static QMessageBox::StandardButton warning(const QString &title, const QString &text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
    static QMessageBox::StandardButton critical(const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
    static QMessageBox::StandardButton question(const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                       QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::No);

    // Shows the box (or hands it to the test handler) and returns the button that closed it.
    static QMessageBox::StandardButton show(const Box &box);

    // Replaces the showing of every box; an empty handler shows real boxes again. Returns the
    // handler that was installed before.
    static Handler setTestHandler(Handler handler);
};
