// SPDX-License-Identifier: GPL-3.0-or-later
// The conference list: its rows and roles, conference creation, drops of subscribers, the membership
// queries, settings changes, and reconciliation with the server's conference list.
#include "ConferenceFixture.h"
#include "EslTestKit.h"

#include <QDataStream>
#include <QMimeData>
#include <memory>

using namespace fixture;

namespace {
// Each URI is written as a QString through QDataStream into an "application/x-useruri" payload, in
// the given order and with duplicates kept, so any de-duplication seen in the tests comes from the
// model. An empty list gives a payload with no entries. The caller owns the returned object.
std::unique_ptr<QMimeData> uriDrag(const QStringList &uris)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QString &u : uris)
        stream << u;
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("application/x-useruri"), bytes);
    return mime;
}

// The snapshot every reconciliation case starts from.
QString initialList()
{
    // Here number 100 is the dispatcher, as the "dispatcher gone" row of the reconciliation data
    // shows. It sits in the primary conference "0" beside subscriber 2001, and conference 5001
    // holds subscribers 2003 and 2002.
    return xmlList({conference("0", {member("11", "2001"), member("10", "100")}),
                    conference("5001", {member("15", "2003"), member("14", "2002")})});
}
} // namespace

// Each test slot runs against a fresh Environment built in init() and destroyed in cleanup(), so
// rows, members and signal logs never carry over between slots.
class tst_conferencelistmodel : public QObject
{
    Q_OBJECT
    std::unique_ptr<Environment> env;

private slots:
    void init() { env = std::make_unique<Environment>(); }
    void cleanup() { env.reset(); }

