// SPDX-License-Identifier: GPL-3.0-or-later
#include "StderrCapture.h"

#include <cstdio>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    // Flushing first sends text already buffered to the old target, not the file.
    std::fflush(stderr);
    saved = dup(2);
    file.open();
    dup2(file.handle(), 2);
}

StderrCapture::~StderrCapture()
{
    release();
}

QByteArray StderrCapture::text()
{
    release();
    file.seek(0);
    return file.readAll();
}

void StderrCapture::release()
{
    // saved is -1 after the first release, so a second call does nothing.
    if (saved < 0)
        return;
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    saved = -1;
}
