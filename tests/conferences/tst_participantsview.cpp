// SPDX-License-Identifier: GPL-3.0-or-later
// The member view: its click zones and the commands they send to the stand-in server over a real
// socket, the hang-up reply, the end and recall states it reports to the window, and its painting.
#include "CallControl.h"
#include "ConferenceListModel.h"
#include "ConferenceParticipantsItemDelegate.h"
#include "ConferenceParticipantsModel.h"
#include "ConferenceParticipantsView.h"
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "FreeSwitchNetwork.h"
#include "FreeSwitchStandIn.h"
#include "Globals.h"
#include "Look.h"
#include "PaintedRegion.h"
#include "SignedInConsole.h"

#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Members = ConferenceParticipantsModel;
using Zone = ConferenceParticipantsView::Zone;
using Icon = ConferenceParticipantsItemDelegate::StateIcon;
Q_DECLARE_METATYPE(ConferenceParticipantsView::Zone)
Q_DECLARE_METATYPE(ConferenceParticipantsItemDelegate::StateIcon)

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

QString uri(const QString &id)
{
    return id + QLatin1Char('@') + kHost;
}

QString callId(int n)
{
    return QStringLiteral("4b1e6c0e-0d1f-4c8e-9a53-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// A point of a row's zone, measured from the row's edges as the dispatcher sees it: the hang-up icon
// 13 pixels from the right edge, the state icon 13 pixels left of it, the name after the strip.
QPoint pointIn(const QRect &row, Zone zone)
{
    const int right = row.left() + row.width();
    switch (zone) {
    case Zone::HangUp:
        return QPoint(right - 13 - 12, row.center().y());
    case Zone::StateIcon:
        return QPoint(right - 13 - 24 - 13 - 12, row.center().y());
    case Zone::None:
        break;
    }
    return QPoint(row.left() + 40, row.center().y());
}

// A row as text: its state, "m" when a member in the conference is muted.
QString rowText(const QModelIndex &row)
{
    if (!row.isValid())
        return QStringLiteral("gone");
    const int state = row.data(Members::StateRole).toInt();
    const bool muted = state == Members::InConference && !row.data(Members::CanSpeakRole).toBool();
    return QString::number(state) + (muted ? "m" : "");
}

// The console signed in to the stand-in's network, the member view showing conference 5001:
// member 10 (2005, may speak) and member 11 (2007, muted).
struct Stage
{
    Stage()
    {
        if (!server.listen())
            qFatal("stand-in server cannot listen");
        for (const char *id : {"100", "2005", "2007", "2008", "2009"})
            network.addSubscriber({id, QStringLiteral("Абонент ") + id, {"Группа"}, true, ""});
        network.addMember("5001", "2005", callId(10));
        network.addMember("5001", "2007", callId(11));
        network.conference("5001").members.last().canSpeak = false;
        console = std::make_unique<SignedInConsole>();
        console->signIn(server);
        if (!waitUntil([this] { return console->conferences->rowCount() == 2; }, 20000))
            qFatal("the conference list did not arrive");
        members = console->conferences->getParticipantsModel("5001");
        view.setModel(members.data());
        view.resize(420, 400);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("the view is not shown");
    }
    QPersistentModelIndex row(const QString &who) const
    {
        return members->findRow(Members::UriRole, uri(who));
    }
    // A call being placed to `who`, as the console places it; its row is calling.
    QPersistentModelIndex calling(const QString &who, const QString &callUuid)
    {
        const QString job = console->originate("5001", who, callUuid);
        console->announce("5001", uri(who), callUuid, job);
        waitUntil([&] { return row(who).data(Members::StateRole).toInt() == Members::Calling; }, 10000);
        return row(who);
    }
    QPersistentModelIndex inState(const QString &who, int state)
    {
        waitUntil([&] { return row(who).data(Members::StateRole).toInt() == state; }, 10000);
        return row(who);
    }
    void click(const QModelIndex &row, Zone zone)
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointIn(view.visualRect(row), zone));
    }
    // The commands sent since the last call, once everything sent before has been answered.
    QStringList commandsSince()
    {
        ReplyRecorder sync;
        console->link->sendRequest(QStringLiteral("api version\n\n"), &sync, "reply", QVariant());
        waitUntil([&] { return !sync.replies.isEmpty(); }, 10000);
        QStringList out;
        for (const QByteArray &c : server.receivedCommands())
            if (c != "api version\n\n")
                out << QString::fromUtf8(c);
        server.clearReceivedCommands();
        return out;
    }

    FreeSwitchStandIn server;
    FreeSwitchNetwork network{&server, kHost};
    std::unique_ptr<SignedInConsole> console;
    QSharedPointer<ConferenceParticipantsModel> members;
    ConferenceParticipantsView view;
};

