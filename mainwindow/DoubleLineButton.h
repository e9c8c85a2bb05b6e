// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A selectable two-line button: the label's text as title, a smaller subtitle below it.
class DoubleLineButton : public QLabel
{
    Q_OBJECT
public:
    DoubleLineButton();

    void setSubtitle(const QString &text);
    QString subtitleText() const { return subtitle; }
    void setSelected(bool value);
    bool isSelected() const { return selected; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString subtitle;
    bool selected = false;
};
