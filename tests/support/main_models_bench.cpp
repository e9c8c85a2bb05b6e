// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the live models follow the server over loopback: a reload of a large directory (list_users,
// then role and groups of every subscriber, one request in flight, then the conference list) set off
// by the server's RELOADXML, against a bare request round trip ("api version") measured in the same
// run, the rate at which conference events are applied, and the rate at which presence and
// registration events reach the subscriber tree (each finds the subscriber's rows, so it should not
// depend on the directory's size: compare runs with 1000 and 50000 subscribers), and last a reload
// with the tree shown in its view (some groups open, rows selected, scrolled), which keeps that place.
//   models_bench [subscribers=10000] [events=1000] [pings=2000] [subscriber-events=20000]
// Build without sanitizers (Release) for meaningful figures.
#include "ConferenceListModel.h"
#include "EventSocketClient.h"
#include "FreeSwitchNetwork.h"
#include "FreeSwitchStandIn.h"
#include "SignedInConsole.h"
#include "UserListModel.h"
#include "UserListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QUuid>

#include <cstdio>
#include <functional>

namespace {

void silence(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg)
        fprintf(stderr, "%s\n", qPrintable(text));
}

// Counts replies; the bench waits on the count.
class Counter : public QObject
{
    Q_OBJECT
public:
    int replies = 0;
    int events = 0;
    int subscriberEvents = 0;
public slots:
    void reply(const QString &, const QVariant &) { ++replies; }
    void event(const EventSocketClient::Event &) { ++events; }
    void subscriberEvent(const EventSocketClient::Event &) { ++subscriberEvents; }
};

