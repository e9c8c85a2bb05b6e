// SPDX-License-Identifier: GPL-3.0-or-later
// The subscriber tree: list_users and user_data replies as the server writes them, group order, the
// own entry, roles, drag data, registration and presence events, watched-subscriber warnings.
#include "EslTestKit.h"
#include "FreeSwitchNetwork.h"
#include "Globals.h"
#include "RecordingUserListModel.h"
#include "RowMerge.h"
#include "SignedInConsole.h"

#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <random>

namespace {
const QString kHost = QStringLiteral("10.0.0.5");

QString line(const QString &id, const QString &name, bool registered = true, const QString &domain = kHost)
{
    return FreeSwitchNetwork::listUsersLine(id, domain, QStringLiteral("default"), registered, name);
}

// The server's whole output: header, rows, a blank line and "+OK".
QString listUsers(const QStringList &rows)
{
    return FreeSwitchNetwork::listUsersText(rows);
}

QString uri(const QString &id)
{
    return id + QLatin1Char('@') + kHost;
}

QStringList dragged(const QMimeData *mime)
{
    QStringList out;
    QDataStream stream(mime->data(QStringLiteral("application/x-useruri")));
    while (!stream.atEnd()) {
        QString s;
        stream >> s;
        out << s;
    }
    return out;
}

EventSocketClient::Event makeEvent(std::initializer_list<std::pair<QString, QString>> headers)
{
    EventSocketClient::Event e;
    e.insert(QStringLiteral("Event-Name"), QStringLiteral("CUSTOM"));
    e.insert(QStringLiteral("Core-UUID"), QStringLiteral("2b8f7a2e-3c1d-4f55-9e0a-6d7c1b2a3f40"));
    for (const auto &h : headers)
        e.insert(h.first, h.second);
    return e;
}

// The placement of one load written out plainly, the reference for a large reload: a new group goes
// before the first group row whose name is greater (never before the own entry; "Без группы" after
// everything present), a subscriber before the first row of its group whose display name is greater,
// so after its equals.
class ReferenceTree
{
public:
    void place(const QString &address, const QString &shown, const QString &groupsReply)
    {
        QStringList names = groupsReply.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (groupsReply == QLatin1String("-ERR no reply\n") || names.isEmpty())
            names = QStringList{QStringLiteral("Без группы")};
        for (const QString &raw : qAsConst(names)) {
            const QString name = raw.trimmed();
            int g = 0;
            while (g < groups.size() && groups[g].first != name)
                ++g;
            if (g == groups.size()) {
                g = 0;
                while (g < groups.size() &&
                       (name == QStringLiteral("Без группы") || !(name < groups[g].first)))
                    ++g;
                groups.insert(g, {name, {}});
            }
            QList<QPair<QString, QString>> &rows = groups[g].second;
            int r = 0;
            while (r < rows.size() && !(shown < rows[r].first))
                ++r;
            rows.insert(r, {shown, address});
        }
    }
    QStringList text(const QString &own) const
    {
        QStringList out{QStringLiteral("* ") + own};
        for (const auto &group : groups) {
            QStringList members;
            for (const auto &row : group.second)
                members << row.second;
            out << group.first + QStringLiteral(": ") + members.join(QLatin1Char(','));
        }
        return out;
    }

private:
    QList<QPair<QString, QList<QPair<QString, QString>>>> groups;
};
} // namespace

class tst_userlistmodel : public QObject
{
    Q_OBJECT

    RecordingUserListModel *model = nullptr;

    // Loads a list and answers every user_data request; unanswered ones get "-ERR no reply\n".
    void load(const QStringList &rows, const QHash<QString, QString> &groups = {},
              const QHash<QString, QString> &roles = {})
    {
        model->userListReceived(listUsers(rows), QVariant());
        model->answerUserData(roles, groups);
    }

private slots:
    void init()
    {
        serverHost = kHost;
        dispatcherUri = uri(QStringLiteral("100"));
        model = new RecordingUserListModel(QStringLiteral("root"));
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
    }
    void cleanup()
    {
        delete model;
        model = nullptr;
    }

    void requestsAndSlotNames()
    {
        model->eslConnected();
        QCOMPARE(model->requests.size(), 1);
        QCOMPARE(model->requests[0].text, QStringLiteral("api list_users\n\n"));
        model->userListReceived(listUsers({line("2000", "Иванов")}), QVariant());
        QCOMPARE(model->requests.size(), 3);
        QCOMPARE(model->requests[1].text, QStringLiteral("api user_data 2000@10.0.0.5 attr role\n\n"));
        QCOMPARE(model->requests[1].context.toString(), uri("2000"));
        QCOMPARE(model->requests[2].text, QStringLiteral("api user_data 2000@10.0.0.5 attr groups\n\n"));
        // Replies are delivered by slot name: every name used must resolve.
        for (const RecordedRequest &r : qAsConst(model->requests)) {
            const QByteArray sig = r.slot.toLatin1() + "(QString,QVariant)";
            QVERIFY2(model->metaObject()->indexOfSlot(sig) >= 0, sig.constData());
        }
    }

    void listParsing_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("entries");   // address=display name, registered as +/-
        QTest::addColumn<QStringList>("requested"); // addresses that got user_data requests, in order

