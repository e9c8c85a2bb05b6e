// SPDX-License-Identifier: GPL-3.0-or-later
// What the console does about its own place in the primary conference, by connection mode and what
// happened there.
#include "ConnectionModes.h"

#include <QtTest>

using Mode = ConnectionModes;
using Trigger = ConnectionModes::Trigger;
using Action = ConnectionModes::Action;
using Situation = ConnectionModes::Situation;

// Registering the enums lets QTest::addColumn and QFETCH carry a Trigger, and a QList of Action,
// through QVariant.
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Action)

namespace {

// A situation from a few words: "any" console in some conference, "primary" in the primary one,
// "privileged" member, "quiet" time, "registered", "pending" transfer, "present" a non-privileged
// member in the conference, "was" there once, "norow" the primary conference missing from the list.
Situation situation(const QString &words)
{
    // SkipEmptyParts makes the empty string give no words. Every flag is then false except
    // primaryRowFound, which describes a free, unregistered console with the primary row present.
    const QStringList w = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Situation s;
    // A console in the primary conference is also in some conference, so "primary" sets both flags
    // and rows need not write "any primary".
    s.consoleInAnyConference = w.contains("any") || w.contains("primary");
    s.consoleInPrimary = w.contains("primary");
    s.memberPrivileged = w.contains("privileged");
    s.quietTime = w.contains("quiet");
    s.consoleRegistered = w.contains("registered");
    s.transferPending = w.contains("pending");
    s.nonPrivilegedPresent = w.contains("present");
    s.nonPrivilegedWasThere = w.contains("was");
    // This flag has the opposite sense to the others: it holds unless "norow" is given, so most
    // rows never mention it.
    s.primaryRowFound = !w.contains("norow");
    return s;
}

} // namespace

class tst_connectionmodes : public QObject
{
    Q_OBJECT

private slots:
    // Each row: a trigger in a situation, and the action of the modes manual, automatic, permanent
    // and forced.
    void decisions_data()
    {
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QList<Action>>("actions");
        // The short names keep each row to one action per mode, in the order manual, automatic,
        // permanent, forced.
        const Action n = Action::Nothing;
        const Action call = Action::CallIn;
        const Action nowhere = Action::ConsoleNowhere;
        using L = QList<Action>;

        // Example: a non-privileged member enters while the console is free. Only automatic mode
        // calls in; forced reports the console as nowhere.
        QTest::newRow("non-privileged enters, console free")
            << Trigger::MemberEntered << "" << L{n, call, n, nowhere};
        QTest::newRow("privileged enters, console free")
            << Trigger::MemberEntered << "privileged" << L{n, n, n, nowhere};
        QTest::newRow("non-privileged enters in the quiet time")
            << Trigger::MemberEntered << "quiet" << L{n, n, n, nowhere};
        QTest::newRow("non-privileged enters, console elsewhere")
            << Trigger::MemberEntered << "any" << L{n, n, n, Action::Transfer};
        QTest::newRow("privileged enters, console elsewhere")
            << Trigger::MemberEntered << "any privileged" << L{n, n, n, Action::Transfer};
        QTest::newRow("enters, console elsewhere, transfer on its way")
            << Trigger::MemberEntered << "any pending" << L{n, n, n, n};
        QTest::newRow("enters, console there") << Trigger::MemberEntered << "primary" << L{n, n, n, n};

        // The console leaves only in automatic mode, and only when a non-privileged member was
        // there and none is present now ("was" without "present").
        QTest::newRow("last non-privileged left")
            << Trigger::MemberLeft << "primary was" << L{n, Action::Leave, n, n};
        QTest::newRow("a non-privileged member stays")
            << Trigger::MemberLeft << "primary was present" << L{n, n, n, n};
        QTest::newRow("only privileged ever there") << Trigger::MemberLeft << "primary" << L{n, n, n, n};
        QTest::newRow("member left, console not there") << Trigger::MemberLeft << "was" << L{n, n, n, n};
        QTest::newRow("member left, no primary conference in the list")
            << Trigger::MemberLeft << "primary norow" << L{n, Action::NoPrimaryRow, n, n};

        QTest::newRow("console free and registered")
            << Trigger::ConsoleFree << "registered" << L{n, n, call, call};
        QTest::newRow("console free, not registered") << Trigger::ConsoleFree << "" << L{n, n, n, n};
        QTest::newRow("console still in a conference")
            << Trigger::ConsoleFree << "any registered" << L{n, n, n, n};
        QTest::newRow("console free during a transfer")
            << Trigger::ConsoleFree << "registered pending" << L{n, n, n, n};

        // An own call that failed is retried later in permanent and forced modes, whatever the
        // situation.
        QTest::newRow("own call failed")
            << Trigger::OwnCallFailed << "" << L{n, n, Action::RetryLater, Action::RetryLater};
    }
    void decisions()
    {
        QFETCH(Trigger, trigger);
        QFETCH(QString, situation);
        QFETCH(QList<Action>, actions);
        // The mode number serves both as the situation's mode and as the index into the row's
        // action list. The list order must therefore follow the numeric order of the modes from
        // Manual to Forced.
        for (int mode = Mode::Manual; mode <= Mode::Forced; ++mode) {
            // Each mode gets a freshly built situation, so the mode is the only thing that differs
            // between checks.
            Situation s = ::situation(situation);
            s.mode = mode;
            // The failure message carries the mode number, naming the column of the row that
            // disagreed.
            QVERIFY2(Mode::decide(trigger, s) == actions.at(mode), qPrintable(QString::number(mode)));
        }
    }
};

// The test builds no widgets, so it runs without an application object.
QTEST_APPLESS_MAIN(tst_connectionmodes)
#include "tst_connectionmodes.moc"
