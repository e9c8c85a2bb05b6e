// SPDX-License-Identifier: GPL-3.0-or-later
// The console when its server stops answering in the middle of a reply while the connection stays
// open: the link is dropped once it has been marked dead for the stall bound, the main log says so,
// the console signs in again and reloads both lists, and the mute clicks that waited behind the stuck
// reply are told to the dispatcher in a box instead of vanishing.
#include "ConferencePage.h"
#include "ConferenceParticipantsItemDelegate.h"
#include "ConferenceParticipantsView.h"
#include "LogLines.h"

#include <QFileInfo>
#include <QtTest>

#include <memory>

class tst_linkrecovery : public QObject
{
    Q_OBJECT

    using Members = ConferenceParticipantsModel;
    std::unique_ptr<ConferencePage> f;

    void clickStateIcon(const QModelIndex &row)
    {
        auto *view = f->find<ConferenceParticipantsView>(QStringLiteral("memberView"));
        view->scrollTo(row);
        const auto parts = ConferenceParticipantsItemDelegate::geometry(view->visualRect(row), false);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, parts.stateIcon.center());
    }

private slots:
    void init()
    {
        f.reset(new ConferencePage);
        QVERIFY(f->open({"100|Диспетчер|Смена|1|dispatcher", "2002|Анна|Альфа|1|"}));
    }
    void cleanup() { f.reset(); }

    void muteDuringAStall()
    {
        const QString c = QStringLiteral("5001");
        const QString member = ConferencePage::uri(QStringLiteral("2002"));
        f->select(c);
        const QString id = f->network.join(c, QStringLiteral("2002"));
        QTRY_COMPARE(f->state(c, member), int(Members::InConference));
        f->console.link->setIntervalsForTesting(300, 300, 500, 600);
        QVERIFY(f->settle());
        const qint64 mainLogBefore = QFileInfo(QStringLiteral("logs/main.log")).size();
        const int from = f->wireSize();

        // The reply to the mute stops half way; a second click waits behind it.
        f->server.setReplyFault(QStringLiteral("conference"), FreeSwitchStandIn::ReplyFault::StopMidReply);
        clickStateIcon(f->member(c, member));
        QTRY_COMPARE(f->commands(from), QStringList{"conference 5001 mute " + id});
        clickStateIcon(f->member(c, member));

        const QString mute = QStringLiteral("api conference 5001 mute ") + id;
        QTRY_COMPARE_WITH_TIMEOUT(f->boxes.size(), 1, 30000);
        QCOMPARE(f->boxes.first().title, QStringLiteral("Нет связи с сервером FreeSwitch"));
        QCOMPARE(f->boxes.first().text,
                 QStringLiteral("Связь с сервером FreeSwitch прервалась, команды не выполнены:\n") + mute +
                     QLatin1Char('\n') + mute + QStringLiteral(" (отправлена, ответа нет)"));
        const QStringList logged = logLines(QStringLiteral("logs/main.log"), mainLogBefore);
        const QStringList expected{
            QStringLiteral("[WARNING] Нет ответа от сервера FreeSwitch: соединение разорвано, подключение заново"),
            QStringLiteral("[WARNING] Команда не отправлена: нет связи с сервером FreeSwitch: ") + mute,
            QStringLiteral("[WARNING] Команда отправлена серверу FreeSwitch, но ответа нет: ") + mute};
        QCOMPARE(logged.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(logged.at(i).endsWith(expected.at(i)), qPrintable(logged.at(i)));

        // The ordinary way back: signed in again, both lists reloaded. The server did carry out the
        // mute whose reply stopped, and the reload shows it; no mute was sent again.
        QTRY_VERIFY_WITH_TIMEOUT(f->commands(from).contains(QStringLiteral("conference xml_list")), 30000);
        QVERIFY(f->commands(from).contains(QStringLiteral("list_users")));
        QVERIFY(f->settle());
        QCOMPARE(f->commands(from).count("conference 5001 mute " + id), 1);
        QCOMPARE(f->state(c, member), int(Members::InConference));
        QVERIFY(!f->member(c, member).data(Members::CanSpeakRole).toBool());
        QCOMPARE(f->boxes.size(), 1);
    }
};

QTEST_MAIN(tst_linkrecovery)
#include "tst_linkrecovery.moc"
