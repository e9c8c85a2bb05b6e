// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

// Sign-in dialog (placeholder until the sign-in is built).
class CStartupDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CStartupDlg(QWidget *parent = nullptr) : QDialog(parent) {}
};
