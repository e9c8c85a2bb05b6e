// SPDX-License-Identifier: GPL-3.0-or-later
// The message-box seam: real modal boxes without a parent, or a test handler instead.
#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QtTest>

// Tests both paths of MessageBoxes: a real modal box, read and closed from a zero-delay timer, and
// an installed test handler that records each box and answers in its place.
class tst_messageboxes : public QObject
{
    Q_OBJECT
private slots:
    // The real box: modal, parentless, with the given texts, icon and default; the button pressed
    // is what the call returns.
    void showsRealBox_data()
    {
        // The enum values travel as ints; kind picks the call in showsRealBox: 0 is message, 1 is
        // question, any other value is critical.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("press");
        QTest::newRow("text only") << 0 << int(QMessageBox::NoIcon) << QString() << int(QMessageBox::Ok)
                                   << int(QMessageBox::Ok);
        // The default is No but Yes is pressed, so a result of Yes proves the return comes from
        // the click and not from the default.
        QTest::newRow("question") << 1 << int(QMessageBox::Question) << QStringLiteral("Удаление")
                                  << int(QMessageBox::No) << int(QMessageBox::Yes);
        QTest::newRow("critical") << 2 << int(QMessageBox::Critical) << QStringLiteral("Ошибка")
                                  << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    }
    void showsRealBox()
    {
        QFETCH(int, kind);
        QFETCH(int, icon);
        QFETCH(QString, title);
        QFETCH(int, defaultButton);
        QFETCH(int, press);
        const QString text = QStringLiteral("Удалить абонента 1001?");
        // Read the open box, then close it whatever it shows, so a wrong box cannot hang the test.
        QString seen;
        // The MessageBoxes call below blocks in the box's own event loop, so this zero-delay timer
        // fires while the box is open; capturing by reference holds because the locals outlive
        // that call.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // defaultButton() returns a QPushButton, so it is cast to QAbstractButton to compare
            // with the pointer from button().
            const bool defaultRight = static_cast<QAbstractButton *>(box->defaultButton()) ==
                                      box->button(QMessageBox::StandardButton(defaultButton));
            // The two-argument arg fills %4 and %5 with title and text in one pass, so a
            // %-sequence inside the title cannot be taken for a later placeholder; bools print as
            // 1 or 0.
            seen = QStringLiteral("%1|%2|%3|%4|%5|%6")
                       .arg(box->isModal())
                       .arg(box->parentWidget() == nullptr)
                       .arg(int(box->icon()))
                       .arg(box->windowTitle(), box->text())
                       .arg(defaultRight);
            // A press missing from the box still closes it through done(NoButton), so the call
            // returns and the comparisons report the fault.
            if (QAbstractButton *button = box->button(QMessageBox::StandardButton(press)))
                button->click();
            else
                box->done(QMessageBox::NoButton);
        });
        QMessageBox::StandardButton result = QMessageBox::NoButton;
        switch (kind) {
        case 0:
            result = MessageBoxes::message(text);
            break;
        case 1:
            result = MessageBoxes::question(title, text);
            break;
        default:
            result = MessageBoxes::critical(title, text);
        }
        // For the question row this expects "1|1|4|Удаление|Удалить абонента 1001?|1", since
        // Question is icon value 4.
        QCOMPARE(seen, QStringLiteral("1|1|%1|%2|%3|1").arg(icon).arg(title, text));
        QCOMPARE(int(result), press);
    }

    // A question with an informative text, buttons of its own wording and the button Escape gives.
    void realBoxWordsItsButtons()
    {
        MessageBoxes::Box box(QMessageBox::Warning, QString(), QStringLiteral("Ключ сервера изменился"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        box.informativeText = QStringLiteral("Отпечаток:AA:BB");
        box.buttonTexts = {{QMessageBox::Yes, QStringLiteral("Подключиться")},
                           {QMessageBox::Cancel, QStringLiteral("Отменить")}};
        box.escapeButton = QMessageBox::Cancel;
        QString seen;
        QTimer::singleShot(0, this, [&] {
            auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!shown)
                return;
            seen = shown->informativeText() + '|' + shown->button(QMessageBox::Yes)->text() + '|' +
                   shown->button(QMessageBox::Cancel)->text() + '|' +
                   QString::number(shown->escapeButton() == shown->button(QMessageBox::Cancel));
            // Escape clicks the box's escape button, so show returns Cancel without any button
            // being pressed by hand.
            QTest::keyClick(shown, Qt::Key_Escape);
        });
        QCOMPARE(MessageBoxes::show(box), QMessageBox::Cancel);
        QCOMPARE(seen, QStringLiteral("Отпечаток:AA:BB|Подключиться|Отменить|1"));
    }

    void handlerAnswersInstead()
    {
        QList<MessageBoxes::Box> boxes;
        // While a handler is set, each call hands its Box to the handler and returns the handler's
        // answer without showing anything; setTestHandler returns the handler it replaced.
        const MessageBoxes::Handler before = MessageBoxes::setTestHandler([&](const MessageBoxes::Box &box) {
            boxes << box;
            return QMessageBox::Yes;
        });
        // No handler is set at the start, so the other tests show real boxes.
        QVERIFY(!before);
        QCOMPARE(MessageBoxes::question(QStringLiteral("Выход"), QStringLiteral("Выйти?")), QMessageBox::Yes);
        // The return value is dropped; the box is still recorded, which the size of 2 below
        // checks.
        MessageBoxes::warning(QString(), QStringLiteral("Внимание"), QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Cancel);
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0).icon, QMessageBox::Question);
        QCOMPARE(boxes.at(0).title, QStringLiteral("Выход"));
        QCOMPARE(boxes.at(0).text, QStringLiteral("Выйти?"));
        // question offers Yes and No and makes No the default, as the next line checks.
        QCOMPARE(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(boxes.at(0).defaultButton, QMessageBox::No);
        QCOMPARE(boxes.at(1).icon, QMessageBox::Warning);
        QCOMPARE(boxes.at(1).defaultButton, QMessageBox::Cancel);
        // Clearing returns the lambda set above, which is non-empty, and brings back the real
        // boxes for any later test.
        QVERIFY(MessageBoxes::setTestHandler({}));
    }
};

QTEST_MAIN(tst_messageboxes)
#include "tst_messageboxes.moc"
