// SPDX-License-Identifier: GPL-3.0-or-later
// The recorded history of the try-out's sample network (scripts/try-console.sh) as the records page
// meets it: its sound files made by scripts/sample-recordings.py, the record tables filled on the
// real MariaDB, the console's record list finding every record of the two days before in pages (the
// primary conference under its display name), each conference's members read from its call-detail
// record, and each recording played by the stand-in's conference player for as long as its record
// lasts.
#include "EslTestKit.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "MessageBoxes.h"
#include "RecordListModel.h"
#include "RecordParticipantListModel.h"
#include "RecordsDatabase.h"
#include "SampleNetwork.h"
#include "SampleRecords.h"
#include "SignedInConsole.h"
#include "TestEnv.h"
#include "XMLConfig.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_samplerecords : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    QDateTime now;
    SampleRecords sample;
    RecordsDatabase db;
    QList<MessageBoxes::Box> boxes;

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        MessageBoxes::setTestHandler([this](const MessageBoxes::Box &box) {
            boxes << box;
            return box.defaultButton;
        });
        QProcess maker;
        maker.start(QStringLiteral("python3"),
                    {TestEnv::value("TESTS_SOURCE_DIR") + QStringLiteral("/../scripts/sample-recordings.py"),
                     folder.path()});
        QVERIFY(maker.waitForStarted());
        maker.write(SampleRecords::soundFiles().join(QLatin1Char('\n')).toUtf8() + '\n');
        maker.closeWriteChannel();
        QVERIFY(maker.waitForFinished(120000));
        QVERIFY2(maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0,
                 maker.readAllStandardError().constData());

        FreeSwitchStandIn server;
        SampleNetwork network(&server, QStringLiteral("127.0.0.1"));
        now = QDateTime::currentDateTime();
        QString error;
        QVERIFY2(sample.load(folder.path(), now, network.network().subscribers(), &error), qPrintable(error));
        QVERIFY2(sample.store(db, &error), qPrintable(error));

        setConsoleDefaults(QStringLiteral("127.0.0.1"), SampleNetwork::dispatcherId());
        RecordsDatabase::useDispatcherAccount();
    }
    void cleanupTestCase() { MessageBoxes::setTestHandler({}); }

    // Searching the two days before the try-out finds every record, twenty a page, oldest first; the
    // primary conference's records show its display name, and every record ended before the start.
    void foundInTheLastTwoDays()
    {
        RecordListModel model;
        QSignalSpy done(&model, &RecordListModel::recordFilterDone);
        model.ApplyRecordFilter(0, now.addDays(-2), now);
        QVERIFY(done.wait(10000));
        QCOMPARE(model.rowCount(), 21);
        QVERIFY(model.index(20, 0).data(RecordListModel::MoreRole).toBool());
        model.loadNextPage();
        QVERIFY(done.wait(10000));
        QCOMPARE(model.rowCount(), sample.records().size());

        QStringList titles;
        QDateTime previous;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, 0);
            titles << index.data().toString();
            const QDateTime start = index.data(RecordListModel::StartTimeRole).toDateTime();
            QVERIFY(start >= previous);
            QVERIFY(start >= now.addDays(-2));
            QVERIFY(index.data(RecordListModel::EndTimeRole).toDateTime() < now);
            previous = start;
        }
        QVERIFY2(titles.contains(QStringLiteral("Основная")), qPrintable(titles.join(QLatin1Char(','))));
        QVERIFY2(titles.contains(QStringLiteral("конференция-1")), qPrintable(titles.join(QLatin1Char(','))));
        QVERIFY2(titles.contains(QStringLiteral("201 - 100")), qPrintable(titles.join(QLatin1Char(','))));
        QVERIFY(boxes.isEmpty());
    }

    // Every record names its recording, which the server plays for exactly the record's length; a
    // conference's call-detail record lists its members.
    void everyRecordPlaysForItsLength()
    {
        FreeSwitchStandIn server;
        SampleNetwork network(&server, QStringLiteral("127.0.0.1"));
        network.setTalkInterval(0);
        sample.addSoundsTo(network.network());
        QVERIFY(server.listen());
        SignedInConsole console(SampleNetwork::dispatcherId());
        console.signIn(server);
        QTRY_VERIFY_WITH_TIMEOUT(console.link->isAuthenticated(), 10000);

        RecordListModel model;
        QSignalSpy sources(&model, &RecordListModel::recordingTime);
        for (const SampleRecords::Record &record : sample.records()) {
            const QString what = record.name + QLatin1Char(' ') + QString::number(record.id);
            model.selectRecord(record.conference, record.id);
            QVERIFY2(sources.wait(10000), qPrintable(what));
            const QList<QVariant> source = sources.takeFirst();
            QCOMPARE(source.at(0).toDateTime().toSecsSinceEpoch(), record.start);
            QCOMPARE(source.at(1).toDateTime().toSecsSinceEpoch(), record.end);
            const QString file = source.at(2).toString();
            QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
            if (record.conference) {
                QTRY_COMPARE(model.participantsModel()->rowCount(), record.members.size());
                QVERIFY(record.members.size() >= 3);
            }

            // Played into the primary conference, then moved past its end: the player stops at the
            // end of the file, which is where the record ends (in samples at 8000 per second).
            ReplyRecorder replies;
            for (const QString &command :
                 {QStringLiteral("play ") + file, QStringLiteral("file_seek 100000000")})
                console.link->sendRequest(QStringLiteral("api conference 0 ") + command +
                                              QStringLiteral("\n\n"),
                                          &replies, "reply", QVariant());
            QVERIFY(waitUntil([&] { return replies.replies.size() == 2; }));
            QCOMPARE(
                replies.texts(),
                (QStringList{
                    QStringLiteral("+OK (play) Playing file ") + file + QLatin1Char('\n'),
                    QStringLiteral("+OK seek to position %1\n").arg((record.end - record.start) * 8000)}));
            QVERIFY(waitUntil([&] { return network.network().playingFile(QStringLiteral("0")).isEmpty(); }));
        }
        QVERIFY(boxes.isEmpty());
    }
};

QTEST_MAIN(tst_samplerecords)
#include "tst_samplerecords.moc"
