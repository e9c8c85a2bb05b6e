// SPDX-License-Identifier: GPL-3.0-or-later
// The phone-book page: the local phone-book file, read when it changed since the page last showed it.
#include "MainWindow.h"

#include "Globals.h"
#include "Look.h"
#include "PhoneBookFile.h"
#include "XMLConfig.h"

#include <QPlainTextEdit>
#include <QStackedWidget>

void MainWindow::PhonebookButtonPressed()
{
    if (pageStack->currentIndex() == PhoneBookPage)
        return;
    showPage(PhoneBookPage);
    const QFileInfo current(config.PhoneBookPath);
    if (const std::optional<QString> text = PhoneBookFile::text(current, phoneBookFileInfo, localeCodec))
        phoneBookView->setPlainText(*text);
    phoneBookFileInfo = current;
}

void MainWindow::applyPhoneBookFontSize()
{
    phoneBookView->setStyleSheet(
        QStringLiteral("border-top: 1px solid %1;border-bottom: 1px solid %1;border-right: 1px solid %1; "
                       "border-left: 1px solid %1; font-size:%2px;")
            .arg(Look::panelBorder().name().toUpper())
            .arg(config.PhoneBookFontSize));
}
