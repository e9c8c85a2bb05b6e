// SPDX-License-Identifier: GPL-3.0-or-later
// The console's main window under a busy server, the server on a thread of its own writing over
// loopback TCP (the stand-in with its network, FreeSwitchNetwork), the primary conference on screen:
//
//   conference_bench flood [member-events=100000] [presence-events=10000]
//     Members join and leave the conference on screen as fast as the server can write (it keeps at
//     most 1 MB unsent), with presence events in between. Prints the intake rate, how soon the
//     window answered input (a mouse move posted to it every 10 ms), memory before, at the peak and
//     after the departed rows have gone, how long after their del-member those rows went
//     (DisplayDisconnected 5 s), and whether the member list then equals the server's.
//   conference_bench burst [events-per-second=5000] [seconds=30]
//     Four conferences of 20 members, the one on screen among them, get talking, muting and
//     leave-and-return events at a steady rate, half of them for the one on screen. Prints the main
//     thread's processor time per second of wall time and how long after the server wrote an event
//     for the conference on screen its row was on screen (the end of the window's repaint that
//     painted it), in parts: read by the client, to the models, waiting for the repaint, the repaint.
//   conference_bench screen [events-per-second=5000] [seconds=30]
//     The same with the window on an X server of the benchmark's own (Xvfb, through Qt's xcb
//     platform, the console's look applied), timed until the server has drawn the row: a probe on a
//     connection of its own watches what the server draws into the window (XDamage), and after each
//     repaint a marker sent on the window's own connection tells which drawing ended it. The last part
//     is then the repaint with its flush to the X server, and one more: the X server.
//
// Build without sanitizers (Release) for meaningful figures; the exit status is 1 when a check
// fails (the member list, departed rows left over, events never drained).
#include "ConferenceListModel.h"
#include "ConferenceParticipantsItemDelegate.h"
#include "ConferenceParticipantsModel.h"
#include "ConferenceParticipantsView.h"
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "FreeSwitchNetwork.h"
#include "FreeSwitchStandIn.h"
#include "Globals.h"
#include "MainWindow.h"
#include "ScreenProbe.h"
#include "SignedInConsole.h"
#include "UserListModel.h"
#include "VelmarDispatcher.h"
#include "WindowFixture.h"
#include "XMLConfig.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QX11Info>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kShown = QStringLiteral("0"); // the primary conference, on screen from the start
const QString kDomain = QStringLiteral("127.0.0.1");

void silence(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg)
        fprintf(stderr, "%s\n", qPrintable(text));
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Resident memory of this process, MB.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[at];
}

// Runs the event loop until `done` holds (checked every 5 ms), at most `timeoutMs`.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    return done();
}

void pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

// The stand-in and its network on a thread of their own; `run` executes there and waits.
class ServerThread
{
public:
    ServerThread() : server(new FreeSwitchStandIn), network(new FreeSwitchNetwork(server, kDomain))
    {
        network->setShuffleHeaders(false);
        anchor.moveToThread(&thread);
        server->moveToThread(&thread);
        network->moveToThread(&thread);
        thread.start();
        run([this] { listening = server->listen(); });
    }
    ~ServerThread()
    {
        run([this] {
            delete network;
            delete server;
        });
        thread.quit();
        thread.wait();
    }
    void run(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&anchor, work, Qt::BlockingQueuedConnection);
    }
    // Calls `step` on the server's thread until it returns -1; otherwise it returns the milliseconds
    // to wait before the next call.
    void drive(const std::function<int()> &step)
    {
        finished = false;
        auto tick = std::make_shared<std::function<void()>>();
        *tick = [this, step, tick] {
            const int wait = step();
            if (wait < 0) {
                finished = true;
                return;
            }
            QTimer::singleShot(wait, Qt::PreciseTimer, &anchor, *tick);
        };
        QMetaObject::invokeMethod(&anchor, *tick, Qt::QueuedConnection);
    }

    QThread thread;
    QObject anchor;
    FreeSwitchStandIn *server;
    FreeSwitchNetwork *network;
    bool listening = false;
    std::atomic<bool> finished{false};
};

