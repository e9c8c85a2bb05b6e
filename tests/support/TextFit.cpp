// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextFit.h"

#include "DoubleLineButton.h"
#include "Look.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QToolButton>

namespace {

// The room a widget's text needs; an empty size when it shows no text.
QSize neededSize(QWidget *widget, QString &text)
{
    // The custom section button is tested first, so this branch takes it before the label and
    // generic button cases below.
    if (auto *section = qobject_cast<DoubleLineButton *>(widget)) {
        // Painted by the button itself: both lines start at x 24.
        text = section->text();
        const int title = QFontMetrics(Look::sectionTitleFont(section->font())).horizontalAdvance(text);
        const int subtitle = QFontMetrics(Look::sectionSubtitleFont(section->font()))
                                 .horizontalAdvance(section->subtitleText());
        // The width is the wider of the two lines plus the 24 px indent: a 180 px title and a 210
        // px subtitle need 234. The height is the widget's own, so this case can only report
        // missing width.
        return QSize(24 + qMax(title, subtitle), section->height());
    }
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        text = label->text();
        if (text.isEmpty())
            return {};
        // A wrapping label keeps its width and needs only the height its wrapped lines take, so it
        // is listed only when those lines run past its bottom.
        if (label->wordWrap())
            return QSize(label->width(), label->heightForWidth(label->width()));
        return label->sizeHint();
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        text = button->text();
        const auto *tool = qobject_cast<QToolButton *>(button);
        // An icon-only tool button keeps a text it never shows, so that text is not measured.
        if (text.isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly))
            return {};
        return button->sizeHint();
    }
    return {};
}

} // namespace

QStringList clippedTexts(QWidget *top)
{
    QStringList clipped;
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    widgets.prepend(top);
    for (QWidget *widget : qAsConst(widgets)) {
        // `top` is always checked, even when hidden; other widgets only when they would be visible
        // inside it, so hidden pages or panels add no lines.
        if (widget != top && !widget->isVisibleTo(top))
            continue;
        // Polishing first applies the style, and with it the fonts, before anything is measured.
        widget->ensurePolished();
        QString text;
        const QSize needed = neededSize(widget, text);
        // Either dimension alone is enough: a widget that needs 120x20 but has 100x30 is listed.
        if (needed.isEmpty() || (needed.width() <= widget->width() && needed.height() <= widget->height()))
            continue;
        clipped << QStringLiteral("%1 %2 \"%3\" needs %4x%5, has %6x%7")
                       .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                            text)
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(widget->width())
                       .arg(widget->height());
    }
    return clipped;
}
