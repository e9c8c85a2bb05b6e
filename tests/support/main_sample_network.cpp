// SPDX-License-Identifier: GPL-3.0-or-later
// Serves a small sample network on the event-socket port of 127.0.0.1, to try the console on:
//   sample_network [--port 8021] [--password ClueCon] [--domain 127.0.0.1]
//                  [--console-config FILE --dispatcher-password PASSWORD]
// With --console-config it first writes the console's settings for signing in to it (see
// SampleNetwork::configureConsole), then serves until it is stopped.
#include "FreeSwitchStandIn.h"
#include "SampleNetwork.h"
#include "XMLConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sample network behind the event-socket stand-in"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1."),
                      QStringLiteral("port"), QStringLiteral("8021")});
    parser.addOption({QStringLiteral("password"), QStringLiteral("Event-socket password."),
                      QStringLiteral("password"), QStringLiteral("ClueCon")});
    parser.addOption({QStringLiteral("domain"),
                      QStringLiteral("The subscribers' domain: the console's server host."),
                      QStringLiteral("domain"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("console-config"),
                      QStringLiteral("Write the console's settings to this file."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("dispatcher-password"),
                      QStringLiteral("The dispatcher's password, remembered in the console's settings."),
                      QStringLiteral("password")});
    // process() handles --help and unknown options itself, ending the program before any server is
    // made.
    parser.process(app);

    FreeSwitchStandIn server;
    server.setPassword(parser.value(QStringLiteral("password")));
    SampleNetwork sample(&server, parser.value(QStringLiteral("domain")));

    if (parser.isSet(QStringLiteral("console-config"))) {
        XMLConfig settings(parser.value(QStringLiteral("console-config")));
        sample.configureConsole(settings, parser.value(QStringLiteral("dispatcher-password")));
        // The file's existence after Save() is the only success check: if it is missing, the
        // program exits with 1 before it listens.
        settings.Save();
        if (!QFileInfo::exists(settings.filePath()))
            return 1;
    }

    if (!server.listen(quint16(parser.value(QStringLiteral("port")).toUInt()))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n",
                     qPrintable(parser.value(QStringLiteral("port"))));
        return 1;
    }
    // The port is read back from the server rather than the option.
    std::printf("listening on 127.0.0.1:%u\n", unsigned(server.port()));
    // Flushed because stdout to a pipe is buffered, and exec() below does not return while
    // serving.
    std::fflush(stdout);
    return app.exec();
}