// Posts a mouse move over the member list to the window every 10 ms and notes when the window takes
// it; samples the resident memory on the way.
class InputProbe : public QObject
{
public:
    InputProbe(QWindow *window, QPoint a, QPoint b)
        : window(window), a(a), b(b), globalA(window->mapToGlobal(a)), globalB(window->mapToGlobal(b))
    {
        window->installEventFilter(this);
    }
    ~InputProbe() override { stop(); }

    void start()
    {
        running = true;
        worker = std::thread([this] {
            for (ulong n = 0; running; ++n) {
                {
                    QMutexLocker lock(&mutex);
                    posted.push_back(nowNs());
                }
                const QPoint at = n % 2 ? a : b;
                auto *move = new QMouseEvent(QEvent::MouseMove, at, at, n % 2 ? globalA : globalB,
                                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                move->setTimestamp(n + 1);
                QCoreApplication::postEvent(window, move);
                const double mb = residentMb();
                peakMb = std::max(peakMb.load(), mb);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void stop()
    {
        running = false;
        if (worker.joinable())
            worker.join();
    }
    // Milliseconds from posting to the window taking each move; moves not taken yet count until now.
    std::vector<double> latencies()
    {
        QMutexLocker lock(&mutex);
        std::vector<double> out;
        const qint64 now = nowNs();
        for (size_t i = 0; i < posted.size(); ++i)
            out.push_back(double((i < taken.size() && taken[i] ? taken[i] : now) - posted[i]) / 1e6);
        return out;
    }
    std::atomic<double> peakMb{0};

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove) {
            const ulong n = static_cast<QMouseEvent *>(event)->timestamp();
            if (n > 0) {
                QMutexLocker lock(&mutex);
                if (taken.size() < n)
                    taken.resize(n, 0);
                taken[n - 1] = nowNs();
            }
        }
        return false;
    }

private:
    QWindow *window;
    QPoint a, b, globalA, globalB;
    std::atomic<bool> running{false};
    std::thread worker;
    QMutex mutex;
    std::vector<qint64> posted;
    std::vector<qint64> taken;
};

// The window over the console, signed in to the server on its thread.
struct Console
{
    Console()
    {
        qInstallMessageHandler(silence);
        config.DisplayDisconnected = 5;
        config.DisplayFailedCalls = 5;
        server.run([this] {
            for (int i = 0; i < 1000; ++i) {
                const QString id = QString::number(1000 + i);
                server.network->addSubscriber({id,
                                               QStringLiteral("Абонент ") + id,
                                               {QStringLiteral("Группа %1").arg(i % 20)},
                                               true,
                                               i % 50 == 0 ? QStringLiteral("dispatcher") : QString()});
            }
            server.network->addSubscriber(
                {QStringLiteral("100"), QStringLiteral("Диспетчер"), {}, true, QStringLiteral("dispatcher")});
            server.network->conference(kShown);
        });
        fixture.openWindow();
        fixture.window->resize(1600, 1400);
        memberView = fixture.find<ConferenceParticipantsView>(QStringLiteral("memberView"));
    }

    bool signIn()
    {
        bool reloaded = false;
        QObject::connect(fixture.console.users, &UserListModel::userListReloaded, [&] { reloaded = true; });
        fixture.console.link->connectToServer(kDomain, server.server->port(), server.server->password());
        return runUntil([&] { return reloaded; }, 60000) && drain(60000);
    }

    // Waits until the console has taken everything the server wrote before now: the reply to a request
    // comes after them.
    bool drain(int timeoutMs)
    {
        ReplyRecorder marker;
        fixture.console.link->sendRequest(QStringLiteral("api version\n\n"), &marker, "reply", QVariant());
        return runUntil([&] { return !marker.replies.isEmpty(); }, timeoutMs);
    }

    ConferenceParticipantsModel *shownMembers() const
    {
        return conferenceModel->participantsModelAt(0).data();
    }

    ServerThread server;
    WindowFixture fixture;
    ConferenceParticipantsView *memberView = nullptr;
};

// Members of the conference on screen as conferenceText writes them. The console's own call into it
// (the automatic connection mode places one; nobody answers it here) is left out.
QStringList shownRows(const ConferenceParticipantsModel &members)
{
    QStringList out;
    for (int row = 0; row < members.rowCount(); ++row) {
        const QModelIndex m = members.index(row, 0);
        if (m.data(ConferenceParticipantsModel::UriRole).toString() != dispatcherUri)
            out << memberText(m, kDomain);
    }
    return out;
}

// The same of the server's members: all in the conference, privileged when the directory gives them a
// role.
QStringList serverRows(ServerThread &server, const QString &conference)
{
    QStringList out;
    server.run([&] {
        QSet<QString> privileged;
        for (const FreeSwitchNetwork::Subscriber &s : server.network->subscribers())
            if (!s.role.isEmpty())
                privileged.insert(s.id);
        for (const FreeSwitchNetwork::Member &m : server.network->conference(conference).members)
            out << m.id + "=" + m.number + "/3" + (m.canSpeak ? "" : "m") + (m.talking ? "t" : "") +
                       (privileged.contains(m.number) ? "*" : "");
    });
    return out;
}

void firePresence(FreeSwitchStandIn &server, const QString &uri, bool active)
{
    FreeSwitchStandIn::Event ev;
    ev.name = QStringLiteral("PRESENCE_IN");
    ev.add(QStringLiteral("Channel-State"), QStringLiteral("CS_ROUTING"))
        .add(QStringLiteral("proto"), QStringLiteral("sip"))
        .add(QStringLiteral("login"), QStringLiteral("sip:mod_sofia@127.0.0.1:5060"))
        .add(QStringLiteral("from"), uri)
        .add(QStringLiteral("status"), active ? QStringLiteral("Разговор") : QStringLiteral("Доступен"))
        .add(QStringLiteral("presence-call-info-state"),
             active ? QStringLiteral("active") : QStringLiteral("idle"))
        .add(QStringLiteral("alt_event_type"), QStringLiteral("dialog"))
        .add(QStringLiteral("event_count"), QStringLiteral("1"));
    server.pushEvent(ev);
}

// Tells when a window's repaint has ended: what it painted is on screen then (the window's backing
// store is flushed at the end of its update request).
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    std::function<void()> repainted;
    bool repainting = false;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest || repainting || !receiver->isWidgetType() ||
            !static_cast<QWidget *>(receiver)->isWindow())
            return QApplication::notify(receiver, event);
        repainting = true;
        const bool done = QApplication::notify(receiver, event);
        repainting = false;
        if (repainted)
            repainted();
        return done;
    }
};

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Members join and leave the conference on screen: 20 join, then one leaves (the longest there) and
// another joins, in turn; every `presenceEvery`-th event is a presence event instead. Half of those
// who join are subscribers (who come back 2,000 joins later), half are numbers never seen before.
class FloodWriter
{
public:
    FloodWriter(ServerThread &server, int memberEvents, int presenceEvents)
        : server(server), memberEvents(memberEvents), presenceEvents(presenceEvents)
    {
    }
    int step()
    {
        const qint64 bound = 1 << 20;
        for (int n = 0; n < 200 && server.server->bytesToWrite() < bound; ++n) {
            if (members == memberEvents && presences == presenceEvents)
                return -1;
            // Presence events spread evenly among the member events.
            if (presences < presenceEvents &&
                (members == memberEvents ||
                 qint64(presences) * memberEvents <= qint64(members) * presenceEvents)) {
                firePresence(*server.server, server.network->uri(QString::number(1000 + presences % 1000)),
                             presences % 2);
                ++presences;
                continue;
            }
            if (members < 20 || (members - 20) % 2 == 1) {
                const QString number = joins % 2 == 0 ? QString::number(1000 + (joins / 2) % 1000)
                                                      : QString::number(100000 + joins);
                present.push_back(server.network->join(kShown, number));
                ++joins;
            } else {
                server.network->leave(kShown, present.front());
                present.pop_front();
            }
            ++members;
        }
        if (members == memberEvents && presences == presenceEvents)
            return -1;
        return server.server->bytesToWrite() >= bound ? 1 : 0;
    }

private:
    ServerThread &server;
    const int memberEvents;
    const int presenceEvents;
    int members = 0;
    int presences = 0;
    int joins = 0;
    std::deque<QString> present;
};