    // A new model holds only the primary row. Its display text differs from its ConferenceNameRole
    // id "0". The root index accepts drops, which is what lets a drop onto the empty area create a
    // conference.
    void primaryRowAndRoles()
    {
        ConferenceListModel &m = *env->model;
        QCOMPARE(m.rowCount(), 1);
        const QModelIndex primary = m.index(0, 0);
        QCOMPARE(primary.data().toString(), QStringLiteral("Основная"));
        QCOMPARE(primary.data(ConferenceListModel::ConferenceNameRole).toString(), QStringLiteral("0"));
        QCOMPARE(primary.data(ConferenceListModel::NumParticipantsRole).toInt(), 0);
        QCOMPARE(primary.data(ConferenceListModel::ActiveRole).toBool(), false);
        QVERIFY(!primary.data(Qt::ToolTipRole).isValid());
        QVERIFY(!m.setData(primary, "x", ConferenceListModel::ConferenceNameRole));
        QVERIFY(!m.setData(QModelIndex(), "x", Qt::DisplayRole));
        QCOMPARE(m.flags(primary), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
        QCOMPARE(m.flags(QModelIndex()), Qt::ItemIsDropEnabled);

        // Inactive also clears the non-privileged mark.
        QVERIFY(m.setData(primary, true, ConferenceListModel::ActiveRole));
        QVERIFY(m.setData(primary, true, ConferenceListModel::HasNonPrivilegedRole));
        QVERIFY(m.setData(primary, false, ConferenceListModel::ActiveRole));
        QCOMPARE(primary.data(ConferenceListModel::HasNonPrivilegedRole).toBool(), false);

        // The member count role only notifies while there are members or for the primary conference.
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        // A participant count of -1 on the primary row keeps the row and emits exactly one
        // dataChanged. Its third argument, the roles vector, names only NumParticipantsRole.
        QVERIFY(m.setData(primary, -1, ConferenceListModel::NumParticipantsRole));
        QCOMPARE(m.rowCount(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(2).value<QVector<int>>(),
                 QVector<int>{ConferenceListModel::NumParticipantsRole});
    }

    // eslConnected queues exactly one request. The slot check builds a normalized signature by
    // appending "(QString,QVariant)" to the stored slot name, so renaming or re-typing the reply
    // slot makes this fail.
    void requestText()
    {
        env->model->eslConnected();
        QCOMPARE(env->model->requests.size(), 1);
        QCOMPARE(env->model->requests[0].text, QStringLiteral("api conference xml_list\n\n"));
        QVERIFY(env->model->metaObject()->indexOfSlot(env->model->requests[0].slot.toLatin1() +
                                                      "(QString,QVariant)") >= 0);
    }

    // Through the client, not signed in: both lists are answered with an empty text (by slot name,
    // queued through the client's request queue) and neither model changes anything.
    void repliesReachTheirSlots()
    {
        // Through this connection a user-list reload would trigger a second conference request;
        // the zero count of reloaded checked below shows none happened.
        UserListModel users(QStringLiteral("root"));
        ConferenceListModel conferences;
        connect(&users, &UserListModel::userListReloaded, &conferences, &ConferenceListModel::eslConnected);
        QTest::ignoreMessage(QtWarningMsg,
                             "UserListModel::userListReceived(): no answer from the server, list kept");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot parse conference list:"));
        QSignalSpy reloaded(&users, &UserListModel::userListReloaded);
        QSignalSpy changed(&conferences, &QAbstractItemModel::rowsRemoved);
        users.eslConnected();
        conferences.eslConnected();
        // Each answer passes the client's own queue and then the receiver's: a few turns of the
        // event loop, no I/O. The expected warnings prove the reply slots ran.
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        // An empty answer is not a reload: the user model keeps its empty list and never signals
        // userListReloaded.
        QCOMPARE(reloaded.count(), 0);
        QCOMPARE(users.rowCount(), 0);
        // The conference model keeps its primary row and emits no rowsRemoved on an unparsable
        // answer, matching the "empty reply" reconciliation case.
        QCOMPARE(conferences.rowCount(), 1);
        QCOMPARE(changed.count(), 0);
    }

    // createConference returns the new row's index and names it with the lowest free number after
    // the prefix. Names in use are "конференция-1", the primary's display name "конференция-2" and
    // the inserted "конференция-4", so the second call picks "-3".
    void createConferenceNames()
    {
        ConferenceListModel &m = *env->model;
        config.NewConferencePrefix.clear();
        config.PrimaryConferenceDisplayName = QStringLiteral("конференция-2");
        m.configChanged();
        QCOMPARE(m.createConference(), 1);
        // The model has two rows at this point, so inserting at 2 appends a third, which is then
        // named by hand.
        m.insertRow(2);
        m.setData(m.index(2, 0), QStringLiteral("конференция-4"), Qt::DisplayRole);
        QCOMPARE(m.createConference(), 3);
        QCOMPARE(m.index(1, 0).data().toString(), QStringLiteral("конференция-1"));
        // "конференция-2" is the primary conference's display name: taken.
        QCOMPARE(m.index(3, 0).data().toString(), QStringLiteral("конференция-3"));
        QCOMPARE(m.index(3, 0).data(ConferenceListModel::ActiveRole).toBool(), false);
        config.NewConferencePrefix = QStringLiteral("К");
        // The new prefix "К" gives "К1". Names under the old prefix do not count against it, and
        // the row is still appended last, at 4.
        QCOMPARE(m.createConference(), 4);
        QCOMPARE(m.index(4, 0).data().toString(), QStringLiteral("К1"));
    }

    void drops()
    {
        ConferenceListModel &m = *env->model;
        SignalLog log(&m);
        // 2002 appears twice so that a single drop also checks that each number is added once.
        const auto three = uriDrag({uri("2002"), uri("2003"), uri("2002"), uri("2004")});

        // A payload with no URIs is refused even onto the root index.
        QVERIFY(!m.canDropMimeData(uriDrag({}).get(), Qt::CopyAction, -1, 1, QModelIndex()));
        QMimeData text;
        text.setText(uri("2002"));
        // Plain text without the custom MIME type is not accepted as a drop.
        QVERIFY(!m.dropMimeData(&text, Qt::CopyAction, -1, 0, m.index(0, 0)));
        // IgnoreAction is reported as handled but adds nothing.
        QVERIFY(m.dropMimeData(three.get(), Qt::IgnoreAction, -1, 0, m.index(0, 0)));
        QCOMPARE(m.participantsModelAt(0)->rowCount(), 0);

        // Onto an inactive conference: planned members, once each.
        QVERIFY(m.dropMimeData(three.get(), Qt::CopyAction, -1, 0, m.index(0, 0)));
        // Dropping the same set again still leaves three members, so de-duplication also holds
        // across drops. Members are sorted before comparison because their order is not asserted.
        QVERIFY(m.dropMimeData(three.get(), Qt::CopyAction, -1, 0, m.index(0, 0)));
        QStringList rows = dump(m);
        QCOMPARE(rows.size(), 1);
        QStringList members = rows[0].section('|', 2).split(',');
        members.sort();
        QCOMPARE(members, (QStringList{"virtual=2002/0", "virtual=2003/0", "virtual=2004/0"}));
        const QModelIndex planned = m.participantsModelAt(0)->index(0, 0);
        QCOMPARE(planned.data(ConferenceParticipantsModel::MemberTypeRole).toString(),
                 QStringLiteral("member"));
        QVERIFY(planned.data().toString().startsWith(QStringLiteral("Абонент ")));
        // Planning members on an inactive conference places no calls and emits nothing into the
        // log.
        QVERIFY(log.take().isEmpty());

        // Onto the empty area (or between rows): a new inactive conference with the planned members.
        QVERIFY(m.dropMimeData(uriDrag({uri("2005")}).get(), Qt::CopyAction, 0, -1, QModelIndex()));
        QCOMPARE(dump(m).last(), QStringLiteral("конференция-1|I|virtual=2005/0"));

        // Onto an active conference: calls only.
        m.setData(m.index(0, 0), true, ConferenceListModel::ActiveRole);
        QVERIFY(m.dropMimeData(three.get(), Qt::CopyAction, -1, 0, m.index(0, 0)));
        QStringList calls = log.take();
        calls.sort();
        QCOMPARE(calls, (QStringList{"call:0:2002", "call:0:2003", "call:0:2004"}));
        QCOMPARE(m.participantsModelAt(0)->rowCount(), 3);
    }

    void lastMemberRemovalRemovesConference()
    {
        ConferenceListModel &m = *env->model;
        // The first drop fills the primary conference. The second, onto the root, creates row 1
        // for 2003.
        m.dropMimeData(uriDrag({uri("2002")}).get(), Qt::CopyAction, -1, 0, m.index(0, 0));
        m.dropMimeData(uriDrag({uri("2003")}).get(), Qt::CopyAction, -1, 0, QModelIndex());
        // QPointer follows the lifetime of row 1's participants model independently of the handle
        // returned by participantsModelAt.
        QPointer<ConferenceParticipantsModel> other = m.participantsModelAt(1).data();
        // Emptying the primary conference keeps its row.
        m.participantsModelAt(0)->removeRow(0);
        QCOMPARE(m.rowCount(), 2);
        {
            // Removing the last member of an ordinary conference removes its row at once. Its
            // participants model stays alive while this handle is held and is gone once the handle
            // leaves scope.
            const auto held = m.participantsModelAt(1);
            held->removeRow(0);
            QCOMPARE(m.rowCount(), 1);
            QVERIFY(other); // still held here
        }
        QVERIFY(!other);
        QTest::ignoreMessage(QtWarningMsg,
                             "ConferenceListModel::getParticipantsModel(): access to nonexistent "
                             "conference конференция-1");
        // A lookup by an unknown name logs a warning and returns null. Indices outside the rows,
        // including -1, also return null.
        QVERIFY(!m.getParticipantsModel(QStringLiteral("конференция-1")));
        QVERIFY(!m.participantsModelAt(1));
        QVERIFY(!m.participantsModelAt(-1));
    }

    void membershipQueries()
    {
        ConferenceListModel &m = *env->model;
        m.conferenceListReceived(
            xmlList({conference("0", {member("11", "2001"), member("10", "100")}),
                     conference("5001", {member("20", "100"), member("21", "pstn:5550001")})}),
            {});
        m.dropMimeData(uriDrag({uri("2004")}).get(), Qt::CopyAction, -1, 0, m.index(0, 0));
        // Dispatcher 100 is in both "0" and "5001", and "0" is reported as the current one.
        QCOMPARE(m.currentDispatcherConference(), QStringLiteral("0"));
        QVERIFY(m.isDispatcherInConference("5001"));
        QVERIFY(m.isDispatcherInAnyConference());
        QVERIFY(m.isUserInConference("0", uri("2001")));
        // A planned member does not count as being in the conference, and memberIdOf returns an
        // empty string for it.
        QVERIFY(!m.isUserInConference("0", uri("2004"))); // planned only
        QVERIFY(!m.isUserInConference("nope", uri("2001")));
        QCOMPARE(m.memberIdOf("0", uri("100")), QStringLiteral("10"));
        QCOMPARE(m.memberIdOf("0", uri("2004")), QString());
        // A technician and the dispatcher are privileged; a planned plain subscriber does not count.
        QVERIFY(!m.hasNonPrivilegedParticipants("0"));
        QVERIFY(m.hasNonPrivilegedParticipants("5001")); // the PSTN member
        QVERIFY(!m.hasNonPrivilegedParticipants("nope"));
    }

    void dispatcherConferenceOrder()
    {
        ConferenceListModel &m = *env->model;
        // The reply lists "b" first yet "a" is reported, so the current conference is not picked
        // by reply order.
        m.conferenceListReceived(
            xmlList({conference("b", {member("1", "100")}), conference("a", {member("2", "100")})}), {});
        QCOMPARE(m.currentDispatcherConference(), QStringLiteral("a"));
    }

    void configChanges()
    {
        ConferenceListModel &m = *env->model;
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        // configChanged with nothing changed emits no dataChanged. Changing the display name emits
        // exactly one.
        m.configChanged();
        QCOMPARE(changed.count(), 0);

        config.PrimaryConferenceDisplayName = QStringLiteral("Главная");
        m.configChanged();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m.index(0, 0).data().toString(), QStringLiteral("Главная"));

        // New id: the empty old primary row goes, a new one is put first.
        config.PrimaryConferenceId = QStringLiteral("7");
        config.PrimaryConferenceDisplayName.clear();
        m.configChanged();
        QCOMPARE(dump(m), QStringList{"7|I|"});
        // With the display name cleared, the primary row shows its id "7".
        QCOMPARE(m.index(0, 0).data().toString(), QStringLiteral("7"));

        // An old primary with members stays as an ordinary conference.
        m.dropMimeData(uriDrag({uri("2002")}).get(), Qt::CopyAction, -1, 0, m.index(0, 0));
        config.PrimaryConferenceId = QStringLiteral("8");
        m.configChanged();
        // The new primary is put first, and the old primary, which now has a member, stays as row
        // 1.
        QCOMPARE(dump(m), (QStringList{"8|I|", "7|I|virtual=2002/0"}));
        // Removing that member removes the row, since "7" is no longer the primary and follows the
        // ordinary-conference rule.
        m.participantsModelAt(1)->removeRow(0);
        QCOMPARE(dump(m), QStringList{"8|I|"});
    }

    void reconciliation_data()
    {
        // Columns: the server reply, the expected prefix of the single logged warning (empty means
        // none is logged), the expected dump rows and the expected signal log.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("signals_");

        // These rows are the state after the setup in reconciliation(). The placeholder event puts
        // 2004 into 5001 as a virtual member, and the drop of 2005 onto the root makes the
        // console's own conference.
        const QString base0 = "0|I|11=2001/3*,10=100/3*";
        const QString base5001 = "5001|I|15=2003/3,14=2002/3,virtual=2004/1";
        const QString console = "конференция-1|I|virtual=2005/0";

        // An identical snapshot changes no rows and emits no signals.
        QTest::newRow("same snapshot")
            << initialList() << QString() << QStringList{base0, base5001} << QStringList{};
        // A recorder entry is dropped without a warning.
        QTest::newRow("recorder skipped quietly")
            << xmlList({conference("0", {member("11", "2001"), member("10", "100")}),
                        conference("5001", {recorder(), member("15", "2003"), member("14", "2002")})})
            << QString() << QStringList{base0, base5001} << QStringList{};
        // 2002 missing from 5001 gives userOut, while the placeholder 2004 stays.
        QTest::newRow("member gone, call in progress stays")
            << xmlList({conference("0", {member("11", "2001"), member("10", "100")}),
                        conference("5001", {member("15", "2003")})})
            << QString() << QStringList{base0, "5001|I|15=2003/3,virtual=2004/1"}
            << QStringList{"userOut:5001:2002"};
        // A member with is_ghost "TRUE" in capitals is treated as absent.
        QTest::newRow("ghost is not kept")
            << xmlList({conference("0", {member("11", "2001"), member("10", "100")}),
                        conference("5001", {member("15", "2003"),
                                            member("14", "2002",
                                                   "<can_speak>true</can_speak><is_ghost>TRUE</is_ghost>")})})
            << QString() << QStringList{base0, "5001|I|15=2003/3,virtual=2004/1"}
            << QStringList{"userOut:5001:2002"};
        // The dispatcher leaving gives userOut for 100 followed by dispLeft for the conference.
        QTest::newRow("dispatcher gone")
            << xmlList({conference("0", {member("11", "2001")}),
                        conference("5001", {member("15", "2003"), member("14", "2002")})})
            << QString() << QStringList{"0|I|11=2001/3*", base5001}
            << QStringList{"userOut:0:100", "dispLeft:0"};
        // New member 16 is appended after the existing members and the placeholder. A "pstn:"
        // number loses its prefix and gets the p mark. The new conference 6001 emits "entered"
        // because dispatcher 100 is in it.
        QTest::newRow("new conference and members, flags, PSTN")
            << xmlList(
                   {conference("0", {member("11", "2001"), member("10", "100")}),
                    conference("5001",
                               {member("16", "2006", "<can_speak>FALSE</can_speak><talking>true</talking>"),
                                member("15", "2003", "<talking>false</talking>"), member("14", "2002")}),
                    conference("6001", {member("20", "pstn:5550001"), member("21", "100")})})
            << QString()
            << QStringList{base0, "5001|I|15=2003/3,14=2002/3,virtual=2004/1,16=2006/3mt",
                           "6001|I|20=5550001/3p,21=100/3*"}
            << QStringList{"entered:6001"};
        // The primary row stays, but nobody stays in a conference the server does not run.
        QTest::newRow("conference gone, primary kept")
            << xmlList({conference("6001", {member("20", "2002")})}) << QString()
            << QStringList{"0|I|", "6001|I|20=2002/3"}
            << QStringList{"userOut:0:100", "dispLeft:0", "userOut:0:2001"};
        // With no conferences only the empty primary row remains. userOut is logged only for the
        // primary's members, dispatcher first, and the rows of 5001 and the console conference
        // vanish without userOut.
        QTest::newRow("no conferences") << xmlList({}) << QString() << QStringList{"0|I|"}
                                        << QStringList{"userOut:0:100", "dispLeft:0", "userOut:0:2001"};
        // Listed but empty conferences give userOut for every departed member. 5001 keeps only its
        // placeholder.
        QTest::newRow("empty members") << xmlList({conference("0", {}), conference("5001", {})}) << QString()
                                       << QStringList{"0|I|", "5001|I|virtual=2004/1"}
                                       << QStringList{"userOut:0:100", "dispLeft:0", "userOut:0:2001",
                                                      "userOut:5001:2002", "userOut:5001:2003"};
        // The inner part of initialList is reused, and a second 5001 entry then becomes a separate
        // row instead of merging into the first.
        QTest::newRow("listed twice")
            << xmlList({initialList().section("<conferences>\n", 1).section("</conferences>", 0, 0),
                        conference("5001", {member("30", "2005")})})
            << QString() << QStringList{base0, base5001, "5001|I|30=2005/3"} << QStringList{};
        // A member lacking id and number logs one warning, and the rest of the snapshot is applied
        // as if that member were not there.
        QTest::newRow("member without id or number")
            << xmlList(
                   {conference(
                        "0", {member("11", "2001"), member("10", "100"),
                              "<member type=\"caller\"><caller_id_number>2004</caller_id_number></member>"}),
                    conference("5001", {member("15", "2003"), member("14", "2002")})})
            << "no 'id' element in conference member" << QStringList{base0, base5001} << QStringList{};
        // No usable answer means the link dropped: everything the console holds stays.
        QTest::newRow("empty reply") << QString() << "cannot parse conference list:"
                                     << QStringList{base0, base5001, console} << QStringList{};
        // A non-XML reply logs the parse warning and keeps every row, the console conference
        // included.
        QTest::newRow("not XML") << "-ERR no reply\n"
                                 << "cannot parse conference list:" << QStringList{base0, base5001, console}
                                 << QStringList{};
        // XML whose root is not "conferences" is refused with its own warning and no change.
        QTest::newRow("no conferences root") << "<?xml version=\"1.0\"?>\n<conference name=\"0\"/>\n"
                                             << "no 'conferences' element in XML conference list"
                                             << QStringList{base0, base5001, console} << QStringList{};
    }
    // Setup: the first list only logs "entered:0" because the dispatcher is in "0". Then a
    // placeholder for 2004 joins 5001, and a drop onto the root creates the console conference.
    void reconciliation()
    {
        QFETCH(QString, reply);
        QFETCH(QString, warning);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, signals_);
        ConferenceListModel &m = *env->model;
        SignalLog log(&m);
        m.conferenceListReceived(initialList(), {});
        QCOMPARE(log.take(), QStringList{"entered:0"});
        m.conferenceEvent(placeholder("5001", uri("2004"), "c-2004", "j-2004"));
        m.dropMimeData(uriDrag({uri("2005")}).get(), Qt::CopyAction, -1, 0, QModelIndex());

        QStringList logged;
        QSignalSpy answered(&m, &ConferenceListModel::conferenceListReloaded);
        {
            // LogCapture collects warnings only within this scope, so the setup's own messages are
            // not counted.
            LogCapture capture;
            m.conferenceListReceived(reply, {});
            logged = capture.lines;
        }
        // Every answer of the server counts as the list reloaded, a refusal too; no answer does not.
        QCOMPARE(answered.size(), reply.isEmpty() ? 0 : 1);
        if (warning.isEmpty())
            QCOMPARE(logged, QStringList{});
        else
            QVERIFY2(logged.size() == 1 && logged.first().startsWith(warning), qPrintable(logged.join('\n')));

        QCOMPARE(dump(m), rows);
        QCOMPARE(log.take(), signals_);
        // The dispatcher's membership of "0" must match whether the expected primary row contains
        // number 100.
        QCOMPARE(m.isDispatcherInConference("0"), rows.first().contains("=100/"));
    }

