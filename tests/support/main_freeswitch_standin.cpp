// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the event-socket stand-in server on 127.0.0.1 for local runs of the console:
//   freeswitch_standin [--port 8021] [--password ClueCon]
//                      [--sample-network [--domain 127.0.0.1]
//                       [--console-config FILE --dispatcher-password PASSWORD]
//                       [--directory-folder FOLDER]
//                       [--recordings FOLDER --database-socket SOCKET]]
//   freeswitch_standin --sample-recordings
// Each line on standard input that is a JSON object is fired as an event, for example
//   {"Event-Name":"CUSTOM","Event-Subclass":"sofia::register","from-user":"1000","from-host":"example"}
// With --sample-network it serves the sample network (SampleNetwork) and, given --console-config,
// first writes the console's settings for signing in to it; given --directory-folder, the sample
// subscribers' files, which "reloadxml" reads from then on; given --recordings, its records of the
// last day and a half (SampleRecords) into the record tables of the MariaDB server at SOCKET, reached
// as root, playing their sound files from FOLDER. --sample-recordings lists those sound files for
// scripts/sample-recordings.py.
#include "../records/RecordsDatabase.h"
#include "FreeSwitchStandIn.h"
#include "SampleNetwork.h"
#include "SampleRecords.h"
#include "XMLConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Event-socket stand-in server"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1."),
                      QStringLiteral("port"), QStringLiteral("8021")});
    parser.addOption({QStringLiteral("password"), QStringLiteral("Event-socket password."),
                      QStringLiteral("password"), QStringLiteral("ClueCon")});
    parser.addOption({QStringLiteral("sample-network"), QStringLiteral("Serve the sample network.")});
    parser.addOption({QStringLiteral("domain"),
                      QStringLiteral("The sample subscribers' domain: the console's server host."),
                      QStringLiteral("domain"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("console-config"),
                      QStringLiteral("Write the console's settings for the sample network to this file."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("dispatcher-password"),
                      QStringLiteral("The dispatcher's password, remembered in the console's settings."),
                      QStringLiteral("password")});
    parser.addOption({QStringLiteral("directory-folder"),
                      QStringLiteral("Write the sample subscribers' files here; reloadxml reads them."),
                      QStringLiteral("folder")});
    parser.addOption(
        {QStringLiteral("recordings"),
         QStringLiteral("Fill the record tables with the sample's records, playing these files."),
         QStringLiteral("folder")});
    parser.addOption({QStringLiteral("database-socket"),
                      QStringLiteral("The MariaDB server of the record tables, reached as root."),
                      QStringLiteral("socket")});
    parser.addOption({QStringLiteral("sample-recordings"),
                      QStringLiteral("List the sample records' sound files (name and seconds), then end.")});
    parser.process(app);

    if (parser.isSet(QStringLiteral("sample-recordings"))) {
        std::printf("%s\n", qPrintable(SampleRecords::soundFiles().join(QLatin1Char('\n'))));
        return 0;
    }
    const auto fail = [](const QString &text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return 1;
    };

    FreeSwitchStandIn server;
    server.setPassword(parser.value(QStringLiteral("password")));
    QScopedPointer<SampleNetwork> sample;
    if (parser.isSet(QStringLiteral("sample-network"))) {
        sample.reset(new SampleNetwork(&server, parser.value(QStringLiteral("domain"))));
        if (parser.isSet(QStringLiteral("console-config"))) {
            XMLConfig settings(parser.value(QStringLiteral("console-config")));
            sample->configureConsole(settings, parser.value(QStringLiteral("dispatcher-password")));
            settings.Save();
            if (!QFileInfo::exists(settings.filePath()))
                return 1;
        }
        QString error;
        if (parser.isSet(QStringLiteral("directory-folder")) &&
            !sample->writeDirectory(parser.value(QStringLiteral("directory-folder")), &error))
            return fail(error);
        if (parser.isSet(QStringLiteral("recordings"))) {
            SampleRecords records;
            qputenv("TEST_DB_SOCKET", parser.value(QStringLiteral("database-socket")).toLocal8Bit());
            RecordsDatabase database;
            if (!records.load(parser.value(QStringLiteral("recordings")), QDateTime::currentDateTime(),
                              sample->network().subscribers(), &error) ||
                !records.store(database, &error))
                return fail(error);
            records.addSoundsTo(sample->network());
        }
    }
    if (!server.listen(quint16(parser.value(QStringLiteral("port")).toUInt()))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n",
                     qPrintable(parser.value(QStringLiteral("port"))));
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream in(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        const QString line = in.readLine();
        if (line.isNull()) {
            input.setEnabled(false); // end of input: keep serving
            return;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
        if (doc.isObject())
            server.pushEvent(doc.object());
        else if (!line.trimmed().isEmpty())
            std::fprintf(stderr, "not a JSON object: %s\n", qPrintable(line));
    });
    return app.exec();
}