        QTest::newRow("server output")
            << listUsers(
                   {line("2000", "B#-Test 2000"), line("2001", "Петров", false), line("2002", "Сидоров")})
            << QStringList{"2000@10.0.0.5=B#-Test 2000+", "2001@10.0.0.5=Петров-", "2002@10.0.0.5=Сидоров+"}
            << QStringList{uri("2000"), uri("2001"), uri("2002")};
        QTest::newRow("header-like first row skipped")
            << (QStringLiteral("a|b|c|d|e|f|g|h\n") + line("2000", "A")) << QStringList{"2000@10.0.0.5=A+"}
            << QStringList{uri("2000")};
        // The server escapes nothing: a '|' in the display name makes more than eight fields.
        QTest::newRow("7 fields skipped, 9 read with the name joined, 8 empty taken")
            << listUsers({"1|2|3|4|5|6|7", "1|2|3|4|5|6|7|8|9", "|||||||"}) << QStringList{"1@3=7|8+", "@=@+"}
            << QStringList{};
        QTest::newRow("display names holding '|'")
            << listUsers({line("2000", "Пост | 2"), line("2001", "|a||b|", false)})
            << QStringList{"2000@10.0.0.5=Пост | 2+", "2001@10.0.0.5=|a||b|-"}
            << QStringList{uri("2000"), uri("2001")};
        // A subscriber in two directory groups is listed once per group.
        QTest::newRow("same address twice: later wins, asked once")
            << listUsers({line("2000", "Old"), line("2001", "B"), line("2000", "New")})
            << QStringList{"2000@10.0.0.5=New+", "2001@10.0.0.5=B+"} << QStringList{uri("2000"), uri("2001")};
        QTest::newRow("contact prefix is case-sensitive")
            << listUsers({"2000|default|10.0.0.5|default|ERROR/user_not_registered|x|A|2000"})
            << QStringList{"2000@10.0.0.5=A+"} << QStringList{uri("2000")};
        QTest::newRow("empty display name")
            << listUsers({line("2000", "")}) << QStringList{"2000@10.0.0.5=2000@10.0.0.5+"}
            << QStringList{uri("2000")};
        QTest::newRow("other domain: kept, no requests")
            << listUsers({line("3000", "Чужой", true, "other.example")})
            << QStringList{"3000@other.example=Чужой+"} << QStringList{};
        // Such ids would add words, lines or commands to the user_data request.
        QTest::newRow("unusable ids skipped")
            << listUsers({line("20 00", "A"), line("2001\r", "B"), line("2002\tx", "C"),
                          line("2003", "D", true, "h\x01"), line("2004", "E")})
            << QStringList{"2004@10.0.0.5=E+"} << QStringList{uri("2004")};
        QTest::newRow("only +OK") << QStringLiteral("+OK\n") << QStringList{} << QStringList{};
    }
    void listParsing()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, requested);
        // A line that cannot be read is told as a warning, with the line; the server's closing lines
        // are not.
        const QString unreadable =
            QStringLiteral("UserListModel::userListReceived(): unreadable subscriber line: ");
        QStringList told;
        if (QTest::currentDataTag() ==
            QLatin1String("7 fields skipped, 9 read with the name joined, 8 empty taken"))
            told << unreadable + QStringLiteral("1|2|3|4|5|6|7");
        for (const QString &text : qAsConst(told))
            QTest::ignoreMessage(QtWarningMsg, qPrintable(text));
        LogCapture log;
        QSignalSpy reloaded(model, &UserListModel::userListReloaded);

        model->userListReceived(reply, QVariant());

        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(log.lines.filter(unreadable), told);
        if (QTest::currentDataTag() == QLatin1String("unusable ids skipped"))
            QCOMPARE(log.lines.filter(QStringLiteral("skipping user")).size(), 4);
        QStringList got;
        for (auto it = model->userEntries().cbegin(); it != model->userEntries().cend(); ++it)
            got << it.key() + QLatin1Char('=') + it->displayName + (it->registered ? "+" : "-");
        got.sort();
        QCOMPARE(got, entries);
        QStringList sent;
        for (int i = 0; i < model->requests.size(); i += 2) {
            QCOMPARE(model->requests[i].slot, QStringLiteral("userRoleReceived"));
            QCOMPARE(model->requests[i + 1].slot, QStringLiteral("userGroupsReceived"));
            QCOMPARE(model->requests[i + 1].context, model->requests[i].context);
            sent << model->requests[i].context.toString();
        }
        QCOMPARE(sent, requested);
        // Until the group replies arrive only the own entry is shown.
        QCOMPARE(userTreeText(*model), QStringList{"* 100@10.0.0.5"});
    }

    void groupReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("tree");
        QTest::newRow("two names, blanks trimmed")
            << "Охрана; Связь"
            << QStringList{"* 100@10.0.0.5", "Охрана: 2000@10.0.0.5", "Связь: 2000@10.0.0.5"};
        QTest::newRow("only separators")
            << ";;" << QStringList{"* 100@10.0.0.5", "Без группы: 2000@10.0.0.5"};
        QTest::newRow("no reply") << "-ERR no reply\n"
                                  << QStringList{"* 100@10.0.0.5", "Без группы: 2000@10.0.0.5"};
        QTest::newRow("empty") << "" << QStringList{"* 100@10.0.0.5", "Без группы: 2000@10.0.0.5"};
        QTest::newRow("same group twice")
            << "Охрана;Охрана" << QStringList{"* 100@10.0.0.5", "Охрана: 2000@10.0.0.5,2000@10.0.0.5"};
    }
    void groupReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, tree);
        load({line("2000", "A")}, {{uri("2000"), reply}});
        QCOMPARE(userTreeText(*model), tree);
    }

    // A view paints a group's counters from its members; it hears of a group's new members once the
    // load's last groups reply is in, once per group, however many members it gained.
    void groupRowsRepaintedOncePerLoad()
    {
        model->userListReceived(listUsers({line("2001", "А"), line("2002", "Б"), line("2003", "В")}),
                                QVariant());
        QStringList repainted;
        connect(model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &first, const QModelIndex &last, const QVector<int> &roles) {
                    QCOMPARE(first, last);
                    if (model->hasChildren(first) && roles == QVector<int>{Qt::DisplayRole})
                        repainted << first.data().toString();
                });
        QList<RecordedRequest> pending = model->requests;
        model->requests.clear();
        const QHash<QString, QString> groups{
            {uri("2001"), "Охрана;Связь"}, {uri("2002"), "Связь"}, {uri("2003"), "Связь"}};
        while (pending.size() > 1) {
            const RecordedRequest r = pending.takeFirst();
            if (r.slot == QLatin1String("userGroupsReceived"))
                model->userGroupsReceived(groups.value(r.context.toString()), r.context);
        }
        QCOMPARE(repainted, QStringList());
        model->userGroupsReceived(groups.value(pending.first().context.toString()), pending.first().context);
        QCOMPARE(repainted, QStringList({"Охрана", "Связь"}));
    }

    void groupAndSubscriberOrder()
    {
        // The dispatcher's display name equals a group name: the group must not hang under the own entry.
        load({line("100", "Вега"), line("2001", "Борис"), line("2002", "Анна"), line("2003", "Борис"),
              line("2004", "Яков"), line("2005", "Юрий")},
             {{uri("100"), ""},
              {uri("2001"), "Вега"},
              {uri("2002"), "Альфа;Вега"},
              {uri("2003"), "Вега"},
              {uri("2004"), "Вега"},
              {uri("2005"), "Альфа"}});
        QCOMPARE(
            userTreeText(*model),
            (QStringList{"* 100@10.0.0.5", "Альфа: 2002@10.0.0.5,2005@10.0.0.5", "Без группы: 100@10.0.0.5",
                         "Вега: 2002@10.0.0.5,2001@10.0.0.5,2003@10.0.0.5,2004@10.0.0.5"}));
        // The own entry is the only subscriber at the top level.
        const QModelIndexList own =
            model->match(model->index(0, 0), UserListModel::UriRole, uri("100"), -1, Qt::MatchExactly);
        QCOMPARE(own.size(), 1);
        QCOMPARE(own.first().row(), 0);

        // A reload keeps the rows until its groups are in; only those of subscribers it no longer lists
        // go at once, with groups left empty.
        model->userListReceived(listUsers({line("2001", "Борис")}), QVariant());
        QCOMPARE(userTreeText(*model), (QStringList{"* 100@10.0.0.5", "Вега: 2001@10.0.0.5"}));
    }

    // A list that comes while the groups of the one before are still being asked for starts the load
    // again: the replies still to come for the first list are not placed in the second one's tree.
    void listDuringLoad()
    {
        model->userListReceived(listUsers({line("2001", "А"), line("2002", "Б")}), QVariant());
        model->userListReceived(listUsers({line("2001", "А"), line("2003", "В")}), QVariant());
        QTest::ignoreMessage(
            QtCriticalMsg,
            "UserListModel::userGroupsReceived(): user 2002@10.0.0.5 not found in 'users' hash");
        // Answered in the order asked: the first list's replies, then the second's.
        model->answerUserData({}, {{uri("2001"), "Охрана"}, {uri("2002"), "Охрана"}, {uri("2003"), "Связь"}});
        QCOMPARE(userTreeText(*model),
                 (QStringList{"* 100@10.0.0.5", "Охрана: 2001@10.0.0.5", "Связь: 2003@10.0.0.5"}));
    }

    // How the rows below one parent become those of a new load: keys matched in order of occurrence.
    void rowMerge_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("kept"); // per new row: the old row kept, or '-'
        QTest::addColumn<QString>("gone"); // old rows
        QTest::addColumn<bool>("reorders");
        QTest::newRow("same") << "a b c"
                              << "a b c"
                              << "0 1 2"
                              << "" << false;
        QTest::newRow("from nothing") << ""
                                      << "a b"
                                      << "- -"
                                      << "" << false;
        QTest::newRow("to nothing") << "a b"
                                    << ""
                                    << ""
                                    << "0 1" << false;
        QTest::newRow("one goes, one comes") << "a b c"
                                             << "a c d"
                                             << "0 2 -"
                                             << "1" << false;
        QTest::newRow("new rows between") << "a c"
                                          << "x a b c y"
                                          << "- 0 - 1 -"
                                          << "" << false;
        QTest::newRow("swapped") << "a b c"
                                 << "c b a"
                                 << "2 1 0"
                                 << "" << true;
        QTest::newRow("moved past one that goes") << "a b c"
                                                  << "c a"
                                                  << "2 0"
                                                  << "1" << true;
        QTest::newRow("twice, the second kept in order") << "a a b"
                                                         << "a b a"
                                                         << "0 2 1"
                                                         << "" << true;
        QTest::newRow("twice, one goes") << "a b a"
                                         << "b a"
                                         << "1 0"
                                         << "2" << true;
    }
    void rowMerge()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, kept);
        QFETCH(QString, gone);
        QFETCH(bool, reorders);
        const RowMerge merge(before.split(' ', Qt::SkipEmptyParts), after.split(' ', Qt::SkipEmptyParts));
        QStringList keptText, goneText, places;
        for (const int row : merge.keptRows())
            keptText << (row < 0 ? QStringLiteral("-") : QString::number(row));
        for (const int row : merge.goneRows())
            goneText << QString::number(row);
        QCOMPARE(keptText.join(' '), kept);
        QCOMPARE(goneText.join(' '), gone);
        QCOMPARE(merge.reorders(), reorders);
        QCOMPARE(merge.unchanged(), before == after);
        QStringList expectedPlaces = kept.split(' ', Qt::SkipEmptyParts).filter(QRegularExpression("^\\d"));
        std::sort(expectedPlaces.begin(), expectedPlaces.end());
        for (const int row : merge.places())
            places << QString::number(row);
        QCOMPARE(places, expectedPlaces);
    }

    void roleReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<bool>("warns");
        QTest::newRow("no reply") << "-ERR no reply\n" << false << false;
        QTest::newRow("default") << "Default" << false << false;
        QTest::newRow("dispatcher in capitals") << "DISPATCHER" << true << false;
        QTest::newRow("technician") << "technician" << true << false;
        QTest::newRow("empty") << "" << false << true;
        QTest::newRow("unknown") << "boss" << false << true;
        QTest::newRow("with line feed") << "dispatcher\n" << false << true;
    }
    void roleReplies()
    {
        QFETCH(QString, reply);
        QFETCH(bool, privileged);
        QFETCH(bool, warns);
        if (warns)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("userRoleReceived\\(\\): user 2000@10.0.0.5 has "
                                                    "unknown role"));
        load({line("2000", "A")}, {}, {{uri("2000"), reply}});
        QCOMPARE(model->isPrivileged(uri("2000")), privileged);
    }

    void lookupsAndLateReplies()
    {
        load({line("3000", "Чужой", true, "other.example")});
        QCOMPARE(model->displayName(QStringLiteral("3000@other.example")), QStringLiteral("Чужой"));
        QVERIFY(!model->isPrivileged(QStringLiteral("3000@other.example")));
        QCOMPARE(model->displayName(QStringLiteral("nobody@x")), QStringLiteral("nobody@x"));
        QVERIFY(!model->isPrivileged(QStringLiteral("nobody@x")));

        // Replies for a subscriber that a later reload dropped change nothing.
        QTest::ignoreMessage(QtCriticalMsg,
                             "UserListModel::userGroupsReceived(): user 9@10.0.0.5 not found in "
                             "'users' hash");
        model->userGroupsReceived(QStringLiteral("Охрана"), uri("9"));
        QTest::ignoreMessage(QtCriticalMsg, "UserListModel::userRoleReceived(): user 9@10.0.0.5 not found in "
                                            "'users' hash");
        model->userRoleReceived(QStringLiteral("dispatcher"), uri("9"));
        QCOMPARE(model->rowCount(), 1);
    }

    void rowData_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("callState");
        QTest::addColumn<QString>("icon");
        QTest::newRow("unregistered") << "2000" << false << "idle"
                                      << "RedDot";
        QTest::newRow("idle") << "2000" << true << "idle"
                              << "GreenDot";
        QTest::newRow("progressing") << "2000" << true << "progressing"
                                     << "VioletDot";
        QTest::newRow("other state") << "2000" << true << "confirmed"
                                     << "BlueDot";
        QTest::newRow("own idle") << "100" << true << "idle"
                                  << "GreenDotForUser";
        QTest::newRow("own unregistered") << "100" << false << "idle"
                                          << "RedDotForUser";
    }
    void rowData()
    {
        QFETCH(QString, id);
        QFETCH(bool, registered);
        QFETCH(QString, callState);
        QFETCH(QString, icon);
        load({line(id, "Имя", registered)}, {{uri(id), "Группа"}});
        model->presenceEvent(makeEvent(
            {{"Event-Name", "PRESENCE_IN"}, {"from", uri(id)}, {"presence-call-info-state", callState}}));
        const QModelIndex group = model->index(1, 0);
        const QModelIndex row = model->index(0, 0, group);
        QCOMPARE(group.data().toString(), QStringLiteral("Группа"));
        for (int role : {int(Qt::DecorationRole), int(Qt::ToolTipRole), int(UserListModel::UriRole),
                         int(UserListModel::RegisteredRole)})
            QVERIFY(!group.data(role).isValid());
        QCOMPARE(row.data().toString(), QStringLiteral("Имя"));
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), QStringLiteral("Имя\n") + uri(id));
        QCOMPARE(row.data(UserListModel::UriRole).toString(), uri(id));
        QCOMPARE(row.data(UserListModel::RegisteredRole).toBool(), registered);
        QVERIFY(!row.data(Qt::EditRole + 100).isValid());
        const QImage shown = row.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
        const QImage expected = QIcon(QStringLiteral(":/Data/%1.png").arg(icon)).pixmap(16).toImage();
        QVERIFY(!expected.isNull());
        QCOMPARE(shown, expected);
        QCOMPARE(model->flags(row), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        QCOMPARE(model->flags(group), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    }

    // The server does not list the dispatcher: the own entry shows its address, not registered, and
    // painting it is no error.
    void ownEntryNotListed()
    {
        load({line("2000", "A")});
        const QModelIndex own = model->index(0, 0);
        QCOMPARE(own.data(UserListModel::UriRole).toString(), uri("100"));
        LogCapture log;
        QCOMPARE(own.data().toString(), uri("100"));
        QCOMPARE(own.data(Qt::ToolTipRole).toString(), uri("100") + "\n" + uri("100"));
        QCOMPARE(own.data(UserListModel::RegisteredRole), QVariant(false));
        QCOMPARE(own.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
                 QIcon(QStringLiteral(":/Data/RedDotForUser.png")).pixmap(16).toImage());
        QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('\n')));
    }

    // A refusal instead of the list (here the server without its directory command) keeps the tree
    // and the warnings, and the conference list is still asked for.
    void refusedListKeepsListAndWarnings()
    {
        load({line("2001", "А", false), line("2002", "Б", true)});
        model->setMandatoryUserList({"2001"});
        const QStringList tree = userTreeText(*model);
        QSignalSpy cleared(model, &UserListModel::clearWarning);
        QSignalSpy reloaded(model, &UserListModel::userListReloaded);
        LogCapture log;

        model->userListReceived(QStringLiteral("-ERR list_users Command not found!\n"), QVariant());

        QCOMPARE(userTreeText(*model), tree);
        QCOMPARE(model->userEntries().size(), 2);
        QCOMPARE(cleared.count(), 0);
        QCOMPARE(reloaded.count(), 1);
        QVERIFY(
            log.lines.contains("UserListModel::userListReceived(): no subscriber list from the server, list "
                               "kept: -ERR list_users Command not found!"));
        QCOMPARE(log.lines.filter("not found in 'users' hash"), QStringList());
    }

    void dragData()
    {
        load({line("2001", "А", true), line("2002", "Б", false), line("2003", "В", true)},
             {{uri("2001"), "Г"}, {uri("2002"), "Г"}, {uri("2003"), "Г"}});
        const QModelIndex group = model->index(1, 0);
        QCOMPARE(model->mimeTypes(), QStringList{"application/x-useruri"});
        std::unique_ptr<QMimeData> mime(model->mimeData({group}));
        QCOMPARE(dragged(mime.get()), (QStringList{uri("2001"), uri("2003")}));
        mime.reset(model->mimeData({group, model->index(0, 0, group)}));
        QCOMPARE(dragged(mime.get()), (QStringList{uri("2001"), uri("2003"), uri("2001")}));
        mime.reset(model->mimeData({model->index(1, 0, group)}));
        QVERIFY(mime->hasFormat(QStringLiteral("application/x-useruri")));
        QVERIFY(mime->data(QStringLiteral("application/x-useruri")).isEmpty());
    }

    void removingLastSubscriberRemovesGroup()
    {
        load({line("2001", "А"), line("2002", "Б")}, {{uri("2001"), "Г"}, {uri("2002"), "Г"}});
        const QModelIndex group = model->index(1, 0);
        QVERIFY(model->removeRows(0, 1, group));
        QCOMPARE(model->rowCount(group), 1);
        QVERIFY(model->removeRows(0, 1, group));
        QCOMPARE(userTreeText(*model), QStringList{"* 100@10.0.0.5"});
    }

    void registrationEvents_data()
    {
        QTest::addColumn<EventSocketClient::Event>("ev");
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QStringList>("expectedSignals");
        const QString unwarned =
            QStringLiteral("clear:Пользователь \"Б\" <2002@10.0.0.5> не зарегистрирован в сети");
        QTest::newRow("register") << makeEvent({{"Event-Subclass", "sofia::register"},
                                                {"from-user", "2002"},
                                                {"from-host", kHost}})
                                  << uri("2002") << true << QStringList{unwarned};
        QTest::newRow("register again changes nothing")
            << makeEvent({{"Event-Subclass", "sofia::register"}, {"from-user", "2001"}, {"from-host", kHost}})
            << uri("2001") << true << QStringList{};
        QTest::newRow("expire reads user and host")
            << makeEvent({{"Event-Subclass", "sofia::expire"},
                          {"user", "2001"},
                          {"host", kHost},
                          {"from-user", "2002"},
                          {"from-host", kHost}})
            << uri("2001") << false
            << QStringList{"set:Пользователь \"А\" <2001@10.0.0.5> не зарегистрирован в сети"};
        QTest::newRow("unregister")
            << makeEvent(
                   {{"Event-Subclass", "sofia::unregister"}, {"from-user", "2001"}, {"from-host", kHost}})
            << uri("2001") << false
            << QStringList{"set:Пользователь \"А\" <2001@10.0.0.5> не зарегистрирован в сети"};
        QTest::newRow("own registration returns")
            << makeEvent({{"Event-Subclass", "sofia::register"}, {"from-user", "100"}, {"from-host", kHost}})
            << uri("100") << true << QStringList{"dispatcherRegistered"};
    }
    void registrationEvents()
    {
        QFETCH(EventSocketClient::Event, ev);
        QFETCH(QString, who);
        QFETCH(bool, registered);
        QFETCH(QStringList, expectedSignals);
        load({line("100", "Я", false), line("2001", "А", true), line("2002", "Б", false)},
             {{uri("100"), "Г"}, {uri("2001"), "Г"}, {uri("2002"), "Г"}});
        model->setMandatoryUserList({"2001", "2002@10.0.0.5"});
        QStringList got;
        connect(model, &UserListModel::setWarning, this, [&](const QString &m) { got << "set:" + m; });
        connect(model, &UserListModel::clearWarning, this, [&](const QString &m) { got << "clear:" + m; });
        connect(model, &UserListModel::dispatcherRegistered, this, [&] { got << "dispatcherRegistered"; });
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

        model->registeredEvent(ev);

        QCOMPARE(got, expectedSignals);
        QCOMPARE(model->userEntries().value(who).registered, registered);
        // Every row of the subscriber repaints its icon and its group its counter.
        if (!expectedSignals.isEmpty()) {
            QCOMPARE(changed.count(), who == uri("100") ? 3 : 2);
            QCOMPARE(changed.last().at(2).value<QVector<int>>(), QVector<int>{Qt::DisplayRole});
        }
    }

    void watchedList()
    {
        QStringList got;
        connect(model, &UserListModel::setWarning, this, [&](const QString &m) { got << "set:" + m; });
        connect(model, &UserListModel::clearWarning, this, [&](const QString &m) { got << "clear:" + m; });
        // Before the first list: unknown, nothing raised; the list's arrival raises them.
        QTest::ignoreMessage(QtCriticalMsg,
                             "UserListModel::setMandatoryUserList(): unknown user 2002@10.0.0.5 given");
        model->setMandatoryUserList({"2002"});
        QVERIFY(got.isEmpty());
        load({line("2001", "А", false), line("2002", "Б", false), line("2003", "В", true)});
        QCOMPARE(got, QStringList{"set:Пользователь \"Б\" <2002@10.0.0.5> не зарегистрирован в сети"});
        got.clear();

        model->setMandatoryUserList({"2002", "2001", "2003"});
        QCOMPARE(got, QStringList{"set:Пользователь \"А\" <2001@10.0.0.5> не зарегистрирован в сети"});
        got.clear();
        model->setMandatoryUserList({"2002", "2001", "2003"});
        QVERIFY(got.isEmpty());
        model->setMandatoryUserList({"2001@other.host"});
        got.sort();
        QCOMPARE(got, (QStringList{"clear:Пользователь \"А\" <2001@10.0.0.5> не зарегистрирован в сети",
                                   "clear:Пользователь \"Б\" <2002@10.0.0.5> не зарегистрирован в сети"}));
    }

    // No answer (the link dropped) is not an empty directory: the tree and the warnings stay.
    void noAnswerKeepsListAndWarnings()
    {
        load({line("2001", "А", false), line("2002", "Б", true)});
        model->setMandatoryUserList({"2001"});
        const QStringList tree = userTreeText(*model);
        const int requests = model->requests.size();
        QSignalSpy cleared(model, &UserListModel::clearWarning);
        QSignalSpy reloaded(model, &UserListModel::userListReloaded);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QTest::ignoreMessage(QtWarningMsg,
                             "UserListModel::userListReceived(): no answer from the server, list kept");

        model->userListReceived(QString(), QVariant());

        QCOMPARE(userTreeText(*model), tree);
        QCOMPARE(model->userEntries().size(), 2);
        QCOMPARE(cleared.count(), 0);
        QCOMPARE(reloaded.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(model->requests.size(), requests);
    }

    void vanishedWatchedSubscriber()
    {
        load({line("2001", "А", false)});
        model->setMandatoryUserList({"2001"});
        QSignalSpy cleared(model, &UserListModel::clearWarning);
        model->userListReceived(listUsers({line("2002", "Б", false)}), QVariant());
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(cleared.first().first().toString(),
                 QStringLiteral("Пользователь \"А\" <2001@10.0.0.5> не зарегистрирован в сети"));
    }

    // A list without subscribers while the tree holds some (the server's SIP stack restarting lists
    // nobody for a moment) is taken only when the list asked for again a while later says the same:
    // until then the tree and the warnings stay, and the model says it awaits the confirmation. A list
    // with subscribers meanwhile ends the wait.
    void listWithoutSubscribers_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("the second list is empty as well") << true;
        QTest::newRow("the subscribers are back meanwhile") << false;
    }
    void listWithoutSubscribers()
    {
        QFETCH(bool, confirmed);
        const QString warning =
            QStringLiteral("Пользователь \"А\" <2001@10.0.0.5> не зарегистрирован в сети");
        load({line("2001", "А", false), line("2002", "Б", true)});
        model->setMandatoryUserList({"2001"});
        const QStringList tree = userTreeText(*model);
        model->requests.clear();
        auto *confirmation = model->findChild<QTimer *>(QStringLiteral("emptyListConfirmation"));
        QVERIFY(confirmation);
        QStringList warnings;
        connect(model, &UserListModel::setWarning, this, [&](const QString &m) { warnings << "set:" + m; });
        connect(model, &UserListModel::clearWarning, this,
                [&](const QString &m) { warnings << "clear:" + m; });
        QSignalSpy reloaded(model, &UserListModel::userListReloaded);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("lists no subscribers"));

        model->userListReceived(listUsers({}), QVariant());

        QCOMPARE(userTreeText(*model), tree);
        QCOMPARE(model->userEntries().size(), 2);
        QCOMPARE(warnings, QStringList());
        QCOMPARE(reloaded.count(), 1); // the conference list is asked for all the same
        QVERIFY(model->requests.isEmpty());
        QVERIFY(confirmation->isActive());
        QCOMPARE(confirmation->interval(), 5000);
        QVERIFY(model->awaitingConfirmation());

        if (!confirmed) {
            model->userListReceived(listUsers({line("2001", "А", false), line("2002", "Б", true)}),
                                    QVariant());
            QVERIFY(!confirmation->isActive());
            QVERIFY(!model->awaitingConfirmation());
            model->answerUserData({}, {});
            QCOMPARE(userTreeText(*model), tree);
            QCOMPARE(warnings, QStringList{"set:" + warning});
            return;
        }
        // The time passes at once.
        confirmation->start(0);
        QTRY_COMPARE(model->requests.size(), 1);
        QCOMPARE(model->requests.first().text, UserListModel::listUsersRequest());
        QCOMPARE(model->requests.first().slot, QStringLiteral("userListReceived"));
        QVERIFY(model->awaitingConfirmation());
        model->userListReceived(listUsers({}), model->requests.first().context);
        QVERIFY(!model->awaitingConfirmation());
        QCOMPARE(userTreeText(*model), QStringList{"* 100@10.0.0.5"});
        QVERIFY(model->userEntries().isEmpty());
        QCOMPARE(warnings, QStringList{"clear:" + warning});
    }

    // A warning is withdrawn by its text: when a reload renames a watched subscriber that was
    // unregistered, the text raised under the old name must go, or it stays in the panel for good.
    void reloadRenamesWatchedSubscriber_data()
    {
        QTest::addColumn<bool>("watched");
        QTest::addColumn<bool>("wasRegistered");
        QTest::addColumn<QStringList>("reload"); // list_users rows of the reload: name, +/- registered
        QTest::addColumn<QStringList>("expected");
        const QString oldText =
            QStringLiteral("Пользователь \"Пост 1\" <2001@10.0.0.5> не зарегистрирован в сети");
        const QString newText =
            QStringLiteral("Пользователь \"Пост 2\" <2001@10.0.0.5> не зарегистрирован в сети");
        QTest::newRow("renamed, still unregistered")
            << true << false << QStringList{"Пост 2-"} << QStringList{"clear:" + oldText, "set:" + newText};
        QTest::newRow("renamed and registered now")
            << true << false << QStringList{"Пост 2+"} << QStringList{"clear:" + oldText, "clear:" + newText};
        QTest::newRow("same name") << true << false << QStringList{"Пост 1-"}
                                   << QStringList{"set:" + oldText};
        QTest::newRow("was registered: nothing raised before")
            << true << true << QStringList{"Пост 2-"} << QStringList{"set:" + newText};
        QTest::newRow("not watched") << false << false << QStringList{"Пост 2-"} << QStringList{};
        // The server lists a subscriber once per directory group; a second line may rename it again.
        QTest::newRow("listed twice under two names")
            << true << false << QStringList{"Пост 1-", "Пост 2-"}
            << QStringList{"set:" + oldText, "clear:" + oldText, "set:" + newText};
    }
    void reloadRenamesWatchedSubscriber()
    {
        QFETCH(bool, watched);
        QFETCH(bool, wasRegistered);
        QFETCH(QStringList, reload);
        QFETCH(QStringList, expected);
        load({line("2001", "Пост 1", wasRegistered)});
        if (watched)
            model->setMandatoryUserList({"2001"});
        QStringList got;
        connect(model, &UserListModel::setWarning, this, [&](const QString &m) { got << "set:" + m; });
        connect(model, &UserListModel::clearWarning, this, [&](const QString &m) { got << "clear:" + m; });
        QStringList rows;
        for (const QString &row : qAsConst(reload))
            rows << line("2001", row.chopped(1), row.endsWith('+'));

        model->userListReceived(listUsers(rows), QVariant());

        QCOMPARE(got, expected);
    }

    // A display name is the directory's free text: what looks like a placeholder in it stays as written.
    void warningShowsNameAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("%1") << "Пост %1";
        QTest::newRow("%2") << "Узел %2";
        QTest::newRow("percent") << "100%";
    }
    void warningShowsNameAsWritten()
    {
        QFETCH(QString, name);
        load({line("2001", name, false)});
        QSignalSpy raised(model, &UserListModel::setWarning);
        model->setMandatoryUserList({"2001"});
        QCOMPARE(raised.count(), 1);
        QCOMPARE(raised.first().first().toString(),
                 "Пользователь \"" + name + "\" <2001@10.0.0.5> не зарегистрирован в сети");
    }

    void presenceEvents()
    {
        load({line("100", "Я", true), line("2002", "Б", false)}, {{uri("100"), "Г"}, {uri("2002"), "Г"}});
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        auto presence = [](const QString &from, const QString &state) {
            return makeEvent(
                {{"Event-Name", "PRESENCE_IN"}, {"from", from}, {"presence-call-info-state", state}});
        };
        model->presenceEvent(presence(uri("100"), QString()));
        model->presenceEvent(presence(uri("100"), QStringLiteral("idle")));
        QCOMPARE(changed.count(), 0);
        model->presenceEvent(presence(uri("100"), QStringLiteral("progressing")));
        // The own entry and the row in its group; no group row.
        QCOMPARE(changed.count(), 2);
        for (const auto &args : changed)
            QVERIFY(args.at(0).toModelIndex().data(UserListModel::UriRole).toString() == uri("100"));
        changed.clear();
        // An unregistered subscriber's state is kept silently.
        model->presenceEvent(presence(uri("2002"), QStringLiteral("progressing")));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model->userEntries().value(uri("2002")).callState, QStringLiteral("progressing"));
    }
    // Registration and presence events repaint exactly the rows a search of the whole tree by address
    // finds, in its order, with each group row after its member's row: in a tree with subscribers in
    // several groups, twice in one group, the own entry, and after rows were removed and reloaded.
    void eventsRepaintTheRowsTheTreeSearchFinds()
    {
        QRandomGenerator rng(2027);
        const QStringList groupNames{"Альфа", "Связь", "Охрана", "Вега", "Цех 1", "Цех 2"};
        QStringList lines{line("100", "Я", true)};
        QHash<QString, QString> groupsOf{{uri("100"), "Связь;Альфа"}};
        for (int i = 0; i < 600; ++i) {
            const QString id = QString::number(3000 + i);
            lines << line(id, QStringLiteral("Имя %1").arg(rng.bounded(50)), rng.bounded(2) == 0);
            QString groups = groupNames[rng.bounded(groupNames.size())];
            if (i % 5 == 0)
                groups += ';' + groupNames[rng.bounded(groupNames.size())];
            if (i % 11 == 0)
                groups += ';' + groups.section(';', 0, 0); // twice in one group
            groupsOf.insert(uri(id), groups);
        }
        // Without the model tester of the others: it reads the whole tree at every change.
        RecordingUserListModel tree(QStringLiteral("root"));
        tree.userListReceived(listUsers(lines), QVariant());
        tree.answerUserData({}, groupsOf);
        QList<std::pair<QModelIndex, QVector<int>>> repainted;
        connect(&tree, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &first, const QModelIndex &last, const QVector<int> &roles) {
                    // A reload repaints the rows that show otherwise by spans; an event, row by row.
                    repainted.append({first == last ? first : QModelIndex(), roles});
                });
        const auto check = [&](const QString &address) {
            const QModelIndexList rows = tree.match(tree.index(0, 0), UserListModel::UriRole, address, -1,
                                                    Qt::MatchExactly | Qt::MatchRecursive);
            QList<std::pair<QModelIndex, QVector<int>>> registration, presence;
            for (const QModelIndex &row : rows) {
                registration.append({row, {Qt::DecorationRole}});
                presence.append({row, {Qt::DecorationRole}});
                if (row.parent().isValid())
                    registration.append({row.parent(), {Qt::DisplayRole}});
            }
            const bool wasRegistered = tree.userEntries().value(address).registered;
            repainted.clear();
            const QString id = address.section('@', 0, 0);
            tree.registeredEvent(
                makeEvent({{"Event-Subclass", "sofia::register"}, {"from-user", id}, {"from-host", kHost}}));
            if (wasRegistered)
                QCOMPARE(repainted.size(), 0);
            else
                QCOMPARE(repainted, registration);
            repainted.clear();
            tree.presenceEvent(makeEvent({{"Event-Name", "PRESENCE_IN"},
                                          {"from", address},
                                          {"presence-call-info-state", "progressing"}}));
            QCOMPARE(repainted, presence);
        };
        for (int i = 0; i < 600; i += 7)
            check(uri(QString::number(3000 + i)));
        check(uri("100"));

        // A group loses some of its subscribers (the model removes rows as the view asks it to), then
        // the whole tree goes with a reload: no row that went is repainted.
        const QModelIndex group = tree.index(1, 0);
        const QString gone = tree.index(0, 0, group).data(UserListModel::UriRole).toString();
        tree.removeRows(0, 2, group);
        check(gone);
        tree.userListReceived(listUsers(lines.mid(0, 300)), QVariant());
        tree.answerUserData({}, groupsOf);
        check(uri("3007"));
        check(uri("100"));
        repainted.clear();
        tree.registeredEvent(makeEvent(
            {{"Event-Subclass", "sofia::unregister"}, {"from-user", "3500"}, {"from-host", kHost}}));
        QCOMPARE(repainted.size(), 0);
    }

    // A directory of 10,000 with many equal display names, arriving in random order and sorted by name
    // (the order the server's own listing tends to have): the tree is that of the plain placement
    // rules. Reloaded with a fifth of the subscribers gone, renamed or moved to other groups and the
    // rest arriving in another order, the tree is the one the same rules give for the new load alone,
    // and every row that stays is the same row: what a view holds of it, its persistent index, follows
    // it. (Without the model tester: it reads the whole tree at every change.)
    void largeReloadPlacesRowsAsBefore_data()
    {
        QTest::addColumn<bool>("sortedArrival");
        QTest::newRow("shuffled arrival") << false;
        QTest::newRow("sorted arrival") << true;
    }
    void largeReloadPlacesRowsAsBefore()
    {
        QFETCH(bool, sortedArrival);
        QRandomGenerator rng(4242);
        const QStringList surnames{"Иванов",  "иванов", "Ivanov", "Ёлкин", "Яковлев", "Абрамов",
                                   "B#-Test", "Пост",   "пост ",  "Ωмега", "Сидоров", "Zulu"};
        const QStringList groupNames{"Альфа", "Связь",  "Охрана",     "Яхта",    "Без группы",
                                     "Вега",  "Ёж",     "Диспетчеры", "Техники", "ZZ",
                                     "Цех 1", "Цех 10", "Цех 2",      "Склад",   "связь"};
        struct Row
        {
            QString id, name, groups;
        };
        const auto randomName = [&](int i) {
            const int k = int(rng.bounded(1200));
            // Every ninth name left empty shows as the address; the rest collide often.
            return i % 9 == 0 ? QString()
                              : surnames[k % surnames.size()] + QString::number(k / surnames.size());
        };
        const auto randomGroups = [&] {
            switch (rng.bounded(8)) {
            case 0:
                return QString(); // no groups: "Без группы"
            case 1:
                return QStringLiteral("-ERR no reply\n");
            case 2: {
                const QString g = groupNames[rng.bounded(groupNames.size())];
                return g + QLatin1Char(';') + g; // twice in one group
            }
            default:
                return groupNames[rng.bounded(groupNames.size())] + QStringLiteral(" ; ") +
                       groupNames[rng.bounded(groupNames.size())];
            }
        };
        QVector<Row> rows;
        for (int i = 0; i < 10000; ++i)
            rows.append({QString::number(20000 + i), randomName(i), randomGroups()});
        const auto arrive = [&](QVector<Row> &order, unsigned seed) {
            if (sortedArrival)
                std::stable_sort(order.begin(), order.end(),
                                 [](const Row &a, const Row &b) { return a.name < b.name; });
            else
                std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        };
        // Loads the rows in their order; the reference tree of that load alone.
        RecordingUserListModel big(QStringLiteral("root"));
        const auto load = [&](const QVector<Row> &order) {
            QStringList lines;
            QHash<QString, QString> groupsOf;
            ReferenceTree reference;
            for (const Row &r : order) {
                lines << line(r.id, r.name);
                groupsOf.insert(uri(r.id), r.groups);
                reference.place(uri(r.id), r.name.isEmpty() ? uri(r.id) : r.name, r.groups);
            }
            big.userListReceived(listUsers(lines), QVariant());
            big.answerUserData({}, groupsOf);
            return reference.text(uri("100"));
        };
        arrive(rows, 7);
        QCOMPARE(userTreeText(big), load(rows));

        // Rows of subscribers that stay where they were, by their position in the tree.
        QList<std::pair<QPersistentModelIndex, QString>> held;
        for (int g = 1; g < big.rowCount(); ++g) {
            const QModelIndex group = big.index(g, 0);
            for (int m = 0; m < big.rowCount(group); m += 17)
                held.append({big.index(m, 0, group),
                             group.data().toString() + QLatin1Char('/') +
                                 big.index(m, 0, group).data(UserListModel::UriRole).toString()});
        }
        QVector<Row> next;
        for (const Row &r : qAsConst(rows)) {
            switch (rng.bounded(20)) {
            case 0:
                break; // gone
            case 1:
                next.append({r.id, randomName(1), r.groups});
                break;
            case 2:
            case 3:
                next.append({r.id, r.name, randomGroups()});
                break;
            default:
                next.append(r);
            }
        }
        for (int i = 0; i < 500; ++i)
            next.append({QString::number(40000 + i), randomName(i), randomGroups()});
        arrive(next, 11);
        QSignalSpy reset(&big, &QAbstractItemModel::modelReset);
        const QStringList expected = load(next);
        QCOMPARE(userTreeText(big), expected);
        QCOMPARE(reset.count(), 0);
        int followed = 0;
        for (const auto &h : qAsConst(held)) {
            const QString group = h.second.section(QLatin1Char('/'), 0, 0);
            const QString address = h.second.section(QLatin1Char('/'), 1);
            bool there = false;
            for (const QString &text : expected)
                there = there || (text.startsWith(group + QStringLiteral(": ")) &&
                                  text.mid(group.size() + 2).split(QLatin1Char(',')).contains(address));
            if (!there)
                continue;
            QVERIFY2(h.first.isValid(), qPrintable(h.second));
            QCOMPARE(h.first.parent().data().toString() + QLatin1Char('/') +
                         h.first.data(UserListModel::UriRole).toString(),
                     h.second);
            ++followed;
        }
        QVERIFY(followed > held.size() / 2);
    }
};

QTEST_MAIN(tst_userlistmodel)
#include "tst_userlistmodel.moc"
