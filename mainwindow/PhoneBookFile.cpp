// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneBookFile.h"

#include <QDateTime>
#include <QFile>
#include <QTextCodec>
#include <QTextStream>

std::optional<QString> PhoneBookFile::text(const QFileInfo &current, const QFileInfo &previous,
                                           QTextCodec *codec)
{
    // Both are asked now, so that `current` holds them when it is the next call's `previous`.
    const bool exists = current.exists();
    const QDateTime modified = current.lastModified();
    const QString path = current.filePath();
    if (!exists)
        return QStringLiteral("Файл ") + path + QStringLiteral(" Отсутствует");
    // The file counts as unchanged only when the same path existed last time with the same
    // modification time. A new path, a file that has come back, or a new time all make it read
    // again.
    if (previous.exists() && previous.filePath() == path && modified == previous.lastModified())
        return std::nullopt;
    QFile file(path);
    // A directory or other non-regular entry at the path gets the same open-error text as a file
    // that cannot be opened.
    if (!current.isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("Ошибка открытия файл телефонной книги - ") + path;
    QTextStream in(&file);
    in.setCodec(codec ? codec : QTextCodec::codecForName("UTF-8"));
    QString out;
    QString line;
    // readLineInto strips line endings, so every line, the last one too, gets exactly one '\n'. An
    // empty file gives an empty string, not nullopt.
    while (in.readLineInto(&line))
        out += line + QLatin1Char('\n');
    return out;
}
