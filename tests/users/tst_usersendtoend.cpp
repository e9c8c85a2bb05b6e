// SPDX-License-Identifier: GPL-3.0-or-later
// The subscriber tree over a real socket: the directory as the stand-in server lists it, the role and
// groups replies the client hands to the model's reply slots, registration events on the wire, the
// tree as a shown view paints it, and the warnings through a restart of the server's SIP stack.
#include "ErrorPanel.h"
#include "EventSocketClient.h"
#include "FreeSwitchNetwork.h"
#include "FreeSwitchStandIn.h"
#include "Globals.h"
#include "SignedInConsole.h"
#include "UserListModel.h"
#include "UserListView.h"
#include "VelmarDispatcher.h"
#include "WindowFixture.h"
#include "XMLConfig.h"

#include <QAbstractItemModelTester>
#include <QScreen>
#include <QtTest>

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

// What the screen shows of a widget: the window's backing store, which holds only what was painted
// when the widget asked for it.
QImage shownOnScreen(QWidget *widget)
{
    const QPixmap window = widget->screen()->grabWindow(widget->window()->winId());
    return window.toImage()
        .copy(QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()))
        .convertToFormat(QImage::Format_RGB32);
}

// The rows of the shown tree whose pixels differ from a fresh painting of the same tree, as
// "<row>: <text>" for the top level.
QStringList stalePaintedRows(UserListView *view)
{
    const QImage shown = shownOnScreen(view->viewport());
    const QImage fresh = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QStringList stale;
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QRect rect = view->visualRect(index).intersected(fresh.rect());
        if (!rect.isEmpty() && shown.copy(rect) != fresh.copy(rect))
            stale << QStringLiteral("%1: %2").arg(row).arg(index.data().toString());
    }
    return stale;
}

} // namespace

class tst_usersendtoend : public QObject
{
    Q_OBJECT

private slots:
    void directoryToTree_data()
    {
        QTest::addColumn<QStringList>("subscribers");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("privileged");
        QTest::addColumn<int>("userDataRequests");

        QTest::newRow("no groups, no role: both answered -ERR no reply; the group without a name last")
            << QStringList{"100|Я|Смена|1|dispatcher", "2001|Борис||1|"}
            << QStringList{"* 100@127.0.0.1", "Смена: 100@127.0.0.1", "Без группы: 2001@127.0.0.1"}
            << QStringList{"100@127.0.0.1"} << 4;
        QTest::newRow("a subscriber in two groups is asked once and shown in both")
            << QStringList{"100|Я|Смена|1|dispatcher", "2001|Борис|Альфа;Бета|0|technician",
                           "2002|Анна|Бета|1|"}
            << QStringList{"* 100@127.0.0.1", "Альфа: 2001@127.0.0.1", "Бета: 2002@127.0.0.1,2001@127.0.0.1",
                           "Смена: 100@127.0.0.1"}
            << QStringList{"100@127.0.0.1", "2001@127.0.0.1"} << 6;
        QTest::newRow("a phone number as id is asked about like any other")
            << QStringList{"100|Я|Смена|1|", "+79001234567|Телефон|Смена|1|technician"}
            << QStringList{"* 100@127.0.0.1", "Смена: +79001234567@127.0.0.1,100@127.0.0.1"}
            << QStringList{"+79001234567@127.0.0.1"} << 4;
        // Its address would add words to the user_data command: it is left out, and nothing is asked.
        QTest::newRow("an id with white space is skipped")
            << QStringList{"100|Я|Смена|1|", "20 01 attr role|Чужой|Смена|1|dispatcher"}
            << QStringList{"* 100@127.0.0.1", "Смена: 100@127.0.0.1"} << QStringList{} << 2;
    }
    void directoryToTree()
    {
        QFETCH(QStringList, subscribers);
        QFETCH(QStringList, tree);
        QFETCH(QStringList, privileged);
        QFETCH(int, userDataRequests);

        FreeSwitchStandIn server;
        FreeSwitchNetwork network(&server, kHost);
        network.addSubscribers(subscribers);
        QVERIFY(server.listen());
        SignedInConsole console;
        new QAbstractItemModelTester(console.users, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     console.users);
        console.signIn(server);

        // The conference list is asked for last, behind every user_data request.
        QTRY_VERIFY(!server.receivedCommands().isEmpty() &&
                    server.receivedCommands().last().startsWith("api conference xml_list"));
        QTRY_COMPARE(userTreeText(*console.users), tree);
        QStringList privilegedNow;
        for (const auto &s : network.subscribers())
            if (console.users->isPrivileged(network.uri(s.id)))
                privilegedNow << network.uri(s.id);
        QCOMPARE(privilegedNow, privileged);
        int asked = 0;
        for (const QByteArray &command : server.receivedCommands())
            asked += command.startsWith("api user_data ");
        QCOMPARE(asked, userDataRequests);
    }