// A member model of its own, rows given by state.
struct LocalModel
{
    explicit LocalModel(const QList<int> &states)
    {
        model.setConferenceName(QStringLiteral("5001"));
        for (int i = 0; i < states.size(); ++i)
            add(states[i], QString::number(2001 + i));
    }
    QModelIndex add(int state, const QString &id, const QString &name = QString())
    {
        const int row = model.rowCount();
        model.insertRow(row);
        model.setItemData(model.index(row, 0), {{Members::StateRole, state},
                                                {Members::UriRole, uri(id)},
                                                {Members::MemberIdRole, id},
                                                {Qt::DisplayRole, name.isEmpty() ? "Абонент " + id : name}});
        return model.index(row, 0);
    }
    ConferenceParticipantsModel model;
};

// The view showing a model on screen, in the active window.
bool showOnScreen(ConferenceParticipantsView &view, QAbstractItemModel *model, QSize size = QSize(420, 400))
{
    view.setModel(model);
    view.resize(size);
    view.show();
    view.activateWindow();
    return QTest::qWaitForWindowExposed(&view) && QTest::qWaitForWindowActive(&view);
}

// One row painted by the view's delegate into an image of its own.
QImage paintRow(ConferenceParticipantsView &view, const QModelIndex &row, bool hovered, const QFont &font,
                int width = 400)
{
    QImage image(width, Look::memberRowHeight(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = image.rect();
    option.font = font;
    option.state = QStyle::State_Enabled | (hovered ? QStyle::State_MouseOver : QStyle::State_None);
    QPainter painter(&image);
    view.itemDelegate()->paint(&painter, option, row);
    return image;
}

int pixelsOf(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

} // namespace

class tst_participantsview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QModelIndex>(); }

    // Where a click falls, measured on a row as shown: the icons' places, narrowed to a band 24
    // pixels high in a taller row.
    void zones_data()
    {
        QTest::addColumn<QRect>("row");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<Zone>("zone");
        const QRect row(0, 0, 400, 40); // hang-up icon x 363..386, state icon x 325..349, band y 7..30
        QTest::newRow("hang-up icon") << row << QPoint(375, 20) << Zone::HangUp;
        QTest::newRow("hang-up icon, left edge") << row << QPoint(363, 20) << Zone::HangUp;
        QTest::newRow("hang-up icon, right edge") << row << QPoint(386, 20) << Zone::HangUp;
        QTest::newRow("right margin") << row << QPoint(387, 20) << Zone::None;
        QTest::newRow("gap between the icons") << row << QPoint(355, 20) << Zone::None;
        QTest::newRow("state icon") << row << QPoint(337, 20) << Zone::StateIcon;
        QTest::newRow("state icon, left edge") << row << QPoint(325, 20) << Zone::StateIcon;
        QTest::newRow("state icon, right edge") << row << QPoint(349, 20) << Zone::StateIcon;
        QTest::newRow("name") << row << QPoint(324, 20) << Zone::None;
        QTest::newRow("band top") << row << QPoint(375, 7) << Zone::HangUp;
        QTest::newRow("above the band") << row << QPoint(375, 6) << Zone::None;
        QTest::newRow("band bottom") << row << QPoint(337, 30) << Zone::StateIcon;
        QTest::newRow("below the band") << row << QPoint(337, 31) << Zone::None;
        QTest::newRow("low row: its whole height") << QRect(0, 0, 400, 20) << QPoint(375, 0) << Zone::HangUp;
        QTest::newRow("row further down") << QRect(0, 400, 300, 40) << QPoint(275, 420) << Zone::HangUp;
    }
    void zones()
    {
        QFETCH(QRect, row);
        QFETCH(QPoint, pos);
        QFETCH(Zone, zone);
        QCOMPARE(ConferenceParticipantsView::zoneAt(row, false, pos), zone);
        // The telephone mark of a gateway member moves only the name.
        QCOMPARE(ConferenceParticipantsView::zoneAt(row, true, pos), zone);
    }

    // The member commands, and the check each value passes at its place (a member id "all" would
    // address every member; a blank would add an argument).
    void commandTexts_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text"); // empty: refused, nothing to send
        const QString call = callId(1);
        QTest::newRow("mute") << CallControl::muteCommand("конференция-1", "14", true)
                              << "api conference конференция-1 mute 14\n\n";
        QTest::newRow("unmute") << CallControl::muteCommand("5001", "14", false)
                                << "api conference 5001 unmute 14\n\n";
        QTest::newRow("kick") << CallControl::kickCommand("5001", "14") << "api conference 5001 kick 14\n\n";
        QTest::newRow("kill") << CallControl::killCommand(call) << "api uuid_kill " + call + "\n\n";
        QTest::newRow("member id: all") << CallControl::muteCommand("5001", "all", true) << "";
        QTest::newRow("member id: virtual") << CallControl::kickCommand("5001", "virtual") << "";
        QTest::newRow("conference: two words") << CallControl::kickCommand("a b", "14") << "";
        QTest::newRow("call id: with a cause") << CallControl::killCommand(call + " USER_BUSY") << "";
        QTest::newRow("call id: none") << CallControl::killCommand("") << "";
    }
    void commandTexts()
    {
        QFETCH(QString, command);
        QFETCH(QString, text);
        QCOMPARE(command, text);
        QCOMPARE(command.isNull(), text.isEmpty());
    }

    // A click in a zone of a row in each state, through the view on a real socket: the command the
    // server receives, the recall asked of the window, and what becomes of the row after the
    // server's answer and events.
    void clickTable_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("canSpeak");
        QTest::addColumn<Zone>("zone");
        QTest::addColumn<QString>(
            "command"); // %1: the row's call identifier, %2 its alarm leg's; '|' between
        QTest::addColumn<bool>("recall");
        QTest::addColumn<QString>("after");
        const auto state = Zone::StateIcon;
        const auto hangUp = Zone::HangUp;
        QTest::newRow("in conference, may speak: state icon mutes")
            << 3 << true << state << "api conference 5001 mute 10\n\n"
            << false << "3m";
        QTest::newRow("in conference, muted: state icon unmutes")
            << 3 << false << state << "api conference 5001 unmute 11\n\n"
            << false << "3";
        QTest::newRow("in conference: hang-up kicks")
            << 3 << true << hangUp << "api conference 5001 kick 10\n\n"
            << false << "6";
        QTest::newRow("in conference: the name does nothing")
            << 3 << true << Zone::None << "" << false << "3";
        // The loud-alarm leg first: the server would start it at once when the subscriber's leg went.
        const QString kill = QStringLiteral("api uuid_kill %2\n\n|api uuid_kill %1\n\n");
        QTest::newRow("calling: hang-up kills the call") << 1 << true << hangUp << kill << false << "5";
        QTest::newRow("ringing: hang-up kills the call") << 2 << true << hangUp << kill << false << "5";
        QTest::newRow("calling: state icon does nothing") << 1 << true << state << "" << false << "1";
        QTest::newRow("ringing: state icon does nothing") << 2 << true << state << "" << false << "2";
        QTest::newRow("planned: state icon does nothing") << 0 << true << state << "" << false << "0";
        QTest::newRow("planned: hang-up removes the row") << 0 << true << hangUp << "" << false << "gone";
        QTest::newRow("failed: state icon recalls") << 5 << true << state << "" << true << "5";
        QTest::newRow("failed: hang-up removes the row") << 5 << true << hangUp << "" << false << "gone";
        QTest::newRow("left: state icon recalls") << 6 << true << state << "" << true << "6";
        QTest::newRow("left: hang-up removes the row") << 6 << true << hangUp << "" << false << "gone";
        QTest::newRow("state 4: state icon recalls") << 4 << true << state << "" << true << "4";
        QTest::newRow("state 4: hang-up removes the row") << 4 << true << hangUp << "" << false << "gone";
    }
    void clickTable()
    {
        QFETCH(int, state);
        QFETCH(bool, canSpeak);
        QFETCH(Zone, zone);
        QFETCH(QString, command);
        QFETCH(bool, recall);
        QFETCH(QString, after);
        Stage stage;
        QSignalSpy recalls(&stage.view, &ConferenceParticipantsView::callToConference);

        QPersistentModelIndex row;
        QString who = QStringLiteral("2008");
        const QString call = callId(8);
        switch (state) {
        case 0:
            stage.members->insertRow(stage.members->rowCount());
            row = stage.members->index(stage.members->rowCount() - 1, 0);
            stage.members->setItemData(
                row,
                {{Members::StateRole, 0}, {Members::UriRole, uri(who)}, {Members::MemberIdRole, "virtual"}});
            break;
        case 1:
        case 2:
        case 4:
        case 5:
            row = stage.calling(who, call);
            if (state == 2) {
                stage.network.ringing(who);
                row = stage.inState(who, 2);
            } else if (state != 1) {
                stage.network.fail(call, QStringLiteral("USER_BUSY"));
                row = stage.inState(who, 5);
                if (state == 4)
                    stage.members->setData(row, 4, Members::StateRole);
            }
            break;
        case 3:
            who = canSpeak ? QStringLiteral("2005") : QStringLiteral("2007");
            row = stage.row(who);
            break;
        case 6:
            who = QStringLiteral("2005");
            stage.network.leave("5001", "10");
            row = stage.inState(who, 6);
            break;
        }
        QCOMPARE(rowText(row), QString::number(state) + (canSpeak ? "" : "m"));
        stage.commandsSince();

        stage.click(row, zone);
        QCOMPARE(stage.commandsSince(), command.isEmpty()
                                            ? QStringList()
                                            : QString(command)
                                                  .replace("%1", call)
                                                  .replace("%2", CallControl::alarmLegUuid(call))
                                                  .split('|'));
        QTRY_COMPARE_WITH_TIMEOUT(rowText(row), after, 10000);
        QCOMPARE(recalls.size(), recall ? 1 : 0);
        if (recall)
            QCOMPARE(recalls.first(), (QVariantList{"5001", uri(who), false}));
    }

    // A hang-up refused because the call ended meanwhile removes the row of that call, found by its
    // call identifier: the rows above it went while the reply was on its way, and the row now at
    // its old number (another call being placed) stays.
    void lateRefusalRemovesTheRightRow()
    {
        Stage stage;
        stage.network.leave("5001", "10");
        stage.inState("2005", 6);
        // A call the server no longer has (announced, never placed) and a call being placed below it.
        stage.console->announce("5001", uri("2008"), callId(8), QStringLiteral("job-8"));
        const QPersistentModelIndex stale = stage.inState("2008", 1);
        const QPersistentModelIndex below = stage.calling("2009", callId(9));
        QCOMPARE(stale.row(), 2);
        QCOMPARE(below.row(), 3);
        stage.commandsSince();

        stage.server.setWithholdReplies(true);
        stage.click(stale, Zone::HangUp);
        // The hang-up of the loud-alarm leg first; the call's own follows its reply.
        QTRY_COMPARE_WITH_TIMEOUT(
            stage.server.receivedCommands(),
            QList<QByteArray>{"api uuid_kill " + CallControl::alarmLegUuid(callId(8)).toUtf8() + "\n\n"},
            10000);
        stage.click(stage.row("2005"), Zone::HangUp); // the departed row above goes at once
        QCOMPARE(stale.row(), 1);
        QCOMPARE(below.row(), 2);
        stage.server.setWithholdReplies(false);
        stage.server.releaseWithheld();

        QTRY_VERIFY_WITH_TIMEOUT(!stale.isValid(), 10000);
        QCOMPARE(stage.server.receivedCommands().last(), "api uuid_kill " + callId(8).toUtf8() + "\n\n");
        QCOMPARE(rowText(below), QStringLiteral("1"));
        QCOMPARE(stage.members->rowCount(), 2);
    }

    // The reply slot on its own: only a refusal for the shown conference removes a row, and only a
    // row that still has the call and is still placing it.
    void killResponseChecks_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("conference");
        QTest::addColumn<QString>("callUuid");
        QTest::addColumn<QStringList>("rows");
        const QStringList all{"2001/1", "2002/2", "2003/5", "2004/3"};
        QTest::newRow("refused: the calling row goes")
            << "-ERR No such channel!\n"
            << "5001" << callId(1) << QStringList{"2002/2", "2003/5", "2004/3"};
        QTest::newRow("refused: the ringing row goes")
            << "-ERR No such channel!\n"
            << "5001" << callId(2) << QStringList{"2001/1", "2003/5", "2004/3"};
        QTest::newRow("accepted: nothing") << "+OK\n"
                                           << "5001" << callId(1) << all;
        QTest::newRow("no answer: nothing") << ""
                                            << "5001" << callId(1) << all;
        QTest::newRow("another conference shown") << "-ERR No such channel!\n"
                                                  << "5002" << callId(1) << all;
        QTest::newRow("the call's row failed meanwhile") << "-ERR No such channel!\n"
                                                         << "5001" << callId(3) << all;
        QTest::newRow("the call's row joined meanwhile") << "-ERR No such channel!\n"
                                                         << "5001" << callId(4) << all;
        QTest::newRow("no row has the call") << "-ERR No such channel!\n"
                                             << "5001" << callId(7) << all;
    }
    void killResponseChecks()
    {
        QFETCH(QString, reply);
        QFETCH(QString, conference);
        QFETCH(QString, callUuid);
        QFETCH(QStringList, rows);
        LocalModel local({1, 2, 5, 3});
        for (int i = 0; i < 4; ++i)
            local.model.setData(local.model.index(i, 0), callId(i + 1), Members::CallUuidRole);
        ConferenceParticipantsView view;
        view.setModel(&local.model);
        view.killResponse(reply,
                          QVariantHash{{"conference", conference}, {"row", 0}, {"callUuid", callUuid}});
        QStringList left;
        for (int i = 0; i < local.model.rowCount(); ++i)
            left << local.model.index(i, 0).data(Members::UriRole).toString().section('@', 0, 0) + "/" +
                        local.model.index(i, 0).data(Members::StateRole).toString();
        QCOMPARE(left, rows);
    }

    // The end and recall buttons follow the view's two signals, as the window wires them.
    void endAndRecallStates()
    {
        LocalModel local({3, 6, 6});
        ConferenceParticipantsView view;
        QPushButton end, recallAll;
        end.setEnabled(false);
        recallAll.setEnabled(false);
        connect(&view, &ConferenceParticipantsView::haveParticipants, &end, &QPushButton::setEnabled);
        connect(&view, &ConferenceParticipantsView::canRecallToConference, &recallAll,
                &QPushButton::setEnabled);
        QSignalSpy have(&view, &ConferenceParticipantsView::haveParticipants);
        QSignalSpy recallable(&view, &ConferenceParticipantsView::canRecallToConference);

        view.setModel(&local.model);
        QVERIFY(end.isEnabled());
        QVERIFY(recallAll.isEnabled());
        // Two departed members: removing the first keeps recall possible, removing the second too ends it.
        local.model.removeRow(1);
        QVERIFY(recallAll.isEnabled());
        local.model.removeRow(1);
        QVERIFY(!recallAll.isEnabled());
        // A state change that makes a row recallable, and back.
        local.model.setData(local.model.index(0, 0), Members::Left, Members::StateRole);
        QVERIFY(recallAll.isEnabled());
        local.model.setData(local.model.index(0, 0), Members::Calling, Members::StateRole);
        QVERIFY(!recallAll.isEnabled());
        // Rows below a removed recallable row move up with it.
        local.add(Members::Failed, "2005");
        local.model.insertRow(0);
        local.model.removeRow(0);
        local.model.setData(local.model.index(1, 0), Members::InConference, Members::StateRole);
        QVERIFY(!recallAll.isEnabled());
        QCOMPARE(have.size(), 1); // only on changes
        QCOMPARE(recallable.size(), 6);

        view.setModel(nullptr);
        QVERIFY(!end.isEnabled());
        QVERIFY(!recallAll.isEnabled());
        view.setModel(&local.model);
        QVERIFY(end.isEnabled());
    }

    // The last row going takes the keyboard focus away from the view; a first row makes the view
    // focusable again.
    void focusFollowsRows()
    {
        QWidget window;
        auto *before = new QPushButton(QStringLiteral("до"), &window);
        auto *view = new ConferenceParticipantsView(&window);
        view->move(0, 40);
        LocalModel local({3});
        QCOMPARE(view->focusPolicy(), Qt::NoFocus);
        view->setModel(&local.model);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        local.add(Members::InConference, "2002");
        QCOMPARE(view->focusPolicy(), Qt::StrongFocus);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QSignalSpy have(view, &ConferenceParticipantsView::haveParticipants);

        local.model.removeRows(0, 2);
        QCOMPARE(have.size(), 1);
        QCOMPARE(have.first().first().toBool(), false);
        QCOMPARE(view->focusPolicy(), Qt::NoFocus);
        QVERIFY(!view->hasFocus());
        QVERIFY(before->hasFocus());

        local.add(Members::InConference, "2003");
        QCOMPARE(have.size(), 2);
        QCOMPARE(have.last().first().toBool(), true);
        QCOMPARE(view->focusPolicy(), Qt::StrongFocus);
    }

    // A model that goes away with its rows while shown leaves an empty view behind, as far as the
    // window's buttons know.
    void modelGoneWhileShown()
    {
        ConferenceParticipantsView view;
        QSignalSpy have(&view, &ConferenceParticipantsView::haveParticipants);
        QSignalSpy recallable(&view, &ConferenceParticipantsView::canRecallToConference);
        {
            LocalModel local({0, 5});
            view.setModel(&local.model);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
        }
        QCOMPARE(have.size(), 2);
        QCOMPARE(have.last().first().toBool(), false);
        QCOMPARE(recallable.last().first().toBool(), false);
        view.grab();
    }

    // The click zones of a row scrolled into view act on that row.
    void scrolledRows()
    {
        LocalModel local({});
        for (int i = 0; i < 30; ++i)
            local.add(i == 29 ? Members::Left : Members::InConference, QString::number(3000 + i));
        ConferenceParticipantsView view;
        view.setModel(&local.model);
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex last = local.model.index(29, 0);
        view.scrollTo(last);
        QTRY_VERIFY(view.viewport()->rect().contains(view.visualRect(last)));
        QSignalSpy recalls(&view, &ConferenceParticipantsView::callToConference);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          pointIn(view.visualRect(last), Zone::StateIcon));
        QCOMPARE(recalls.size(), 1);
        QCOMPARE(recalls.first(), (QVariantList{"5001", uri("3029"), false}));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointIn(view.visualRect(last), Zone::HangUp));
        QCOMPARE(local.model.rowCount(), 29);
    }

    // The icon in a row's state place by state, microphone flags and mouse.
    void stateIcons_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("canSpeak");
        QTest::addColumn<bool>("talking");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<Icon>("icon");
        QTest::newRow("calling") << 1 << true << false << false << Icon::Animation;
        QTest::newRow("ringing, under the mouse") << 2 << true << false << true << Icon::Animation;
        QTest::newRow("talking") << 3 << true << true << false << Icon::MicrophoneActive;
        QTest::newRow("silent") << 3 << true << false << true << Icon::Microphone;
        QTest::newRow("muted") << 3 << false << false << false << Icon::MicrophoneDisabled;
        QTest::newRow("muted, talking") << 3 << false << true << false << Icon::MicrophoneDisabled;
        QTest::newRow("failed") << 5 << true << false << false << Icon::None;
        QTest::newRow("failed, under the mouse") << 5 << true << false << true << Icon::Recall;
        QTest::newRow("left, under the mouse") << 6 << true << false << true << Icon::Recall;
        QTest::newRow("4, under the mouse") << 4 << true << false << true << Icon::Recall;
        QTest::newRow("planned, under the mouse") << 0 << true << false << true << Icon::None;
        QTest::newRow("unknown state") << 9 << true << false << true << Icon::None;
    }
    void stateIcons()
    {
        QFETCH(int, state);
        QFETCH(bool, canSpeak);
        QFETCH(bool, talking);
        QFETCH(bool, hovered);
        QFETCH(Icon, icon);
        QCOMPARE(ConferenceParticipantsItemDelegate::stateIcon(state, canSpeak, talking, hovered), icon);
    }

    // The colours of a row by state, normal and under the mouse: the strip at the left edge, the
    // background beside it, and the name; and which icons the delegate paints (the calling
    // animation is a widget of the view, not painted).
    void colours_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("strip");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("hovered");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QString>("stateIcon"); // painted "never", "hovered" or "always"
        const QColor black(0, 0, 0), white(255, 255, 255);
        QTest::newRow("planned") << 0 << QColor(77, 234, 8) << white << QColor(243, 243, 243) << black
                                 << "never";
        QTest::newRow("calling") << 1 << QColor(230, 0, 213) << white << QColor(254, 225, 255) << black
                                 << "never";
        QTest::newRow("ringing") << 2 << QColor(255, 242, 0) << QColor(253, 255, 182) << QColor(253, 255, 135)
                                 << black << "never";
        QTest::newRow("in conference")
            << 3 << QColor(0, 84, 240) << QColor(225, 232, 246) << QColor(199, 223, 244) << black << "always";
        QTest::newRow("4") << 4 << QColor(77, 234, 8) << QColor(255, 202, 202) << QColor(255, 170, 170)
                           << black << "hovered";
        QTest::newRow("failed") << 5 << QColor(231, 0, 0) << QColor(231, 0, 0) << QColor(255, 0, 0) << white
                                << "hovered";
        QTest::newRow("left") << 6 << QColor(176, 176, 176) << QColor(214, 214, 214) << QColor(208, 208, 208)
                              << black << "hovered";
        QTest::newRow("unknown state")
            << 9 << QColor(77, 234, 8) << white << QColor(243, 243, 243) << black << "never";
    }
    void colours()
    {
        QFETCH(int, state);
        QFETCH(QColor, strip);
        QFETCH(QColor, background);
        QFETCH(QColor, hovered);
        QFETCH(QColor, text);
        QFETCH(QString, stateIcon);
        LocalModel local({});
        const QModelIndex row = local.add(state, "2002", QStringLiteral("ИИИ"));
        ConferenceParticipantsView view;
        view.setModel(&local.model);
        QFont big = view.font();
        big.setPixelSize(30);
        big.setBold(true);
        for (const bool hover : {false, true}) {
            const QImage image = paintRow(view, row, hover, big);
            QCOMPARE(image.pixelColor(3, 20), strip);
            QCOMPARE(image.pixelColor(12, 2), hover ? hovered : background);
            QCOMPARE(image.pixelColor(200, 39), Look::rowSeparator());
            QVERIFY2(pixelsOf(image, QRect(25, 0, 100, 39), text) > 20, "name in the text colour");
            const QColor plain = hover ? hovered : background;
            const bool iconShown = stateIcon == "always" || (stateIcon == "hovered" && hover);
            QCOMPARE(pixelsOf(image, QRect(325, 0, 25, 39), plain) < 25 * 39, iconShown);
            QCOMPARE(pixelsOf(image, QRect(363, 0, 24, 39), plain) < 24 * 39, hover); // the hang-up icon
        }
    }

    // Calling and ringing rows show the one animation in the state icon's place; it goes once the
    // row is painted in another state.
    void callingAnimation()
    {
        LocalModel local({1, 2, 3, 5});
        ConferenceParticipantsView view;
        QVERIFY(showOnScreen(view, &local.model, QSize(400, 300)));
        view.grab();
        const QMovie *movie =
            static_cast<ConferenceParticipantsItemDelegate *>(view.itemDelegate())->animation();
        QStringList shown;
        for (int i = 0; i < 4; ++i) {
            const auto *label = qobject_cast<QLabel *>(view.indexWidget(local.model.index(i, 0)));
            shown << (label && label->movie() == movie ? "animation" : "none");
        }
        QCOMPARE(shown, (QStringList{"animation", "animation", "none", "none"}));
        QVERIFY(movie->isValid());
        QCOMPARE(movie->state(), QMovie::Running);
        // The label sits over the row without taking its clicks; the animation is right-aligned to
        // the state icon's place.
        const auto *label = qobject_cast<QLabel *>(view.indexWidget(local.model.index(0, 0)));
        QVERIFY(label->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(label->contentsRect().right(), label->rect().right() - 50);

        local.model.setData(local.model.index(0, 0), Members::InConference, Members::StateRole);
        local.model.setData(local.model.index(1, 0), Members::Failed, Members::StateRole);
        view.grab();
        QVERIFY(!view.indexWidget(local.model.index(0, 0)));
        QVERIFY(!view.indexWidget(local.model.index(1, 0)));
    }

    // What a change of a row's data repaints in a view on screen: talking or muting the microphone
    // only, any other change the row only, never every row laid out again. Changes close together
    // are repainted together, none is lost.
    void repaintsOfChanges()
    {
        LocalModel local({3, 3, 3, 6});
        ConferenceParticipantsView view;
        QVERIFY(showOnScreen(view, &local.model));
        PaintedRegion painted(view.viewport());
        painted.settle(view);
        const auto rowRect = [&](int row) { return view.visualRect(local.model.index(row, 0)); };
        const auto microphone = [&](int row) {
            return ConferenceParticipantsItemDelegate::geometry(rowRect(row), false).stateIcon;
        };

        local.model.setData(local.model.index(1, 0), true, Members::TalkingRole);
        QTRY_VERIFY(!painted.region.isEmpty());
        QVERIFY(microphone(1).contains(painted.region.boundingRect()));
        painted.settle(view);
        local.model.setItemData(local.model.index(2, 0),
                                {{Members::CanSpeakRole, false}, {Members::TalkingRole, false}});
        QTRY_VERIFY(!painted.region.isEmpty());
        QVERIFY(microphone(2).contains(painted.region.boundingRect()));
        painted.settle(view);
        local.model.setData(local.model.index(2, 0), Members::Left, Members::StateRole);
        QTRY_VERIFY(!painted.region.isEmpty());
        QVERIFY(rowRect(2).contains(painted.region.boundingRect()));

        painted.settle(view);
        local.model.setData(local.model.index(0, 0), true, Members::TalkingRole);
        local.model.setData(local.model.index(3, 0), QStringLiteral("Другое имя"), Qt::DisplayRole);
        local.model.setData(local.model.index(0, 0), false, Members::TalkingRole);
        local.model.setData(local.model.index(1, 0), Members::Failed, Members::StateRole);
        QTRY_VERIFY(painted.region.contains(microphone(0)) && painted.region.contains(rowRect(1)) &&
                    painted.region.contains(rowRect(3)));
        QVERIFY(!painted.region.intersects(rowRect(2)));
    }

    // Rows are as wide as the view whatever the names: a long one is cut, the icons stay in view.
    void longNameKeepsIconsInView()
    {
        LocalModel local({3});
        local.add(Members::Left, "2003", QString(80, QChar(0x0416)));
        ConferenceParticipantsView view;
        QVERIFY(showOnScreen(view, &local.model));
        for (int row = 0; row < 2; ++row)
            QCOMPARE(view.visualRect(local.model.index(row, 0)).width(), view.viewport()->width());
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    }

    // The console's own row is drawn in bold; a name too long for its place is cut with an ellipsis
    // before the state icon.
    void ownRowAndLongNames()
    {
        dispatcherUri = uri("100");
        LocalModel local({});
        const QModelIndex own = local.add(Members::InConference, "100", QStringLiteral("Диспетчер"));
        const QModelIndex other = local.add(Members::InConference, "2002", QStringLiteral("Диспетчер"));
        const QModelIndex longName = local.add(Members::Left, "2003", QString(60, QChar(0x0416)));
        ConferenceParticipantsView view;
        view.setModel(&local.model);
        const QFont font = view.font();
        const QColor black(0, 0, 0);
        const int ownInk = pixelsOf(paintRow(view, own, false, font), QRect(25, 0, 300, 39), black);
        const int otherInk = pixelsOf(paintRow(view, other, false, font), QRect(25, 0, 300, 39), black);
        QVERIFY2(ownInk > otherInk, qPrintable(QStringLiteral("%1 <= %2").arg(ownInk).arg(otherInk)));

        const QImage image = paintRow(view, longName, false, font);
        const QColor background = Look::memberColours(Members::Left).background;
        // Nothing of the name reaches the state icon's place (x 325 and on), but it fills its own.
        QCOMPARE(pixelsOf(image, QRect(325, 0, 75, 39), background), 75 * 39);
        QVERIFY(pixelsOf(image, QRect(250, 0, 75, 39), background) < 75 * 39);
    }
};

QTEST_MAIN(tst_participantsview)
#include "tst_participantsview.moc"
