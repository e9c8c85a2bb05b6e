// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the event-socket stand-in server on 127.0.0.1 for local runs of the console:
//   freeswitch_standin [--port 8021] [--password ClueCon]
// Each line on standard input that is a JSON object is fired as an event, for example
//   {"Event-Name":"CUSTOM","Event-Subclass":"sofia::register","from-user":"1000","from-host":"example"}
#include "FreeSwitchStandIn.h"

#include <QCommandLineParser>
#include <QCoreApplication>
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
    parser.process(app);

    FreeSwitchStandIn server;
    server.setPassword(parser.value(QStringLiteral("password")));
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