    // After a server restart the console must know it is in no conference any more.
    void vanishedConferencesEndMembership()
    {
        ConferenceListModel &m = *env->model;
        SignalLog log(&m);
        // The dispatcher is in "0" and "6001", so both "entered" signals come in order.
        m.conferenceListReceived(
            xmlList({conference("0", {member("10", "100")}), conference("6001", {member("20", "100")})}), {});
        QCOMPARE(log.take(), (QStringList{"entered:0", "entered:6001"}));
        m.conferenceListReceived(xmlList({}), {});
        // When both conferences vanish, the primary logs userOut and dispLeft, while 6001 only
        // logs dispLeft and loses its row.
        QCOMPARE(log.take(), (QStringList{"userOut:0:100", "dispLeft:0", "dispLeft:6001"}));
        QVERIFY(!m.isDispatcherInAnyConference());
        QCOMPARE(dump(m), QStringList{"0|I|"});
    }

    void percentDecodedTexts()
    {
        ConferenceListModel &m = *env->model;
        // The dump must show the number field exactly as passed to member(), the space and
        // Cyrillic letters included, and the PSTN number without "pstn:".
        m.conferenceListReceived(
            xmlList({conference("0", {member("10", "pstn:5550001"), member("11", "Иван Петров")})}), {});
        QCOMPARE(dump(m), QStringList{"0|I|10=5550001/3p,11=Иван Петров/3"});
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(tst_conferencelistmodel)
#include "tst_conferencelistmodel.moc"
