// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// Catches what is written to the standard error stream while it lives (a logger mirrors every line
// there): for a test that reads it, or one that keeps its own output readable.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    // What was written, once the stream is given back.
    QByteArray text();

private:
    void release();
    QTemporaryFile file;
    int saved = -1;
};