int flood(int memberEvents, int presenceEvents)
{
    Console console;
    if (!console.server.listening || !console.signIn()) {
        fprintf(stderr, "the console did not sign in\n");
        return 1;
    }
    ConferenceParticipantsModel *members = console.shownMembers();

    // How long after its del-member each departed row went, by address: an address has one row that
    // is not in the conference, which its next join takes back.
    QHash<QString, qint64> leftAt;
    std::vector<double> removalSeconds;
    QObject::connect(members, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &first, const QModelIndex &, const QVector<int> &roles) {
                         if (!roles.contains(ConferenceParticipantsModel::StateRole))
                             return;
                         const QString uri = first.data(ConferenceParticipantsModel::UriRole).toString();
                         if (first.data(ConferenceParticipantsModel::StateRole).toInt() ==
                             ConferenceParticipantsModel::Left)
                             leftAt.insert(uri, nowNs());
                         else
                             leftAt.remove(uri);
                     });
    QObject::connect(
        members, &QAbstractItemModel::rowsAboutToBeRemoved, [&](const QModelIndex &, int first, int last) {
            const qint64 now = nowNs();
            for (int row = first; row <= last; ++row) {
                const QModelIndex m = members->index(row, 0);
                if (m.data(ConferenceParticipantsModel::StateRole).toInt() !=
                    ConferenceParticipantsModel::Left)
                    continue;
                const auto it = leftAt.find(m.data(ConferenceParticipantsModel::UriRole).toString());
                if (it == leftAt.end())
                    continue;
                removalSeconds.push_back(double(now - *it) / 1e9);
                leftAt.erase(it);
            }
        });

    // A small flood first, so that what the window keeps for good (fonts, pixmaps) is there before.
    FloodWriter warmUp(console.server, 1000, 100);
    console.server.drive([&] { return warmUp.step(); });
    runUntil([&] { return console.server.finished.load(); }, 60000);
    console.drain(60000);
    pause((config.DisplayDisconnected + 2) * 1000);
    removalSeconds.clear();
    leftAt.clear();
    const double beforeMb = residentMb();

    const QRect row0 = console.memberView->visualRect(members->index(0, 0));
    const QPoint origin = console.memberView->viewport()->mapTo(console.fixture.window, QPoint(0, 0));
    InputProbe probe(console.fixture.window->windowHandle(), origin + row0.center(),
                     origin + row0.center() + QPoint(0, row0.height()));
    probe.start();

    PaintCounter paints(console.memberView->viewport());
    FloodWriter writer(console.server, memberEvents, presenceEvents);
    const qint64 start = nowNs();
    console.server.drive([&] { return writer.step(); });
    runUntil([&] { return console.server.finished.load(); }, 3600 * 1000);
    const qint64 written = nowNs();
    const bool drained = console.drain(3600 * 1000);
    const qint64 end = nowNs();
    const double drainedMb = residentMb();
    const int rowsAtEnd = members->rowCount();
    // The departed rows go within DisplayDisconnected; a second more for the late ones.
    runUntil([&] { return leftAt.isEmpty(); }, (config.DisplayDisconnected + 10) * 1000);
    pause(1000);
    probe.stop();
    const double afterMb = residentMb();

    // A member who comes back takes the row of his earlier visit: the order may differ from the
    // server's.
    QStringList shown = shownRows(*members);
    QStringList onServer = serverRows(console.server, kShown);
    shown.sort();
    onServer.sort();
    const bool same = shown == onServer;
    const std::vector<double> input = probe.latencies();
    const double seconds = double(end - start) / 1e9;
    const int events = memberEvents + presenceEvents;

    printf("flood: %d member events and %d presence events into the conference on screen\n", memberEvents,
           presenceEvents);
    printf("server wrote them in %.2f s; the console had taken them %.2f s after the start%s\n",
           double(written - start) / 1e9, seconds, drained ? "" : " (NOT DRAINED)");
    printf("intake: %.0f events/s; the member list was painted %.0f times a second\n", events / seconds,
           paints.paints / seconds);
    printf("input (mouse move every 10 ms, %zu): p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", input.size(),
           percentile(input, 50), percentile(input, 99), percentile(input, 100));
    printf("memory: before %.1f MB, peak %.1f MB, drained %.1f MB (%d member rows), after %.1f MB "
           "(%+.1f MB)\n",
           beforeMb, std::max(probe.peakMb.load(), drainedMb), drainedMb, rowsAtEnd, afterMb,
           afterMb - beforeMb);
    printf("departed rows removed %zu, left over %d: after %.2f s (min), %.2f s (p50), %.2f s (p99), %.2f s "
           "(max); DisplayDisconnected %d s\n",
           removalSeconds.size(), leftAt.size(), percentile(removalSeconds, 0),
           percentile(removalSeconds, 50), percentile(removalSeconds, 99), percentile(removalSeconds, 100),
           config.DisplayDisconnected);
    printf("member list equals the server's: %s (%d rows)\n", same ? "yes" : "NO", int(shown.size()));
    if (!same)
        printf("  console: %s\n  server:  %s\n", qPrintable(shown.join(' ')), qPrintable(onServer.join(' ')));
    fflush(stdout);
    return drained && same && leftAt.isEmpty() ? 0 : 1;
}

