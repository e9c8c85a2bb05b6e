// SPDX-License-Identifier: GPL-3.0-or-later
// The watch of the machine's addresses, with addresses and links changed in the test environment's own
// network namespace (198.51.100.0/24 on the loopback interface, a documentation range nothing else
// there uses, and a pair of virtual Ethernet links).
#include "AddressCommands.h"
#include "AddressWatch.h"
#include "TestEnv.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The reports so far, each the text of one.
QStringList reports(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &arguments : spy)
        texts << arguments.at(0).toString();
    return texts;
}

} // namespace

class tst_addresswatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_TEST_SERVICE("TEST_RUN_DIR"); }

    void cleanup()
    {
        QVERIFY(ip({deleteAddress(testAddress(20)), deleteAddress(testAddress(21)),
                    deleteAddress(testAddress(22)), deleteAddress(testAddress(23)),
                    deleteAddress(testAddress(24)), QStringLiteral("link del dw0")},
                   true)); // those a test left
    }

    // Each change is reported once, naming what came and went.
    void addedAndRemoved()
    {
        AddressWatch watch;
        QVERIFY(watch.start());
        QSignalSpy changed(&watch, &AddressWatch::changed);
        QVERIFY(ip({addAddress(testAddress(20))}));
        QVERIFY(changed.wait(20000));
        QCOMPARE(reports(changed), QStringList{QStringLiteral("added lo 198.51.100.20/32")});
        QVERIFY(ip({deleteAddress(testAddress(20))}));
        QVERIFY(changed.wait(20000));
        QCOMPARE(reports(changed).last(), QStringLiteral("removed lo 198.51.100.20/32"));
        QCOMPARE(changed.count(), 2);
    }

    // What comes in one burst is one report; what left the machine as it was is none: an address
    // renewed with new lifetimes (as a DHCP renewal does), an address added and removed at once. A last
    // change shows that nothing else was reported in between.
    void burstsAndNonChanges()
    {
        QVERIFY(ip({addAddress(testAddress(23))}));
        AddressWatch watch;
        QVERIFY(watch.start());
        QSignalSpy changed(&watch, &AddressWatch::changed);
        QVERIFY(ip({addAddress(testAddress(20)), addAddress(testAddress(21)), deleteAddress(testAddress(23)),
                    addAddress(testAddress(22))}));
        QVERIFY(changed.wait(20000));
        QCOMPARE(reports(changed), QStringList{QStringLiteral(
                                       "added lo 198.51.100.20/32, lo 198.51.100.21/32, lo 198.51.100.22/32; "
                                       "removed lo 198.51.100.23/32")});
        QVERIFY(ip({renewAddress(testAddress(20))}));
        QVERIFY(ip({addAddress(testAddress(23)), deleteAddress(testAddress(23))}));
        QVERIFY(ip({addAddress(testAddress(24))}));
        QVERIFY(changed.wait(20000));
        QCOMPARE(reports(changed).mid(1), QStringList{QStringLiteral("added lo 198.51.100.24/32")});
    }

    // A link that starts running (a cable plugged in) is a change, and one that goes away too. The links
    // get no IPv6 link-local address, which would come a moment later as a change of its own.
    void linkRunning()
    {
        AddressWatch watch;
        QVERIFY(watch.start());
        QSignalSpy changed(&watch, &AddressWatch::changed);
        QVERIFY(ip({QStringLiteral("link add dw0 type veth peer name dw1"),
                    QStringLiteral("link set dw0 addrgenmode none"),
                    QStringLiteral("link set dw1 addrgenmode none"), QStringLiteral("link set dw0 up"),
                    QStringLiteral("link set dw1 up")}));
        QVERIFY(changed.wait(20000));
        QCOMPARE(reports(changed), QStringList{QStringLiteral("added dw0 running, dw1 running")});
        QVERIFY(ip({QStringLiteral("link del dw0")}));
        QVERIFY(changed.wait(20000));
        QCOMPARE(reports(changed).last(), QStringLiteral("removed dw0 running, dw1 running"));
    }
};

QTEST_GUILESS_MAIN(tst_addresswatch)
#include "tst_addresswatch.moc"
