// SPDX-License-Identifier: GPL-3.0-or-later
// The dispatcher's commands whose reply is not read, in the dispatcher's words: the name of every
// action, the line that names a lost command, and the command carried as a request's context.
#include "DispatcherCommand.h"

#include <QtTest>

class tst_dispatchercommand : public QObject
{
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("text");
        const auto row = [](DispatcherCommand::Action action, const char *text) {
            QTest::newRow(text) << int(action) << QString::fromUtf8(text);
        };
        row(DispatcherCommand::Mute, "Выключение микрофона: Иванов Сергей, конференция Основная");
        row(DispatcherCommand::Unmute, "Включение микрофона: Иванов Сергей, конференция Основная");
        row(DispatcherCommand::Kick, "Отключение от конференции: Иванов Сергей, конференция Основная");
        row(DispatcherCommand::HangUp, "Отмена вызова: Иванов Сергей, конференция Основная");
        row(DispatcherCommand::EndConferenceKick,
            "Завершение конференции, отключение: Иванов Сергей, конференция Основная");
        row(DispatcherCommand::EndConferenceHangUp,
            "Завершение конференции, отмена вызова: Иванов Сергей, конференция Основная");
        row(DispatcherCommand::AutomaticLeave,
            "Автоматический выход из конференции: Иванов Сергей, конференция Основная");
    }
    void texts()
    {
        QFETCH(int, action);
        QFETCH(QString, text);
        const DispatcherCommand given(DispatcherCommand::Action(action), QStringLiteral("Иванов Сергей"),
                                      QStringLiteral("Основная"));
        QVERIFY(given.isValid());
        QCOMPARE(given.text(), text);
        QVERIFY(text.startsWith(DispatcherCommand::actionName(given.action) + QStringLiteral(": ")));
    }

    // Names are taken as they are shown, markers and all; no action, no text.
    void namesAsShown()
    {
        QCOMPARE(
            DispatcherCommand(DispatcherCommand::Kick, QStringLiteral("%1 «Петров»"), QStringLiteral("к%2"))
                .text(),
            QStringLiteral("Отключение от конференции: %1 «Петров», конференция к%2"));
        QCOMPARE(DispatcherCommand::actionName(DispatcherCommand::None), QString());
        QVERIFY(!DispatcherCommand().isValid());
        QCOMPARE(DispatcherCommand().text(), QString());
    }

    // A command travels as a request's context and comes back whole; any other context is no command.
    void context()
    {
        const DispatcherCommand given(DispatcherCommand::Mute, QStringLiteral("Анна"),
                                      QStringLiteral("5001"));
        const DispatcherCommand back = DispatcherCommand::fromContext(given.toContext());
        QCOMPARE(back.action, given.action);
        QCOMPARE(back.member, given.member);
        QCOMPARE(back.conference, given.conference);
        QVERIFY(!DispatcherCommand().toContext().isValid());
        for (const QVariant &other : {QVariant(), QVariant(QStringLiteral("Выключение микрофона")),
                                      QVariant(QVariantHash{{QStringLiteral("row"), 1}}), QVariant(3)})
            QVERIFY(!DispatcherCommand::fromContext(other).isValid());
    }
};

QTEST_GUILESS_MAIN(tst_dispatchercommand)
#include "tst_dispatchercommand.moc"