    // The link drops while roles and groups are being asked for: the replies that never came leave no
    // trace once the reconnection has loaded the directory again.
    void linkDroppedDuringLoad()
    {
        FreeSwitchStandIn server;
        FreeSwitchNetwork network(&server, kHost);
        network.addSubscribers(
            {"100|Я|Смена|1|dispatcher", "2001|Борис|Альфа;Бета|1|technician", "2002|Анна|Бета|0|"});
        QVERIFY(server.listen());
        SignedInConsole console;
        new QAbstractItemModelTester(console.users, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     console.users);
        console.link->setIntervalsForTesting(5000, 300, 500);
        network.dropNextReplyTo("user_data");
        console.signIn(server);

        const QStringList tree{"* 100@127.0.0.1", "Альфа: 2001@127.0.0.1",
                               "Бета: 2002@127.0.0.1,2001@127.0.0.1", "Смена: 100@127.0.0.1"};
        QTRY_COMPARE_WITH_TIMEOUT(userTreeText(*console.users), tree, 10000);
        int signIns = 0;
        for (const QByteArray &command : server.receivedCommands())
            signIns += command.startsWith("auth ");
        QCOMPARE(signIns, 2);
        QVERIFY(console.users->isPrivileged(network.uri("2001")));
    }

    // The group rows of a shown tree tell what their groups hold once the directory is loaded, and
    // again after a reload, with nothing else (a resize, a click) making the view paint: what the
    // screen shows equals a fresh painting of the tree. The groups fill one after another, each
    // reply a moment after the one before, so each group gains members after it was first painted.
    void shownGroupCountersFollowLoads()
    {
        qApp->setStyleSheet(VelmarDispatcher::styleSheet());
        config.ShowNumRegistered = true;
        FreeSwitchStandIn server;
        FreeSwitchNetwork network(&server, kHost);
        network.addSubscribers({"100|Я|Смена|1|dispatcher"});
        for (const char *group : {"Альфа", "Бета", "Гамма"})
            for (int i = 0; i < 6; ++i)
                network.addSubscriber({QString::number(2000 + network.subscribers().size()),
                                       QStringLiteral("%1 %2").arg(QString::fromUtf8(group)).arg(i),
                                       {QString::fromUtf8(group)},
                                       i % 2 == 0,
                                       QString()});
        QVERIFY(server.listen());
        server.setReplyDelay(5);
        SignedInConsole console;
        UserListView view;
        view.setModel(console.users);
        view.resize(360, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto loaded = [&](int loads) {
            int lists = 0;
            for (const QByteArray &command : server.receivedCommands())
                lists += command.startsWith("api conference xml_list");
            return lists == loads && userTreeText(*console.users).size() == 5;
        };

        console.signIn(server);
        QTRY_VERIFY_WITH_TIMEOUT(loaded(1), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(stalePaintedRows(&view), QStringList(), 10000);

        // Registrations changed while the console did not look; the reload brings them.
        for (FreeSwitchNetwork::Subscriber &s : network.subscribers())
            s.registered = !s.registered;
        network.reloadXml();
        QTRY_VERIFY_WITH_TIMEOUT(loaded(2), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(stalePaintedRows(&view), QStringList(), 10000);
        qApp->setStyleSheet(QString());
    }

    // The server's SIP stack restarts ("reload mod_sofia"): it announces a reload while it lists
    // nobody, and lists everyone again once the module is back. Nothing changed in the network: the
    // warning about a watched, unregistered subscriber stays on the window's panel, and silenced by the
    // dispatcher it stays silent.
    void sipStackRestartKeepsSilencedWarning()
    {
        WindowFixture f;
        f.network.addSubscribers(
            {"100|Диспетчер|Смена|1|dispatcher", "2001|Борис|Альфа|0|", "2002|Анна|Альфа|1|"});
        config.WarningForUser = QStringList{"2001"};
        QVERIFY(f.signIn());
        f.openWindow();
        auto *panel = f.find<ErrorPanel>(QStringLiteral("errorPanel"));
        const QStringList warning{
            QStringLiteral("Пользователь \"Борис\" <2001@127.0.0.1> не зарегистрирован в сети")};
        QCOMPARE(panel->queuedErrors(), warning);
        QTest::mouseClick(panel, Qt::LeftButton, {}, ErrorPanel::muteZone(panel->rect()).center());
        QVERIFY(panel->isMuted());
        const QStringList tree = userTreeText(*f.console.users);
        QSignalSpy withdrawn(f.console.users, &UserListModel::clearWarning);
        const auto asked = [&f](const char *command) {
            int n = 0;
            for (const QByteArray &c : f.server.receivedCommands())
                n += c.startsWith(command);
            return n;
        };
        const int lists = asked("api list_users");
        const int conferenceLists = asked("api conference xml_list");

        f.network.restartSipStack(1000);
        // Asked at the announcement (nobody listed), then once the module is back (everyone).
        QTRY_VERIFY_WITH_TIMEOUT(asked("api list_users") >= lists + 2 &&
                                     asked("api conference xml_list") >= conferenceLists + 2 &&
                                     userTreeText(*f.console.users) == tree,
                                 30000);
        QCOMPARE(withdrawn.count(), 0);
        QVERIFY(!panel->isHidden());
        QCOMPARE(panel->queuedErrors(), warning);
        QVERIFY(panel->isMuted());
        config.WarningForUser.clear();
    }

    // Registration events as the server fires them reach the rows (role 257) of every group.
    void registrationEvents()
    {
        FreeSwitchStandIn server;
        FreeSwitchNetwork network(&server, kHost);
        network.addSubscribers({"100|Я|Смена|1|dispatcher", "2001|Борис|Альфа;Бета|0|"});
        QVERIFY(server.listen());
        SignedInConsole console;
        console.signIn(server);
        QTRY_COMPARE(userTreeText(*console.users).size(), 4);
        const auto registered = [&] {
            QList<bool> out;
            for (const QModelIndex &row :
                 console.users->match(console.users->index(0, 0), UserListModel::UriRole, network.uri("2001"),
                                      -1, Qt::MatchExactly | Qt::MatchRecursive))
                out << row.data(UserListModel::RegisteredRole).toBool();
            return out;
        };
        QCOMPARE(registered(), QList<bool>({false, false}));

        network.registers("2001");
        QTRY_COMPARE(registered(), QList<bool>({true, true}));

        FreeSwitchStandIn::Event expire;
        expire.name = QStringLiteral("CUSTOM");
        expire.subclass = QStringLiteral("sofia::expire");
        expire.add("profile-name", "internal").add("user", "2001").add("host", kHost);
        server.pushEvent(expire);
        QTRY_COMPARE(registered(), QList<bool>({false, false}));
    }
};

QTEST_MAIN(tst_usersendtoend)
#include "tst_usersendtoend.moc"