// Notes when each row of the conference on screen is painted.
class PaintNotingDelegate : public ConferenceParticipantsItemDelegate
{
public:
    using ConferenceParticipantsItemDelegate::ConferenceParticipantsItemDelegate;
    std::function<void(const QString &uri, const QRect &row)> painted;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ConferenceParticipantsItemDelegate::paint(painter, option, index);
        painted(index.data(ConferenceParticipantsModel::UriRole).toString(), option.rect);
    }
};

// When the server wrote the events of the conference on screen that the console has not yet taken,
// per member address, in order.
struct WriteTimes
{
    QMutex mutex;
    QHash<QString, std::deque<qint64>> pending;
    void add(const QString &uri, qint64 at)
    {
        QMutexLocker lock(&mutex);
        pending[uri].push_back(at);
    }
    qint64 take(const QString &uri)
    {
        QMutexLocker lock(&mutex);
        std::deque<qint64> &times = pending[uri];
        if (times.empty())
            return 0;
        const qint64 at = times.front();
        times.pop_front();
        return at;
    }
};

// Four conferences of 20 members each ("0", on screen, gets half of the events): a member starts or
// stops talking (80 %), is muted or unmuted (10 %), or leaves and calls back at once (10 %).
class BurstWriter
{
public:
    BurstWriter(ServerThread &server, WriteTimes &times, int rate, int seconds)
        : server(server), times(times), rate(rate), total(qint64(rate) * seconds), rng(20261215)
    {
    }
    void setUp()
    {
        for (int c = 0; c < 4; ++c) {
            const QString name = QString::number(c);
            if (c > 0)
                server.network->createConference(name);
            for (int m = 0; m < 20; ++m)
                server.network->join(name, QString::number(1000 + c * 20 + m));
        }
    }
    int step()
    {
        if (start == 0)
            start = nowNs();
        const qint64 due = std::min(total, (nowNs() - start) * rate / 1000000000);
        while (written < due) {
            fire();
            ++written;
        }
        return written >= total ? -1 : 1;
    }
    qint64 eventsWritten() const { return written; }

private:
    void fire()
    {
        const QString conference = QString::number(rng.bounded(2) ? 0 : 1 + rng.bounded(3));
        QList<FreeSwitchNetwork::Member> &members = server.network->conference(conference).members;
        const FreeSwitchNetwork::Member m = members.at(rng.bounded(members.size()));
        const QString uri = server.network->uri(m.number);
        const int kind = rng.bounded(10);
        // Noted before the writing: the console may take the event before the write returns.
        const bool shown = conference == kShown;
        if (shown)
            times.add(uri, nowNs());
        if (kind < 8) {
            server.network->memberAction(conference, m.id,
                                         m.talking ? QStringLiteral("stop-talking")
                                                   : QStringLiteral("start-talking"));
        } else if (kind < 9) {
            server.network->memberAction(conference, m.id,
                                         m.canSpeak ? QStringLiteral("mute-member")
                                                    : QStringLiteral("unmute-member"));
        } else {
            server.network->leave(conference, m.id);
            if (shown)
                times.add(uri, nowNs());
            server.network->join(conference, m.number, m.callUuid);
        }
    }

