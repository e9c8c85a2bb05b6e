// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubscriberDialogParts.h"

#include "Look.h"

#include <QDialog>
#include <QVariant>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

// Builds the shared pieces of the subscriber dialogs as widgets with no parent, so each caller
// must put them into a layout or splitter, which then owns them. Their look comes from inline
// style sheets and palettes filled with colours and the font family from Look. fontCss supplies
// the font part that the bar buttons here and the labels and fields of the edit dialog embed in
// their own style sheets.
QString SubscriberDialogParts::fontCss(int pixels, bool bold)
{
    // The bold part starts with a space and is empty otherwise, so fontCss(16, true) ends in
    // "font-size: 16px; font-weight: bold;" and fontCss(16) ends in "font-size: 16px;".
    return QStringLiteral("font-family: %1; font-size: %2px;%3")
        .arg(Look::subscriberDialogFontFamily())
        .arg(pixels)
        .arg(bold ? QStringLiteral(" font-weight: bold;") : QString());
}

void SubscriberDialogParts::setUpWindow(QDialog *dialog)
{
    // All window flags are replaced, so the window gets only a title and a close button and stays
    // above the other windows.
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint);
    QPalette background = dialog->palette();
    background.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(background);
    // Without automatic filling, the white Window colour would not be painted behind the children.
    dialog->setAutoFillBackground(true);
}

QSplitter *SubscriberDialogParts::columns()
{
    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("columns"));
    splitter->setHandleWidth(1);
    splitter->setChildrenCollapsible(false);
    QPalette lines = splitter->palette();
    // Both the active and inactive groups get the colour, so the lines look the same when the
    // dialog loses focus.
    lines.setColor(QPalette::Active, QPalette::Window, Look::subscriberDialogSplitter());
    lines.setColor(QPalette::Inactive, QPalette::Window, Look::subscriberDialogSplitter());
    splitter->setPalette(lines);
    return splitter;
}

QWidget *SubscriberDialogParts::column(const QString &objectName, bool rightLine, bool bottomLine)
{
    auto *widget = new QWidget;
    widget->setObjectName(objectName);
    // A plain QWidget paints style sheet backgrounds and borders only with this attribute; without
    // it neither the white nor the lines would show.
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setProperty("rightLine", rightLine);
    // The selector names the object, so the rule reaches this column and not the widgets inside
    // it; a 0px border draws no line.
    widget->setStyleSheet(QStringLiteral("QWidget#%1 { background: white; border-right: %2px solid %4; "
                                         "border-bottom: %3px solid %4; }")
                              .arg(objectName)
                              .arg(rightLine ? 1 : 0)
                              .arg(bottomLine ? 1 : 0)
                              .arg(Look::subscriberDialogLine().name()));
    return widget;
}

QVBoxLayout *SubscriberDialogParts::columnLayout(QWidget *column)
{
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QPushButton *SubscriberDialogParts::barButton(const QString &text, const QString &objectName, bool accent,
                                              int leftMargin, int rightMargin)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setFixedHeight(32);
    // The font part ends in a semicolon, so the rules after it join on; the margins leave room
    // between neighbouring buttons in the bar.
    button->setStyleSheet(QStringLiteral("QPushButton { %1 color: %2; background: %3; border: none; "
                                         "padding-left: 16px; padding-right: 16px; margin-left: %4px; "
                                         "margin-right: %5px; }")
                              .arg(fontCss(16), accent ? QStringLiteral("white") : QStringLiteral("black"),
                                   accent ? Look::accent().name() : Look::subscriberDialogGreyButton().name())
                              .arg(leftMargin)
                              .arg(rightMargin));
    return button;
}

QWidget *SubscriberDialogParts::buttonBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("buttonBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(60);
    bar->setStyleSheet(QStringLiteral("QWidget#buttonBar { background: white; border-top: 1px solid %1; }")
                           .arg(Look::subscriberDialogLine().name()));
    return bar;
}

QString SubscriberDialogParts::operatorHeading(int number)
{
    // Only the first column is unnumbered: 1 gives "Оператор", 2 gives "Оператор 2".
    return number == 1 ? QStringLiteral("Оператор") : QStringLiteral("Оператор %1").arg(number);
}
