// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileInfo>
#include <QString>

#include <optional>

class QTextCodec;

// The phone-book page's text of the local phone-book file, read only when the file changed.
class PhoneBookFile
{
public:
    // What the page shows for the file as it is now (`current`, taken afresh) when it last showed
    // the file as `previous`: nothing (the page keeps its text) when the file exists with the same
    // modification time; otherwise the file's lines decoded with `codec` (UTF-8 when null), each
    // followed by one line feed, or the text that the file is missing or cannot be opened.
    static std::optional<QString> text(const QFileInfo &current, const QFileInfo &previous,
                                       QTextCodec *codec);
};
