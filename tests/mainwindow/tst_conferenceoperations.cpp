// SPDX-License-Identifier: GPL-3.0-or-later
// The conference page's operations end to end over the stand-in server: creating conferences,
// following the selection, ending a conference (calls being placed hung up with their loud-alarm
// leg first, members dropped, the other rows cleared, each row once), calling departed members
// again (a number through the gateway there too), and the dial pad that calls a number into the
// selected conference.
#include "CallControl.h"
#include "ConferencePage.h"
#include "ConferenceParticipantsItemDelegate.h"
#include "ConferenceParticipantsView.h"
#include "ConnectionModes.h"
#include "Globals.h"
#include "MainWindow.h"
#include "TelephoneNumberDlg.h"
#include "XMLConfig.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

using Members = ConferenceParticipantsModel;

QString uri(const QString &id)
{
    return ConferencePage::uri(id);
}

} // namespace

class tst_conferenceoperations : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        f.reset(new ConferencePage);
        QVERIFY(f->open({"100|Диспетчер|Смена|1|dispatcher", "2002|Анна|Альфа|1|", "2003|Вера|Альфа|1|",
                         "2004|Глеб|Бета|1|", "2005|Дина|Бета|1|", "2006|Егор|Бета|1|", "2007|Жанна|Бета|1|",
                         "2008|Зоя|Бета|1|"}));
    }
    void cleanup() { f.reset(); }

    // The first conference is selected with the window: its members show under its display name.
    // Another selected shows its own; two new conferences get consecutive numbers.
    void selectionAndCreation()
    {
        auto *title = f->find<QLabel>(QStringLiteral("memberTitleLabel"));
        auto *view = f->find<ConferenceParticipantsView>(QStringLiteral("memberView"));
        QCOMPARE(title->text(), QStringLiteral("Основная"));
        QCOMPARE(view->model(), f->members("0").data());
        f->select("5001");
        QCOMPARE(title->text(), QStringLiteral("5001"));
        QCOMPARE(view->model(), f->members("5001").data());

        const int rows = f->console.conferences->rowCount();
        f->press(QStringLiteral("createConferenceButton"));
        f->press(QStringLiteral("createConferenceButton"));
        QCOMPARE(f->console.conferences->rowCount(), rows + 2);
        QVERIFY(f->conference(QStringLiteral("конференция-1")).isValid());
        QVERIFY(f->conference(QStringLiteral("конференция-2")).isValid());
        QVERIFY(
            !f->conference(QStringLiteral("конференция-1")).data(ConferenceListModel::ActiveRole).toBool());
        QCOMPARE(f->wire(0).filter(QStringLiteral("конференция")), QStringList());
        f->select(QStringLiteral("конференция-2"));
        QCOMPARE(title->text(), QStringLiteral("конференция-2"));
    }

    // A window opened over a conference that has members already: its end and recall buttons are
    // there for them from the start.
    void buttonsOfAConferenceShownAtTheStart()
    {
        config.SwitchToConference = ConnectionModes::Manual;
        f->network.join(QStringLiteral("0"), QStringLiteral("2002"));
        f->network.leave(QStringLiteral("0"), f->network.join(QStringLiteral("0"), QStringLiteral("2003")));
        QTRY_COMPARE(f->rows("0"), (QStringList{"2002/3", "2003/6"}));
        f->closeWindow();
        f->openWindow();
        QVERIFY(f->find(QStringLiteral("endConferenceButton"))->isEnabled());
        QVERIFY(f->find(QStringLiteral("callMembersButton"))->isEnabled());
    }

    // A new primary conference in the settings: its row is selected as it is inserted, before it has
    // a name, and the title follows the name it then gets.
    void newPrimaryConference()
    {
        auto *title = f->find<QLabel>(QStringLiteral("memberTitleLabel"));
        // The primary conference is the only one, and without members.
        f->console.conferences->removeRow(f->conference("5001").row());
        QCOMPARE(f->console.conferences->rowCount(), 1);
        config.PrimaryConferenceId = QStringLiteral("7");
        config.PrimaryConferenceDisplayName = QStringLiteral("Дежурная");
        f->console.conferences->configChanged();
        QCOMPARE(f->find<ConferenceListView>(QStringLiteral("conferenceView"))->currentIndex().row(), 0);
        QCOMPARE(title->text(), QStringLiteral("Дежурная"));
        config.PrimaryConferenceDisplayName = QStringLiteral("Смена");
        f->console.conferences->configChanged();
        QCOMPARE(title->text(), QStringLiteral("Смена"));
    }

    // Ending a conference whose rows are left, calling, failed, left, in the conference, ringing,
    // failed and in the conference: each call being placed loses its loud-alarm leg and then itself,
    // each member is dropped, failed and departed rows go at once; the alarm never sounds.
    void endConference()
    {
        const QString c = QStringLiteral("5001");
        f->select(c);
        const QString left1 = f->network.join(c, "2006");
        const QString calling = placeCall(c, "2002");
        const QString failed1 = placeCall(c, "2005");
        const QString left2 = f->network.join(c, "2007");
        const QString inside1 = f->network.join(c, "2004");
        const QString ringing = placeCall(c, "2003");
        const QString failed2 = placeCall(c, "2008");
        const QString inside2 = f->network.join(c, "100");
        f->network.leave(c, left1);
        f->network.leave(c, left2);
        f->network.ring(ringing);
        f->network.fail(failed1, QStringLiteral("USER_BUSY"));
        f->network.fail(failed2, QStringLiteral("NO_ANSWER"));
        const QStringList before{"2006/6", "2002/1", "2005/5", "2007/6",
                                 "2004/3", "2003/2", "2008/5", "100/3"};
        QVERIFY2(waitUntil([&] { return f->rows(c) == before; }), qPrintable(f->rows(c).join(' ')));
        QVERIFY(f->settle());
        const int from = f->wireSize();

        f->press(QStringLiteral("endConferenceButton"));
        QCOMPARE(f->rows(c), (QStringList{"2002/1", "2004/3", "2003/2", "100/3"}));
        QVERIFY(f->settle());
        QCOMPARE(f->commands(from), (QStringList{"uuid_kill " + CallControl::alarmLegUuid(calling),
                                                 "uuid_kill " + calling, "conference 5001 kick " + inside1,
                                                 "uuid_kill " + CallControl::alarmLegUuid(ringing),
                                                 "uuid_kill " + ringing, "conference 5001 kick " + inside2}));
        // The server's events move the rows on: hung-up calls failed, dropped members left.
        QVERIFY2(waitUntil([&] {
                     return f->rows(c) == QStringList{"2002/5", "2004/6", "2003/5", "100/6"};
                 }),
                 qPrintable(f->rows(c).join(' ')));
        f->network.passTime(config.AlarmDelay);
        QCOMPARE(f->network.startedDelayedLegs(), QStringList());
        QCOMPARE(f->network.pendingCalls().size(), 0);
    }

    // A conference of planned members only: ending it removes them and sends nothing; an ordinary
    // conference goes with its last row, and the member list follows the list's new selection.
    void endConferenceOfPlannedMembers_data()
    {
        QTest::addColumn<bool>("primary");
        QTest::newRow("an ordinary conference") << false;
        QTest::newRow("the primary conference") << true;
    }
    void endConferenceOfPlannedMembers()
    {
        QFETCH(bool, primary);
        QString name = QStringLiteral("0");
        if (!primary) {
            f->press(QStringLiteral("createConferenceButton"));
            name = QStringLiteral("конференция-1");
        }
        f->select(name);
        {
            // Only the conference's row holds its members while it ends: they go with it.
            const auto members = f->members(name);
            for (const char *id : {"2002", "2003", "2004"}) {
                members->insertRow(members->rowCount());
                members->setItemData(members->index(members->rowCount() - 1, 0),
                                     {{Members::StateRole, Members::Planned}, {Members::UriRole, uri(id)}});
            }
        }
        QPointer<Members> members = f->members(name).data();
        QVERIFY(f->find(QStringLiteral("endConferenceButton"))->isEnabled());
        const int from = f->wireSize();
        f->press(QStringLiteral("endConferenceButton"));
        QVERIFY(f->settle());
        QCOMPARE(f->wire(from), QStringList());
        QCOMPARE(f->conference(name).isValid(), primary);
        QCOMPARE(members.isNull(), !primary);
        if (primary)
            QCOMPARE(members->rowCount(), 0);
        // The member list shows the conference selected now.
        QString selected;
        QVERIFY(f->find<ConferenceListView>(QStringLiteral("conferenceView"))->selectedConference(selected));
        QCOMPARE(selected, primary ? name : QStringLiteral("5001"));
        QCOMPARE(f->find<ConferenceParticipantsView>(QStringLiteral("memberView"))->model(),
                 f->members(selected).data());
        QCOMPARE(f->find<QLabel>(QStringLiteral("memberTitleLabel"))->text(),
                 f->conference(selected).data().toString());
        QVERIFY(!f->find(QStringLiteral("endConferenceButton"))->isEnabled());
    }

    // Two departed members and one present: two calls. A departed number is called through the
    // gateway again, with the recall button and with its own row's recall mark.
    void recall()
    {
        const QString c = QStringLiteral("5001");
        f->select(c);
        for (const char *who : {"2002", "2003", "2004", "pstn:+79001234567"})
            f->network.join(c, who);
        QTRY_COMPARE(f->members(c)->rowCount(), 4);
        for (const char *who : {"2002", "2003"})
            f->network.leave(c, f->member(c, uri(who)).data(Members::MemberIdRole).toString());
        QTRY_COMPARE(f->state(c, uri("2003")), int(Members::Left));
        QVERIFY(f->settle());
        int from = f->wireSize();
        f->press(QStringLiteral("callMembersButton"));
        QTRY_COMPARE(f->network.pendingCalls().size(), 2);
        QTRY_COMPARE(f->state(c, uri("2003")), int(Members::Calling));
        QVERIFY(f->settle());
        QStringList originates = f->commands(from).filter(QStringLiteral("originate"));
        originates.sort();
        QCOMPARE(originates, (QStringList{"originate 2002 -> 5001", "originate 2003 -> 5001"}));

        const QString number = QStringLiteral("+79001234567");
        f->network.leave(c, f->member(c, number).data(Members::MemberIdRole).toString());
        QTRY_COMPARE(f->state(c, number), int(Members::Left));
        for (const bool own : {false, true}) {
            from = f->wireSize();
            if (own) {
                clickMark(f->member(c, number), &Geometry::stateIcon);
            } else {
                f->press(QStringLiteral("callMembersButton"));
            }
            QTRY_COMPARE(f->state(c, number), int(Members::Calling));
            QVERIFY(f->settle());
            QCOMPARE(f->commands(from), (QStringList{"create_uuid", "originate pstn:" + number + " -> 5001",
                                                     "announce pstn:" + number + " -> 5001"}));
            QVERIFY(f->wire(from).at(1).contains("]loopback/" + number + "/pstn/XML 5001 XML conference"));
            f->network.fail(f->member(c, number).data(Members::CallUuidRole).toString(), "NO_ANSWER");
            QTRY_COMPARE(f->state(c, number), int(Members::Failed));
        }
    }

    // A call being placed, hung up with its row's mark: the loud-alarm leg goes first and never
    // starts. Left ringing, the alarm leg starts once the subscriber has not answered in time.
    void loudAlarmLeg()
    {
        config.AlarmDelay = 20;
        const QString c = QStringLiteral("5001");
        f->select(c);
        const QString hungUp = placeCall(c, "2002");
        const QString unanswered = placeCall(c, "2003");
        clickMark(f->member(c, uri("2002")), &Geometry::hangUp);
        QTRY_COMPARE(f->state(c, uri("2002")), int(Members::Failed));
        QCOMPARE(f->network.startedDelayedLegs(), QStringList());

        f->network.passTime(19);
        QCOMPARE(f->network.startedDelayedLegs(), QStringList());
        f->network.passTime(1);
        QCOMPARE(f->network.startedDelayedLegs(),
                 QStringList{CallControl::alarmLegUuid(unanswered) + " loopback/2003@127.0.0.1/alarm"});
        Q_UNUSED(hungUp);
    }

    // The dial pad: the PSTN button opens it standing on the button and closes it; every opening
    // starts empty. It goes with the conference page and comes back with it while it is open, the
    // number still in it.
    void dialPadOpening()
    {
        auto *pad = f->find<TelephoneNumberDlg>(QStringLiteral("dialPad"));
        auto *button = f->find<QPushButton>(QStringLiteral("pstnButton"));
        auto *editor = f->find<QLineEdit>(QStringLiteral("dialPadNumber"));
        auto *dial = f->find<QPushButton>(QStringLiteral("dialPadDial"));
        QVERIFY(!pad->isVisible());
        QVERIFY(!pad->isWindow());
        f->press(QStringLiteral("pstnButton"));
        QVERIFY(pad->isVisible());
        QCOMPARE(pad->parentWidget(), f->window);
        QCOMPARE(pad->geometry().bottomRight() + QPoint(1, 1),
                 button->mapTo(f->window, QPoint(button->width(), 0)));
        f->press(QStringLiteral("dialKey7"));
        f->press(QStringLiteral("dialKey1"));
        QCOMPARE(editor->text(), QStringLiteral("71"));

        f->trigger(QStringLiteral("Записи переговоров"));
        QVERIFY(!pad->isVisible());
        f->trigger(QStringLiteral("Настройки программы"));
        QVERIFY(!pad->isVisible());
        f->trigger(QStringLiteral("Конференции"));
        QVERIFY(pad->isVisible());
        QCOMPARE(editor->text(), QStringLiteral("71"));

        f->press(QStringLiteral("pstnButton"));
        QVERIFY(!pad->isVisible());
        f->trigger(QStringLiteral("Записи переговоров"));
        f->trigger(QStringLiteral("Конференции"));
        QVERIFY(!pad->isVisible());
        f->press(QStringLiteral("pstnButton"));
        QCOMPARE(editor->text(), QString());
        QVERIFY(!dial->isEnabled());

        // Enter on an empty number does nothing; the close mark closes, and the page stays without it.
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(pad->isVisible());
        f->press(QStringLiteral("dialPadClose"));
        QVERIFY(!pad->isVisible());
        f->trigger(QStringLiteral("Записи переговоров"));
        f->trigger(QStringLiteral("Конференции"));
        QVERIFY(!pad->isVisible());
        QCOMPARE(f->boxes.size(), 0);
    }

    // Dial calls the number into the selected conference through the gateway; with no conference
    // selected the dispatcher is told and nothing is called. Dial and Enter close the pad for good:
    // it does not come back with the conference page.
    void dialling()
    {
        const auto padReturns = [this] {
            f->trigger(QStringLiteral("Записи переговоров"));
            f->trigger(QStringLiteral("Конференции"));
            return f->find(QStringLiteral("dialPad"))->isVisible();
        };
        f->select(QStringLiteral("5001"));
        f->press(QStringLiteral("pstnButton"));
        QTest::keyClicks(f->find<QLineEdit>(QStringLiteral("dialPadNumber")), QStringLiteral("8 (900) 1"));
        const int from = f->wireSize();
        f->press(QStringLiteral("dialPadDial"));
        QVERIFY(!f->find(QStringLiteral("dialPad"))->isVisible());
        QVERIFY(!padReturns());
        QTRY_COMPARE(f->state(QStringLiteral("5001"), QStringLiteral("89001")), int(Members::Calling));
        QVERIFY(f->settle());
        const FreeSwitchNetwork::Call call = f->network.pendingCalls().first();
        QCOMPARE(f->wire(from),
                 (QStringList{"api create_uuid\n\n",
                              "bgapi originate {originate_timeout=120,origination_caller_id_name='5001',"
                              "origination_caller_id_number=5001,origination_callee_id_number=pstn:89001}"
                              "[origination_uuid=" +
                                  call.callUuid + "]loopback/89001/pstn/XML 5001 XML conference\n\n",
                              "sendevent\nEvent-Name: CUSTOM\nEvent-Subclass: conference::maintenance\n"
                              "Conference-Name: 5001\nAction: add-member\nChannel-Presence-ID: pstn:89001\n"
                              "Member-ID: virtual\nMember-Type: member\nChannel-Call-UUID: " +
                                  call.callUuid + "\nMember-Job-UUID: " + call.jobUuid + "\n\n"}));

        auto *conferences = f->find<ConferenceListView>(QStringLiteral("conferenceView"));
        conferences->selectionModel()->blockSignals(true);
        conferences->selectionModel()->clearSelection();
        conferences->selectionModel()->blockSignals(false);
        f->press(QStringLiteral("pstnButton"));
        f->press(QStringLiteral("dialKey1"));
        QTest::keyClick(f->find<QLineEdit>(QStringLiteral("dialPadNumber")), Qt::Key_Return);
        QCOMPARE(f->boxes.size(), 1);
        QCOMPARE(f->boxes.first().text, QStringLiteral("Ошибка: не выбрана конференция"));
        QVERIFY(!padReturns());
        QVERIFY(f->settle());
        QCOMPARE(f->wire(from).filter(QStringLiteral("create_uuid")).size(), 1);
    }