bool waitFor(const std::function<bool()> &done, int timeoutMs = 600000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int subscribers = args.value(1, QStringLiteral("10000")).toInt();
    const int events = args.value(2, QStringLiteral("1000")).toInt();
    const int pings = args.value(3, QStringLiteral("2000")).toInt();
    const int subscriberEvents = args.value(4, QStringLiteral("20000")).toInt();
    qInstallMessageHandler(silence);

    FreeSwitchStandIn server;
    FreeSwitchNetwork network(&server, QStringLiteral("127.0.0.1"));
    network.setShuffleHeaders(false);
    for (int i = 0; i < subscribers; ++i) {
        const QString id = QString::number(100000 + i);
        QString role;
        if (i % 50 == 0)
            role = QStringLiteral("dispatcher");
        network.addSubscriber({id,
                               QStringLiteral("Абонент ") + id,
                               {QStringLiteral("Группа %1").arg(i % 40, 2, 10, QLatin1Char('0'))},
                               i % 7 != 0,
                               role});
    }
    network.addMember(QStringLiteral("0"), QStringLiteral("100000"));
    if (!server.listen()) {
        fprintf(stderr, "cannot listen\n");
        return 1;
    }

    SignedInConsole console(QStringLiteral("100000"));
    Counter counter;
    // Connected after the models: when the marker's reply arrives, every earlier reply has been handled.
    QObject::connect(console.users, &UserListModel::userListReloaded, &counter, [&] {
        console.link->sendRequest(QStringLiteral("api version\n\n"), &counter, "reply", QVariant());
    });
    QObject::connect(console.link, &EventSocketClient::conferenceEvent, &counter, &Counter::event,
                     Qt::QueuedConnection);
    QObject::connect(console.link, &EventSocketClient::presence, &counter, &Counter::subscriberEvent,
                     Qt::QueuedConnection);
    QObject::connect(console.link, &EventSocketClient::registeredEvent, &counter, &Counter::subscriberEvent,
                     Qt::QueuedConnection);
    console.signIn(server);
    if (!waitFor([&] { return counter.replies == 1; })) {
        fprintf(stderr, "first load did not finish\n");
        return 1;
    }

    // A bare round trip on the same connection.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < pings; ++i)
        console.link->sendRequest(QStringLiteral("api version\n\n"), &counter, "reply", QVariant());
    waitFor([&] { return counter.replies == 1 + pings; });
    const double pingUs = clock.nsecsElapsed() / 1000.0 / pings;

    // The reload, set off by the server.
    server.clearReceivedCommands();
    clock.restart();
    network.reloadXml();
    waitFor([&] { return counter.replies == 2 + pings; });
    const double reloadMs = clock.nsecsElapsed() / 1e6;
    const int requests = server.receivedCommands().size() - 1; // less the marker
    int groupRows = 0;
    for (int g = 0; g < console.users->rowCount(); ++g)
        groupRows += console.users->rowCount(console.users->index(g, 0));

    // Conference events: conferences made, members joining, talking, muted, leaving.
    clock.restart();
    int fired = 0;
    for (int c = 0; fired < events; ++c) {
        if (events - fired < 6) { // not enough left for a conference with a member
            network.ringing(QStringLiteral("100001"));
            ++fired;
            continue;
        }
        const QString conf = QStringLiteral("70%1").arg(c);
        network.createConference(conf);
        ++fired;
        for (int m = 0; m < 20 && fired + 5 <= events; ++m, fired += 5) {
            const QString id = network.join(conf, QString::number(100001 + (c * 20 + m) % subscribers));
            network.memberAction(conf, id, QStringLiteral("start-talking"));
            network.memberAction(conf, id, QStringLiteral("stop-talking"));
            network.memberAction(conf, id, QStringLiteral("mute-member"));
            network.leave(conf, id);
        }
    }
    waitFor([&] { return counter.events == fired; });
    const double eventsMs = clock.nsecsElapsed() / 1e6;

    // Presence and registration events as the server fires them, every one a change for its subscriber:
    // call states in turn, registrations lost and regained. Made beforehand, so that only their way
    // through the client and the tree is timed.
    QList<FreeSwitchStandIn::Event> userEvents;
    QVector<int> changes(subscribers);
    for (int i = 0; i < subscriberEvents; ++i) {
        const int k = int((qint64(i) * 7919) % subscribers);
        const QString id = QString::number(100000 + k);
        const QString uri = network.uri(id);
        FreeSwitchStandIn::Event ev;
        if (i % 2 == 0) {
            static const char *const states[] = {"progressing", "early", "confirmed", "idle"};
            const char *state = states[changes[k]++ % 4];
            ev.name = QStringLiteral("PRESENCE_IN");
            ev.add("proto", "sip")
                .add("login", "sofia/internal/" + uri)
                .add("from", uri)
                .add("status", state);
            ev.add("rpid", "unknown").add("event_type", "presence").add("alt_event_type", "dialog");
            ev.add("event_count", "1").add("presence-call-direction", "outbound");
            ev.add("presence-call-info-state", state).add("Unique-ID", QUuid::createUuid().toString());
        } else {
            const bool registered = (changes[k]++ % 2) == 1;
            ev.name = QStringLiteral("CUSTOM");
            ev.subclass =
                registered ? QStringLiteral("sofia::register") : QStringLiteral("sofia::unregister");
            ev.add("profile-name", "internal").add("from-user", id).add("from-host", network.domain());
            ev.add("contact", "\"" + id + "\" <sip:" + id + "@192.168.20.219:5060>");
            ev.add("call-id", QUuid::createUuid().toString()).add("expires", registered ? "3600" : "0");
        }
        userEvents << ev;
    }
    clock.restart();
    for (const FreeSwitchStandIn::Event &ev : qAsConst(userEvents))
        server.pushEvent(ev);
    waitFor([&] { return counter.subscriberEvents == subscriberEvents; });
    const double userEventsMs = clock.nsecsElapsed() / 1e6;

    // The tree shown: five groups open, a group and four subscribers selected, scrolled down a little.
    UserListView view;
    view.setModel(console.users);
    view.resize(360, 800);
    view.show();
    QItemSelection selection;
    for (int g = 1; g <= 5 && g < console.users->rowCount(); ++g) {
        const QModelIndex group = console.users->index(g * 7 % (console.users->rowCount() - 1) + 1, 0);
        view.expand(group);
        if (g == 1)
            selection.select(group, group);
        else
            selection.select(console.users->index(g, 0, group), console.users->index(g, 0, group));
    }
    view.selectionModel()->select(selection, QItemSelectionModel::Select);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 3);
    QCoreApplication::processEvents();
    const int scrolled = view.verticalScrollBar()->value();
    clock.restart();
    network.reloadXml();
    waitFor([&] { return counter.replies == 3 + pings; });
    // Until the view has laid out and painted the reloaded tree.
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    const double shownReloadMs = clock.nsecsElapsed() / 1e6;
    int expandedAfter = 0;
    for (int g = 0; g < console.users->rowCount(); ++g)
        expandedAfter += view.isExpanded(console.users->index(g, 0));

    printf("subscribers: %d (%d rows in %d groups), requests in the reload: %d\n", subscribers, groupRows,
           console.users->rowCount() - 1, requests);
    printf("reload: %.1f ms\n", reloadMs);
    printf("per request: %.1f us, bare round trip (api version): %.1f us, ratio %.2f\n",
           reloadMs * 1000 / requests, pingUs, reloadMs * 1000 / requests / pingUs);
    printf("conference events: %d applied in %.1f ms, %.0f events/s\n", fired, eventsMs,
           fired / (eventsMs / 1000));
    printf("conferences: %d\n", console.conferences->rowCount());
    printf("presence and registration events: %d applied in %.1f ms, %.0f events/s\n", subscriberEvents,
           userEventsMs, subscriberEvents / (userEventsMs / 1000));
    printf("reload with the tree shown: %.1f ms; groups open after it: %d of 5, rows selected: %d of 5, "
           "scroll position kept: %s\n",
           shownReloadMs, expandedAfter, int(view.selectionModel()->selectedIndexes().size()),
           view.verticalScrollBar()->value() == scrolled ? "yes" : "no");
    fflush(stdout);
    return 0;
}

#include "main_models_bench.moc"
