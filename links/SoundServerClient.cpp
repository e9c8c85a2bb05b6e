// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundServerClient.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QByteArray SoundServerClient::configurationText(const QString &included)
{
    QByteArray text;
    // The path is written only when it has no newline, since a newline would end the .include line
    // and leave the rest of the path as a line of its own; "/etc/pulse/client.conf" gives
    // ".include /etc/pulse/client.conf" followed by "enable-shm = no".
    if (!included.isEmpty() && !included.contains(QLatin1Char('\n')))
        text += ".include " + QFile::encodeName(included) + '\n';
    // Written after the included configuration, so shared memory is set off last, below anything
    // the included file says.
    text += "enable-shm = no\n";
    return text;
}

QString SoundServerClient::libraryConfiguration()
{
    const QString home = QDir::homePath();
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset or empty XDG_CONFIG_HOME falls back to ~/.config.
    if (configHome.isEmpty())
        configHome = home + QStringLiteral("/.config");
    const QStringList candidates = {configHome + QStringLiteral("/pulse/client.conf"),
                                    home + QStringLiteral("/.pulse/client.conf"),
                                    QStringLiteral("/etc/pulse/client.conf")};
    // The first path that exists as a regular file wins: the user's XDG file, then ~/.pulse, then
    // the system file.
    for (const QString &path : candidates)
        if (QFileInfo(path).isFile())
            return path;
    return QString();
}

QString SoundServerClient::configurationPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Empty when Qt finds no runtime directory, and shareNoMemory() then fails.
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/velmar-dispatcher-sound.conf");
}

bool SoundServerClient::shareNoMemory(QString *error)
{
    const QString path = configurationPath();
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no runtime directory");
        return false;
    }
    QString included = qEnvironmentVariable("PULSE_CLIENTCONFIG");
    // Writing the file again here would make it include itself.
    if (included == path)
        return true; // set by this process or the one that started it
    // A PULSE_CLIENTCONFIG set to another file is kept, by including that file.
    if (included.isEmpty())
        included = libraryConfiguration();
    // QSaveFile writes a temporary file and renames it on commit, so a failed write leaves any
    // earlier file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(configurationText(included)) < 0 || !file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // Set only after the commit succeeded, so on any failure the library keeps its own
    // configuration.
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(path));
    return true;
}