    ServerThread &server;
    WriteTimes &times;
    const qint64 rate;
    const qint64 total;
    QRandomGenerator rng;
    qint64 start = 0;
    qint64 written = 0;
};

int burst(int rate, int seconds, const QByteArray &display)
{
    Console console;
    if (!console.server.listening || !console.signIn()) {
        fprintf(stderr, "the console did not sign in\n");
        return 1;
    }
    WriteTimes times;
    BurstWriter writer(console.server, times, rate, seconds);
    console.server.run([&] { writer.setUp(); });
    console.drain(60000);
    pause(1000);

    // Each event of the conference on screen is read (the client hands it on), taken by the models
    // (this connection comes after theirs), waits for its row to be painted, then for the end of the
    // window's repaint that painted it, and on an X server for the server to draw the row.
    struct Times
    {
        qint64 written, read, taken, painted, repainted;
        QRect row; // in the window
    };
    QHash<QString, std::vector<Times>> waiting;
    std::vector<Times> painted;
    std::vector<double> onScreen, toReader, toModels, toRepaint, inRepaint;
    const auto shown = [&](const Times &t, qint64 now) {
        onScreen.push_back(double(now - t.written) / 1e6);
        toReader.push_back(double(t.read - t.written) / 1e6);
        toModels.push_back(double(t.taken - t.read) / 1e6);
        toRepaint.push_back(double(t.painted - t.taken) / 1e6);
        inRepaint.push_back(double(now - t.painted) / 1e6);
    };
    QObject::connect(console.fixture.console.link, &EventSocketClient::conferenceEvent,
                     [&](const EventSocketClient::Event &event) {
                         if (event.value(QStringLiteral("Conference-Name")) != kShown)
                             return;
                         const QString uri = event.value(QStringLiteral("Channel-Presence-ID"));
                         const qint64 at = times.take(uri);
                         if (!at)
                             return;
                         const Times read{at, nowNs(), 0, 0, 0, QRect()};
                         QMetaObject::invokeMethod(
                             console.memberView,
                             [&waiting, uri, read] {
                                 Times t = read;
                                 t.taken = nowNs();
                                 waiting[uri].push_back(t);
                             },
                             Qt::QueuedConnection);
                     });
    auto *app = static_cast<BenchApplication *>(qApp);
    QWidget *window = console.fixture.window;
    auto *delegate = new PaintNotingDelegate(console.memberView);
    delegate->painted = [&](const QString &uri, const QRect &row) {
        const auto it = waiting.find(uri);
        if (it == waiting.end() || it->empty())
            return;
        const qint64 now = nowNs();
        const QRect inWindow(console.memberView->viewport()->mapTo(window, row.topLeft()), row.size());
        for (Times t : *it) {
            t.painted = now;
            t.row = inWindow;
            if (app->repainting || !display.isEmpty())
                painted.push_back(t);
            else
                shown(t, now); // painted outside an update request: flushed at once
        }
        it->clear();
    };

    // On an X server each repaint that painted rows is followed by a marker on the window's connection;
    // the rows are on screen when the server has drawn them (its last drawing over the row before the
    // marker).
    ScreenProbe probe;
    xcb_connection_t *client = display.isEmpty() ? nullptr : QX11Info::connection();
    if (client && !probe.watch(display, quint32(window->winId()))) {
        fprintf(stderr, "the X server does not report what it draws (XDamage)\n");
        return 1;
    }
    std::vector<std::vector<Times>> flushed;
    app->repainted = [&] {
        const qint64 now = nowNs();
        if (client) {
            if (painted.empty())
                return;
            for (Times &t : painted)
                t.repainted = now;
            probe.mark(client, quint32(flushed.size()));
            flushed.push_back(std::move(painted));
        } else {
            for (const Times &t : painted)
                shown(t, now);
        }
        painted.clear();
    };
    console.memberView->setItemDelegate(delegate);

    // The pointer stays on one row: its hover repaints would add to the painting measured here.
    const QRect row0 = console.memberView->visualRect(console.shownMembers()->index(0, 0));
    const QPoint origin = console.memberView->viewport()->mapTo(window, QPoint(0, 0));
    InputProbe input(window->windowHandle(), origin + row0.center(), origin + row0.center());
    input.start();

    PaintCounter paints(console.memberView->viewport());
    const qint64 cpuStart = threadCpuNs();
    const qint64 start = nowNs();
    console.server.drive([&] { return writer.step(); });
    runUntil([&] { return console.server.finished.load(); }, (seconds + 600) * 1000);
    const bool drained = console.drain(600000);
    const qint64 cpu = threadCpuNs() - cpuStart;
    const qint64 wall = nowNs() - start;
    pause(200);
    input.stop();

    // On an X server: the time from the end of the repaint to the server's drawing of the row.
    std::vector<double> toPixels;
    int undrawn = 0;
    if (client) {
        const std::vector<ScreenProbe::Marker> markers = probe.stop();
        for (const ScreenProbe::Marker &marker : markers) {
            if (marker.number >= flushed.size())
                continue;
            for (const Times &t : flushed[marker.number]) {
                qint64 drawn = 0;
                for (const ScreenProbe::Damage &d : marker.damages)
                    if (d.rect.intersects(t.row))
                        drawn = d.at;
                if (!drawn) {
                    ++undrawn;
                    drawn = marker.at;
                }
                shown(t, drawn);
                toPixels.push_back(double(drawn - t.repainted) / 1e6);
                inRepaint.back() = double(t.repainted - t.painted) / 1e6;
            }
        }
        flushed.clear();
    }

    int unpainted = int(painted.size());
    for (const auto &w : qAsConst(waiting))
        unpainted += int(w.size());
    const std::vector<double> inputDelays = input.latencies();
    const auto spread = [](const char *name, const std::vector<double> &values) {
        printf("%s p50 %.1f ms, p99 %.1f ms", name, percentile(values, 50), percentile(values, 99));
    };
    printf("%s: %lld events in %.2f s (%d/s asked), half for the conference on screen (%d rows)%s\n",
           client ? "screen" : "burst", writer.eventsWritten(), double(wall) / 1e9, rate,
           console.shownMembers()->rowCount(), drained ? "" : " (NOT DRAINED)");
    printf("main thread: %.1f %% of a core; the member list was painted %.0f times a second\n",
           100.0 * double(cpu) / double(wall), paints.paints / (double(wall) / 1e9));
    printf("on screen (server wrote -> %s, %zu events, %d never painted): p50 %.1f ms, p99 %.1f ms, "
           "max %.1f ms\n",
           client ? "the X server drew the row" : "repaint of the row ended", onScreen.size(), unpainted,
           percentile(onScreen, 50), percentile(onScreen, 99), percentile(onScreen, 100));
    spread("  of which: read", toReader);
    spread("; to the models", toModels);
    spread("; waiting for the repaint", toRepaint);
    spread(client ? "; the repaint and its flush" : "; the repaint", inRepaint);
    if (client) {
        spread("; the X server", toPixels);
        printf(" (%d without a drawing of the row seen: at the marker)", undrawn);
    }
    printf("\n");
    printf("input (mouse move every 10 ms, %zu): p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", inputDelays.size(),
           percentile(inputDelays, 50), percentile(inputDelays, 99), percentile(inputDelays, 100));
    fflush(stdout);
    return drained ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // "screen" shows the window on an X server of its own.
    std::unique_ptr<XvfbServer> xserver;
    if (argc > 1 && qstrcmp(argv[1], "screen") == 0) {
        xserver.reset(new XvfbServer("1920x1440x24"));
        if (xserver->display().isEmpty()) {
            fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        qputenv("DISPLAY", xserver->display());
        qputenv("QT_QPA_PLATFORM", "xcb");
        VelmarDispatcher::keepOpenGlOut();
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    BenchApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("flood"))
        return flood(args.value(2, QStringLiteral("100000")).toInt(),
                     args.value(3, QStringLiteral("10000")).toInt());
    if (mode == QLatin1String("burst") || xserver) {
        if (xserver)
            VelmarDispatcher::applyLook(app);
        return burst(args.value(2, QStringLiteral("5000")).toInt(), args.value(3, QStringLiteral("30")).toInt(),
                     xserver ? xserver->display() : QByteArray());
    }
    fprintf(stderr, "usage: conference_bench flood [member-events] [presence-events]\n"
                    "       conference_bench burst [events-per-second] [seconds]\n"
                    "       conference_bench screen [events-per-second] [seconds]\n");
    return 2;
}