private:
    using Geometry = ConferenceParticipantsItemDelegate::Geometry;
    // Clicks one of a member row's marks.
    void clickMark(const QModelIndex &row, QRect Geometry::*mark)
    {
        auto *view = f->find<ConferenceParticipantsView>(QStringLiteral("memberView"));
        view->scrollTo(row);
        const QRect rect = view->visualRect(row);
        const Geometry parts =
            ConferenceParticipantsItemDelegate::geometry(rect, row.data(Members::PstnRole).toBool());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, (parts.*mark).center());
    }
    // A call of the console into the conference, placed and shown as calling; its call identifier.
    QString placeCall(const QString &conference, const QString &id)
    {
        const int calls = f->network.pendingCalls().size();
        QMetaObject::invokeMethod(f->window, "callToConference", Q_ARG(QString, conference),
                                  Q_ARG(QString, uri(id)), Q_ARG(bool, false));
        if (!waitUntil([&] { return f->state(conference, uri(id)) == Members::Calling; }) ||
            f->network.pendingCalls().size() != calls + 1)
            return QString();
        return f->network.pendingCalls().last().callUuid;
    }

    std::unique_ptr<ConferencePage> f;
};

QTEST_MAIN(tst_conferenceoperations)
#include "tst_conferenceoperations.moc"
