// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>

// A line editor with a grey hint while empty that reports Escape instead of handling it.
class LineEditEscapeKey : public QLineEdit
{
    Q_OBJECT
public:
    LineEditEscapeKey();

    void setHint(const QString &text) { hint = text; }

signals:
    void EscapeKeyPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString hint;
};
