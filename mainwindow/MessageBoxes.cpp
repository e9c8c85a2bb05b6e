// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageBoxes.h"

#include <QAbstractButton>

#include <utility>

namespace {
// The test handler lives in a function-local static, built on first use and shared by show() and
// setTestHandler(); it starts empty, which means real dialogs are shown.
MessageBoxes::Handler &testHandler()
{
    static MessageBoxes::Handler handler;
    return handler;
}
} // namespace

QMessageBox::StandardButton MessageBoxes::show(const Box &box)
{
    // A non-empty handler takes the box in place of a dialog: the button it returns is the answer,
    // and nothing appears on screen.
    if (testHandler())
        return testHandler()(box);
    // The null parent makes the dialog a top-level window of its own.
    QMessageBox dialog(box.icon, box.title, box.text, box.buttons, nullptr);
    dialog.setDefaultButton(box.defaultButton);
    dialog.setInformativeText(box.informativeText);
    // A replacement text only applies to a button the box actually has; an entry for a button
    // missing from `buttons` finds none and is skipped.
    for (const auto &entry : box.buttonTexts)
        if (QAbstractButton *button = dialog.button(entry.first))
            button->setText(entry.second);
    // NoButton leaves Qt's own choice of the Escape button untouched.
    if (box.escapeButton != QMessageBox::NoButton)
        dialog.setEscapeButton(box.escapeButton);
    dialog.setModal(true);
    // exec() runs its own event loop until the dialog closes, then returns the StandardButton
    // value of the button that closed it, hence the cast.
    return static_cast<QMessageBox::StandardButton>(dialog.exec());
}

QMessageBox::StandardButton MessageBoxes::message(const QString &text)
{
    // The Box constructor fills only the first five fields; informativeText and buttonTexts stay
    // empty, and escapeButton stays NoButton.
    return show({QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, QMessageBox::Ok});
}

QMessageBox::StandardButton MessageBoxes::information(const QString &title, const QString &text,
                                                      QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    return show({QMessageBox::Information, title, text, buttons, defaultButton});
}

QMessageBox::StandardButton MessageBoxes::warning(const QString &title, const QString &text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    return show({QMessageBox::Warning, title, text, buttons, defaultButton});
}

QMessageBox::StandardButton MessageBoxes::critical(const QString &title, const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return show({QMessageBox::Critical, title, text, buttons, defaultButton});
}

QMessageBox::StandardButton MessageBoxes::question(const QString &title, const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return show({QMessageBox::Question, title, text, buttons, defaultButton});
}

MessageBoxes::Handler MessageBoxes::setTestHandler(Handler handler)
{
    // std::exchange stores the new handler and returns the old one, so a test can put the previous
    // handler back when it is done.
    return std::exchange(testHandler(), std::move(handler));
}
