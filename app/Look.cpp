// SPDX-License-Identifier: GPL-3.0-or-later
#include "Look.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

void Look::useFontSubstitutes()
{
    // After this, a font that asks for either family by name resolves to the substitute. Fonts
    // resolved before the call are not changed.
    QFont::insertSubstitution(regularFamily(), QStringLiteral("Lato"));
    QFont::insertSubstitution(semilightFamily(), QStringLiteral("Lato Light"));
}

void Look::setState(QWidget *widget, const char *name, const QVariant &value)
{
    // Nothing happens when the property already holds value, so the widget subtree is not
    // restyled. A property that was never set is always written.
    const QVariant current = widget->property(name);
    if (current.isValid() && current == value)
        return;
    widget->setProperty(name, value);
    QList<QWidget *> restyled = widget->findChildren<QWidget *>();
    restyled.prepend(widget);
    for (QWidget *w : qAsConst(restyled)) {
        // Unpolish then polish makes the style re-evaluate its property selectors. Children are
        // included because their rules may name the parent's state.
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}
