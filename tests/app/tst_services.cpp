// SPDX-License-Identifier: GPL-3.0-or-later
// The test environment itself: the servers the other tests rely on answer on 127.0.0.1.
#include "TestEnv.h"

#include <QTcpSocket>
#include <QtTest>

class tst_services : public QObject
{
    Q_OBJECT
private slots:
    void serverPortsAnswer_data()
    {
        QTest::addColumn<quint16>("port");
        QTest::newRow("mariadb") << quint16(3306);
        QTest::newRow("ssh") << quint16(22);
    }
    void serverPortsAnswer()
    {
        REQUIRE_TEST_SERVICE("TEST_DB_HOST");
        QFETCH(quint16, port);
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY2(socket.waitForConnected(20000), qPrintable(socket.errorString()));
    }
};

QTEST_GUILESS_MAIN(tst_services)
#include "tst_services.moc"
