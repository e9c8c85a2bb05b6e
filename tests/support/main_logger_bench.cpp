// SPDX-License-Identifier: GPL-3.0-or-later
// What a log line costs: a burst of lines through a logger like the debug log (its file in a scratch
// directory, and standard error), alternating short info lines and debug lines the size of a
// received event. The logger writes them in batches from its own thread: the figures are what the
// writing threads spend, and the time until flush() has written everything out.
//   logger_bench [lines=200000] 2>/dev/null
// Prints lines/s and microseconds per line. Build without sanitizers (Release) for meaningful figures;
// under callgrind, --toggle-collect='Logger::write(int, QString const&)' counts the writers' part.
#include "Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int lines = app.arguments().value(1, QStringLiteral("200000")).toInt();
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stdout, "no scratch directory\n");
        return 1;
    }
    const QString shortLine =
        QStringLiteral("ESL2: sending request: \"api user_data 100234@10.0.0.5 attr groups\\n\\n\"");
    QString eventLine =
        QStringLiteral("ESL2: message received:\nContent-Length: 1480\nContent-Type: text/event-json\n\n{");
    while (eventLine.size() < 1500)
        eventLine += QStringLiteral("\"Caller-Caller-ID-Name\":\"Диспетчер смены 1042\",");
    eventLine += QLatin1Char('}');

    Logger log(QStringLiteral("logs/bench.log"), Logger::DEBUG);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < lines; ++i)
        log.write(i % 2 ? Logger::DEBUG : Logger::INFO, i % 2 ? eventLine : shortLine);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    log.flush();
    const double written = double(clock.nsecsElapsed()) / 1e9;
    std::fprintf(stdout, "lines: %d (short and %d characters, alternating)\n", lines, int(eventLine.size()));
    std::fprintf(stdout, "writers: %.3f s, %.0f lines/s, %.2f us per line\n", seconds, lines / seconds,
                 seconds * 1e6 / lines);
    std::fprintf(stdout, "all written out: %.3f s, %.0f lines/s\n", written, lines / written);
    return 0;
}
