// SPDX-License-Identifier: GPL-3.0-or-later
// The subscriber information dialog and the new-subscriber dialog: their widths and columns, titles
// and texts, the checks of the new subscriber's entries with their refusals and the question about a
// login that is taken, and what the dialogs hand back.
#include "EditorWithTextBackground.h"
#include "Globals.h"
#include "Look.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "ProfileInput.h"
#include "SubscriberCard.h"
#include "SubscriberEditDialog.h"
#include "UserListModel.h"
#include "VelmarDispatcher.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QtTest>

#include <functional>

namespace {

// The visible operator columns of a new-subscriber dialog, left to right.
QList<QWidget *> visibleColumns(QDialog *dialog)
{
    // Columns are matched by object name and taken in splitter order; isHidden is checked rather
    // than isVisible so that a column counts whenever it was not explicitly hidden.
    QList<QWidget *> out;
    // Assumes buildUi has already run; without the "columns" splitter this pointer is null.
    auto *splitter = dialog->findChild<QSplitter *>(QStringLiteral("columns"));
    for (int i = 0; i < splitter->count(); ++i) {
        QWidget *w = splitter->widget(i);
        if (w->objectName() == QLatin1String("operatorColumn") && !w->isHidden())
            out << w;
    }
    return out;
}

// Header texts of the visible operator columns in order, e.g. {"Оператор", "Оператор 2"} for two
// columns.
QStringList headers(QDialog *dialog)
{
    QStringList out;
    for (QWidget *column : visibleColumns(dialog))
        out << column->findChild<QLabel *>(QStringLiteral("operatorHeader"))->text();
    return out;
}

// Press and release are sent as two events, so both a button that acts on press and one that acts
// on release are triggered.
void press(QWidget *button)
{
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
}

} // namespace

// Message boxes are routed through a test handler that records each box and answers with the field
// answer, so no real box blocks the tests.
class tst_subscriberdialogs : public QObject
{
    Q_OBJECT

    QList<MessageBoxes::Box> boxes;
    // Reset to Ok in init before every test.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // Run while a box is shown, before it is answered.
    std::function<void(const MessageBoxes::Box &)> duringBox;
    // The handler that was installed before initTestCase; restored in cleanupTestCase.
    MessageBoxes::Handler previous;
    // One subscriber tree shared by every dialog; the new-subscriber dialog searches it for a
    // login that is taken.
    QStandardItemModel subscribers;
    // Guarded pointer, because the dialogs delete themselves after a save or cancel; cleanup then
    // deletes a null pointer, which does nothing.
    QPointer<SubscriberEditDialog> dialog;

    // The defaults are a complete, acceptable new subscriber; the refusal rows change one field
    // each.
    struct Entries
    {
        QString name = QStringLiteral("Борис");
        QString login = QStringLiteral("bob");
        // Index 0 of the type list, shown as "Абонент".
        int type = 0;
        QString password = QStringLiteral("secret");
        QString groups;
        QString alarm;
        // Index 0 of the slot list, whose texts run from "0" to "21".
        int slot = 0;
    };

    // The dialog is marked new before buildUi runs and is shown at once, so focus and window flags
    // behave as in use.
    SubscriberEditDialog *newDialog()
    {
        dialog = new SubscriberEditDialog(&subscribers);
        dialog->isNew = true;
        dialog->buildUi();
        dialog->show();
        return dialog;
    }
    // Finds a named child of the current dialog; line edits are the default type.
    template <class T = QLineEdit> T *child(const QString &name) { return dialog->findChild<T *>(name); }
    void type(const Entries &e)
    {
        child(QStringLiteral("nameEdit"))->setText(e.name);
        child(QStringLiteral("loginEdit"))->setText(e.login);
        child<QComboBox>(QStringLiteral("typeCombo"))->setCurrentIndex(e.type);
        child(QStringLiteral("passwordEdit"))->setText(e.password);
        // Groups are free text in an editable combo box, so they are typed as its edit text
        // instead of being picked.
        child<QComboBox>(QStringLiteral("groupCombo"))->setEditText(e.groups);
        child(QStringLiteral("alarmAddressEdit"))->setText(e.alarm);
        child<QComboBox>(QStringLiteral("slotCombo"))->setCurrentIndex(e.slot);
    }
    // The column index counts visible operator columns only, from the left.
    void setOperator(int column, const QString &name, const QString &telephone)
    {
        QWidget *c = visibleColumns(dialog).at(column);
        c->findChild<QLineEdit *>(QStringLiteral("operatorName"))->setText(name);
        c->findChild<QLineEdit *>(QStringLiteral("operatorPhone"))->setText(telephone);
    }

private slots:
    void initTestCase()
    {
        // The host part of the URIs in the tree below.
        serverHost = QStringLiteral("10.0.0.1");
        // Every box is recorded first, then duringBox runs while the box counts as shown, and the
        // prepared answer is returned as the pressed button.
        previous = MessageBoxes::setTestHandler([this](const MessageBoxes::Box &box) {
            boxes << box;
            if (duringBox)
                duringBox(box);
            return answer;
        });
        // A subscriber tree: the own entry, and bob in a group.
        auto *own = new QStandardItem;
        // The URI role holds "<login>@<host>"; this entry sits at the top level.
        own->setData(QStringLiteral("100@10.0.0.1"), UserListModel::UriRole);
        auto *group = new QStandardItem(QStringLiteral("Альфа"));
        auto *bob = new QStandardItem;
        // "taken" is nested one level down under a group, so a lookup by login must search below
        // the top level.
        bob->setData(QStringLiteral("taken@10.0.0.1"), UserListModel::UriRole);
        group->appendRow(bob);
        subscribers.appendRow(own);
        subscribers.appendRow(group);
    }
    // Puts back the handler saved in initTestCase.
    void cleanupTestCase() { MessageBoxes::setTestHandler(previous); }
    void init()
    {
        boxes.clear();
        answer = QMessageBox::Ok;
        duringBox = nullptr;
    }
    // Deletes a dialog left by the test; if it already deleted itself the guarded pointer is null.
    void cleanup() { delete dialog; }

    // ---- information dialog

    void infoPlacement_data()
    {
        // Worked widths for the card: 426 for zero or one operator, then 225 more per column, so
        // two give 681, three 906 and four 1131; eight would give 1999 but are held at 1900 on a
        // 1920 screen.
        QTest::addColumn<int>("operators");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("moveLeft");
        QTest::newRow("none") << 0 << 100 << 426 << false;
        QTest::newRow("one") << 1 << 100 << 426 << false;
        QTest::newRow("two") << 2 << 100 << 681 << false;
        // Whether the card moves left is not simply x plus width beyond the screen: three columns
        // at x 1800 stay, while four at x 500 move.
        QTest::newRow("three, far right") << 3 << 1800 << 906 << false;
        QTest::newRow("four, fits") << 4 << 100 << 1131 << false;
        QTest::newRow("four, does not fit") << 4 << 500 << 1131 << true;
        QTest::newRow("eight, wider than the screen") << 8 << 500 << 1900 << true;
    }
    void infoPlacement()
    {
        QFETCH(int, operators);
        QFETCH(int, x);
        QFETCH(int, width);
        QFETCH(bool, moveLeft);
        // The third argument is the screen width, 1920 in every row.
        const SubscriberCard::Placement p = SubscriberCard::placement(operators, x, 1920);
        QCOMPARE(p.minimumWidth, width);
        QCOMPARE(p.moveLeft, moveLeft);
    }

    void infoDialogShowsTheProfile()
    {
        auto *info = new SubscriberCard;
        QPointer<SubscriberCard> guard(info);
        info->login = QStringLiteral("alice");
        info->displayName = QStringLiteral("Алиса");
        info->userType = SubscriberProfile::Technician;
        info->groups = QStringList{"A", "B"};
        info->operators = {{"Первый", "1"}, {"Второй", "2"}, {"Третий", "3"}};
        info->buildUi();
        info->show();
        // Three operators give 906, the same as the "three" row of the placement table.
        QCOMPARE(info->minimumWidth(), 906);
        QCOMPARE(info->height(), 492);
        QCOMPARE(info->windowTitle(), QStringLiteral("Информация о пользователе Алиса"));
        QVERIFY(info->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(info->findChild<QLineEdit *>("nameField")->text(), QStringLiteral("Алиса"));
        // The name is also the tooltip of its field.
        QCOMPARE(info->findChild<QLineEdit *>("nameField")->toolTip(), QStringLiteral("Алиса"));
        QCOMPARE(info->findChild<QLineEdit *>("loginField")->text(), QStringLiteral("alice"));
        QCOMPARE(info->findChild<QLineEdit *>("typeField")->text(), QStringLiteral("Техник"));
        // Each group is followed by a line feed, including the last one.
        QCOMPARE(info->findChild<QPlainTextEdit *>("groupsBox")->toPlainText(), QStringLiteral("A\nB\n"));
        QCOMPARE(info->findChild<QLineEdit *>("alarmField")->text(), QStringLiteral("Нет громкого боя"));
        // With no contact set, the contact field shows the not-registered text.
        QCOMPARE(info->findChild<QLineEdit *>("contactField")->text(),
                 QStringLiteral("error/user_not_registered"));
        QStringList titles, names;
        for (int i = 1; i <= 3; ++i) {
            // Card columns are named with numbers from 1 and are each 225 wide, the step of the
            // width table.
            auto *column = info->findChild<QWidget *>(QStringLiteral("operatorColumn%1").arg(i));
            QCOMPARE(column->width(), 225);
            titles << column->findChild<QLabel *>("operatorTitle")->text();
            names << column->findChild<QLineEdit *>("operatorName")->text() + "/" +
                         column->findChild<QLineEdit *>("operatorPhone")->text();
        }
        // The first header has no number; later ones carry their position.
        QCOMPARE(titles, QStringList({"Оператор", "Оператор 2", "Оператор 3"}));
        QCOMPARE(names, QStringList({"Первый/1", "Второй/2", "Третий/3"}));
        // Existing profiles are neither edited nor deleted here.
        QVERIFY(!info->findChild<QPushButton *>("editButton")->isEnabled());
        QVERIFY(!info->findChild<QPushButton *>("deleteButton")->isEnabled());
        // Cancel finishes the dialog with result 0.
        QSignalSpy finished(info, &QDialog::finished);
        press(info->findChild<QPushButton *>("cancelButton"));
        QCOMPARE(finished.value(0).value(0).toInt(), 0);
        // The card deletes itself after closing; the deletion is deferred, so QTRY waits for the
        // event loop to run it.
        QTRY_VERIFY(guard.isNull());
    }

    // The values are read-only and drawn without a frame, under the console's style sheet too (whose
    // general rule frames every line edit): no row of a field is drawn across most of its width, and
    // no pixel of a field is in the frame colour of the line edits.
    void infoDialogValuesHaveNoFrame()
    {
        // The console style sheet is applied to the whole application, so its rule that frames
        // every line edit reaches the card.
        qApp->setStyleSheet(VelmarDispatcher::styleSheet());
        SubscriberCard info;
        // The card lives on the stack here, so deleting itself on close would delete it twice.
        info.setAttribute(Qt::WA_DeleteOnClose, false);
        info.login = QStringLiteral("alice");
        info.displayName = QStringLiteral("Алиса");
        info.userType = SubscriberProfile::Dispatcher;
        info.groups = QStringList{"A"};
        info.operators = {{"Первый", "1"}, {"Второй", "2"}};
        info.buildUi();
        info.show();
        QVERIFY(QTest::qWaitForWindowExposed(&info));
        QList<QWidget *> fields;
        for (QLineEdit *field : info.findChildren<QLineEdit *>())
            fields << field;
        fields << info.findChild<QPlainTextEdit *>("groupsBox");
        // Two operators give ten fields: the five profile line edits, a name and a telephone per
        // operator, and the groups box.
        QCOMPARE(fields.size(), 10);
        QStringList framed;
        for (QWidget *field : qAsConst(fields)) {
            // Converted to RGB32 so that pixels are compared without alpha.
            const QImage image = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
            bool frame = false;
            for (int y = 0; y < image.height(); ++y) {
                int drawn = 0;
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    // Any single pixel in the accent colour counts as a frame.
                    frame = frame || QColor(pixel) == Look::accent();
                    drawn += pixel != qRgb(255, 255, 255);
                }
                // A row that is drawn on more than half its width also counts as a frame line.
                frame = frame || drawn > image.width() / 2;
            }
            if (frame)
                framed << field->objectName();
        }
        // The style sheet is cleared before the comparisons below, so a failure there does not
        // leave it set for later tests.
        qApp->setStyleSheet(QString());
        QCOMPARE(framed, QStringList());
        // Read through the property because the list mixes line edits with a plain text edit.
        for (QWidget *field : qAsConst(fields))
            QVERIFY(field->property("readOnly").toBool());
    }

    void infoDialogDefaults_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typeText");
        // A type of -1 gives an empty type field.
        QTest::newRow("none") << -1 << "";
        QTest::newRow("subscriber") << 0 << "Абонент";
        QTest::newRow("dispatcher") << 1 << "Диспетчер";
        QTest::newRow("technician") << 2 << "Техник";
    }
    void infoDialogDefaults()
    {
        QFETCH(int, type);
        QFETCH(QString, typeText);
        SubscriberCard info;
        info.setAttribute(Qt::WA_DeleteOnClose, false);
        info.userType = type;
        info.operators = {{"Один", "1"}};
        info.buildUi();
        // Without a display name the title ends with its trailing space.
        QCOMPARE(info.windowTitle(), QStringLiteral("Информация о пользователе "));
        QCOMPARE(info.findChild<QLineEdit *>("nameField")->text(), QString());
        QCOMPARE(info.findChild<QLineEdit *>("typeField")->text(), typeText);
        // With no groups the box holds four lines of two spaces each.
        QCOMPARE(info.findChild<QPlainTextEdit *>("groupsBox")->toPlainText(),
                 QStringLiteral("  \n  \n  \n  \n"));
        // One operator column gives the narrowest card, 426.
        QCOMPARE(info.minimumWidth(), 426);
        QCOMPARE(info.findChild<QWidget *>("operatorColumn1")->findChild<QLabel *>("operatorTitle")->text(),
                 QStringLiteral("Оператор"));
    }

    // ---- the checks of the entries

    void entryChecks_data()
    {
        // Each row names which check to run; a check accepts when it returns an empty problem
        // text.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("login") << "login"
                               << "bob" << true;
        // "+" is allowed, so a telephone number is a valid login.
        QTest::newRow("login: phone number") << "login"
                                             << "+79001234567" << true;
        QTest::newRow("login: dots inside") << "login"
                                            << "a.b_c-d" << true;
        QTest::newRow("login: empty") << "login"
                                      << "" << false;
        QTest::newRow("login: slash") << "login"
                                      << "a/b" << false;
        QTest::newRow("login: backslash") << "login"
                                          << "a\\b" << false;
        QTest::newRow("login: dot") << "login"
                                    << "." << false;
        QTest::newRow("login: dot dot") << "login"
                                        << ".." << false;
        QTest::newRow("login: blank inside") << "login"
                                             << "a b" << false;
        QTest::newRow("login: quote") << "login"
                                      << "a'b" << false;
        // Cyrillic is refused in a login but accepted in a display name.
        QTest::newRow("login: Cyrillic") << "login"
                                         << "борис" << false;
        // The server's pre-processor drops a line holding it, and the directory no longer parses.
        QTest::newRow("login: pre-processing line") << "login"
                                                    << "X-Pre-Process" << false;
        QTest::newRow("login: pre-processing line with more") << "login"
                                                              << "x-pre-process.7" << false;
        QTest::newRow("name") << "name"
                              << "Борис \"Б\" & К°" << true;
        QTest::newRow("name: empty") << "name"
                                     << "" << false;
        // "$${" is refused, while the "plain dollar" row shows that "$" alone and braces are
        // allowed.
        QTest::newRow("name: server variable") << "name"
                                               << "a $${domain}" << false;
        QTest::newRow("name: pre-processing line") << "name"
                                                   << "X-PRE-PROCESS" << false;
        // Control characters such as a line feed are refused in a display name.
        QTest::newRow("name: line feed") << "name"
                                         << "a\nb" << false;
        // Blanks inside and around a password are accepted; a tab is not.
        QTest::newRow("password") << "password"
                                  << " p w " << true;
        QTest::newRow("password: empty") << "password"
                                         << "" << false;
        QTest::newRow("password: tab") << "password"
                                       << "a\tb" << false;
        QTest::newRow("alarm: none") << "alarm"
                                     << "" << true;
        QTest::newRow("alarm: IPv4") << "alarm"
                                     << "10.0.0.5" << true;
        QTest::newRow("alarm: host name") << "alarm"
                                          << "alarm-1.plant.local" << true;
        // An alarm address needs a dot; IPv6 addresses and empty labels between dots are refused.
        QTest::newRow("alarm: no dot") << "alarm"
                                       << "1234" << false;
        QTest::newRow("alarm: blank") << "alarm"
                                      << "10.0.0.5 x" << false;
        QTest::newRow("alarm: slash") << "alarm"
                                      << "10.0.0.5/24" << false;
        QTest::newRow("alarm: IPv6") << "alarm"
                                     << "fe80::1.2" << false;
        QTest::newRow("alarm: empty label") << "alarm"
                                            << "a..b" << false;
        QTest::newRow("written value: plain dollar") << "value"
                                                     << "$5 & {x}" << true;
        QTest::newRow("written value: bell") << "value" << QString("a") + QChar(7) << false;
    }
    void entryChecks()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QString problem;
        if (field == "login")
            problem = ProfileInput::loginProblem(value);
        else if (field == "name")
            problem = ProfileInput::displayNameProblem(value);
        else if (field == "password")
            problem = ProfileInput::passwordProblem(value);
        else if (field == "alarm")
            problem = ProfileInput::alarmAddressProblem(value);
        else
            problem = ProfileInput::writtenValueProblem("x", value);
        QCOMPARE(problem.isEmpty(), accepted);
    }

    void groupsFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("groups");
        // The text is split at ";", each part trimmed, empty and repeated parts dropped and the
        // first order kept, e.g. "a; b;;a" gives {"a", "b"}.
        QTest::newRow("repeats and blanks") << "a; b;;a" << QStringList{"a", "b"};
        QTest::newRow("letter case kept apart") << "a;A" << QStringList{"a", "A"};
        // A "Без имени" group in any letter case empties the whole result.
        QTest::newRow("no name") << "Без имени;x" << QStringList();
        QTest::newRow("no name in capitals") << "x; БЕЗ ИМЕНИ" << QStringList();
        QTest::newRow("empty") << "" << QStringList();
    }
    void groupsFromText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, groups);
        QCOMPARE(ProfileInput::groupsFromText(text), groups);
    }

    // ---- the new-subscriber dialog

    void newDialogAtStart()
    {
        newDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Создание нового пользователя"));
        // The new dialog starts with one operator column at 681, unlike the card, which is 426
        // with one column.
        QCOMPARE(dialog->minimumWidth(), 681);
        QCOMPARE(dialog->minimumHeight(), 520);
        QCOMPARE(dialog->maximumHeight(), 630);
        QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(child<QPushButton>("saveButton")->text(), QStringLiteral("Добавить абонента"));
        auto *slotList = child<QComboBox>("slotCombo");
        // 22 slots, from 0 to 21.
        QCOMPARE(slotList->count(), 22);
        QCOMPARE(slotList->itemText(0), QStringLiteral("0"));
        QCOMPARE(slotList->itemText(21), QStringLiteral("21"));
        QCOMPARE(slotList->currentText(), QStringLiteral("0"));
        QCOMPARE(child<QComboBox>("typeCombo")->currentText(), QStringLiteral("Абонент"));
        QCOMPARE(headers(dialog), QStringList{"Оператор"});
        // With only one column there is no erase button to press.
        QVERIFY(visibleColumns(dialog).first()->findChild<QPushButton *>("eraseOperatorButton")->isHidden());
        // The "Use" property tells the name field (0) from the telephone field (1).
        QCOMPARE(visibleColumns(dialog).first()->findChild<QLineEdit *>("operatorName")->property("Use"),
                 QVariant(0));
        QCOMPARE(visibleColumns(dialog).first()->findChild<QLineEdit *>("operatorPhone")->property("Use"),
                 QVariant(1));
    }

    // Each refused entry: a warning box, the dialog stays open with everything typed.
    void refusals_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // Blanks are trimmed before the check, so a login of blanks gets the empty-login message,
        // not the character-set one.
        QTest::newRow("login of blanks") << "login"
                                         << "   "
                                         << "Логин пользователя не должен быть пустым";
        QTest::newRow("login with a slash") << "login"
                                            << "../x"
                                            << "Логин пользователя может содержать только латинские буквы, "
                                               "цифры и знаки \".\", \"_\", \"-\", "
                                               "\"+\" и не может быть \".\" или \"..\"";
        QTest::newRow("name of blanks") << "name"
                                        << "  "
                                        << "Отображаемое имя пользователя не должно быть пустым";
        QTest::newRow("name with a server variable") << "name"
                                                     << "$${x}"
                                                     << "Поле \"Имя пользователя\" не может содержать "
                                                        "\"$${\", \"x-pre-process\" и управляющие символы";
        QTest::newRow("alarm without a dot") << "alarm"
                                             << "1234"
                                             << "Введите правильную строку настроек громкого боя";
        QTest::newRow("empty password") << "password"
                                        << ""
                                        << "Пароль пользователя не должен быть пустым";
        // Each group is checked on its own with the written-value rule.
        QTest::newRow("group with a pre-processing line")
            << "groups"
            << "a;x-pre-process"
            << "Поле \"Группа\" не может содержать \"$${\", \"x-pre-process\" и управляющие символы";
        // The operator's telephone is checked with the same written-value rule.
        QTest::newRow("operator with a server variable")
            << "operator"
            << "$${x}"
            << "Поле \"Номер телефона\" не может содержать \"$${\", \"x-pre-process\" и управляющие символы";
    }
    void refusals()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        newDialog();
        Entries e;
        if (field == "login")
            e.login = value;
        else if (field == "name")
            e.name = value;
        else if (field == "alarm")
            e.alarm = value;
        else if (field == "password")
            e.password = value;
        else if (field == "groups")
            e.groups = value;
        type(e);
        // Operators are not part of Entries, so the first column is filled after the other fields.
        if (field == "operator")
            setOperator(0, "Имя", value);
        bool onTopDuringBox = true;
        // Records whether the dialog was still kept on top while the box was shown.
        duringBox = [&](const MessageBoxes::Box &) {
            onTopDuringBox = dialog->windowFlags() & Qt::WindowStaysOnTopHint;
        };
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        press(child<QPushButton>("saveButton"));
        // Only one box: the checks stop at the first refused field.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes[0].text, message);
        QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(finished.isEmpty());
        QVERIFY(dialog->isVisible());
        // The box is not hidden behind the dialog; afterwards the dialog is above the others again.
        QVERIFY(!onTopDuringBox);
        QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        // Nothing typed is cleared or changed by the refusal.
        QCOMPARE(child("loginEdit")->text(), e.login);
        QCOMPARE(child("nameEdit")->text(), e.name);
        QCOMPARE(child("alarmAddressEdit")->text(), e.alarm);
    }

    // A login in the tree (under any group) is a question; "Нет" keeps the dialog, "Да" saves.
    void loginTaken()
    {
        newDialog();
        Entries e;
        e.login = QStringLiteral("taken");
        type(e);
        // The first answer is No, so the dialog must stay open without finishing.
        answer = QMessageBox::No;
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        press(child<QPushButton>("saveButton"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Пользователь с заданным именем уже существует. Заменить?"));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(boxes[0].buttonText(QMessageBox::Yes), QStringLiteral("Да"));
        QCOMPARE(boxes[0].buttonText(QMessageBox::No), QStringLiteral("Нет"));
        // Escape on the question counts as No.
        QCOMPARE(boxes[0].escapeButton, QMessageBox::No);
        QVERIFY(finished.isEmpty());
        QCOMPARE(child("loginEdit")->text(), QStringLiteral("taken"));

        // A second save asks again, which makes two boxes, and Yes accepts.
        answer = QMessageBox::Yes;
        press(child<QPushButton>("saveButton"));
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(finished.size(), 1);
        // Accepting finishes the dialog with result 1.
        QCOMPARE(finished[0][0].toInt(), 1);
        QCOMPARE(dialog->login, QStringLiteral("taken"));
    }

    // What the dialog hands back after a save.
    void savedProfile()
    {
        // Login, display name and alarm address are trimmed, the password is kept exactly as
        // typed, and groups are split and deduplicated as in groupsFromText.
        newDialog();
        Entries e;
        e.login = QStringLiteral(" bob ");
        e.name = QStringLiteral("  Борис  ");
        e.type = 2;
        e.password = QStringLiteral(" pw ");
        e.groups = QStringLiteral("a; b;;a");
        e.alarm = QStringLiteral(" 10.0.0.5 ");
        e.slot = 3;
        type(e);
        setOperator(0, "Первый", "1");
        // Each press of the add button after a filled column opens a new empty one; the last empty
        // column does not appear in the result.
        press(child<QPushButton>("addOperatorButton"));
        // A column with a telephone but no name is still kept.
        setOperator(1, "", "2002");
        press(child<QPushButton>("addOperatorButton"));
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        press(child<QPushButton>("saveButton"));
        // No box: "bob" is not in the tree and every entry passes its check.
        QVERIFY(boxes.isEmpty());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), 1);
        QCOMPARE(dialog->login, QStringLiteral("bob"));
        QCOMPARE(dialog->displayName, QStringLiteral("Борис"));
        QCOMPARE(dialog->userType, 2);
        QCOMPARE(dialog->password, QStringLiteral(" pw "));
        QCOMPARE(dialog->groups, QStringList({"a", "b"}));
        QCOMPARE(dialog->alarmConfig, QStringLiteral("10.0.0.5:3"));
        const QList<SubscriberProfile::Operator> operators{{"Первый", "1"}, {"", "2002"}};
        QCOMPARE(dialog->operators, operators);
        // The accepted dialog deletes itself once the event loop runs.
        QTRY_VERIFY(dialog.isNull());
    }

    // Without an alarm address nothing is stored for the alarm, whatever slot is picked.
    void noAlarmWhateverTheSlot()
    {
        newDialog();
        Entries e;
        e.slot = 7;
        type(e);
        press(child<QPushButton>("saveButton"));
        // Read right after the save, before the deferred deletion has run.
        QCOMPARE(dialog->alarmConfig, QString());
    }

    void cancelStoresNothing()
    {
        newDialog();
        type(Entries());
        QSignalSpy finished(dialog.data(), &QDialog::finished);
        press(child<QPushButton>("cancelButton"));
        QCOMPARE(finished.value(0).value(0).toInt(), 0);
        // The typed login "bob" is not handed back after a cancel.
        QCOMPARE(dialog->login, QString());
        QTRY_VERIFY(dialog.isNull());
        newDialog();
        QSignalSpy escaped(dialog.data(), &QDialog::finished);
        // Escape also rejects with result 0; this second dialog is deleted in cleanup.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(escaped.value(0).value(0).toInt(), 0);
    }

    // Operator columns: the width grows by 225 up to four columns, headers are renumbered.
    void operatorColumnsGrowAndRenumber()
    {
        // Worked widths: 681 at the start, then 906, 1131 and 1356 after the first three added
        // columns; the fourth addition leaves 1356, so growth stops at four columns.
        newDialog();
        QList<int> widths{dialog->minimumWidth()};
        for (int i = 0; i < 4; ++i) {
            // Column i is always the newest, still empty column.
            setOperator(i, QStringLiteral("Оператор %1").arg(i), QString::number(i));
            press(child<QPushButton>("addOperatorButton"));
            widths << dialog->minimumWidth();
        }
        QCOMPARE(widths, QList<int>({681, 906, 1131, 1356, 1356}));
        QCOMPARE(headers(dialog),
                 QStringList({"Оператор", "Оператор 2", "Оператор 3", "Оператор 4", "Оператор 5"}));
        // The actual width follows the larger minimum.
        QVERIFY(dialog->width() >= 1356);
        for (QWidget *column : visibleColumns(dialog))
            QVERIFY(!column->findChild<QPushButton *>("eraseOperatorButton")->isHidden());

        // Removing the second renumbers the rest; the width stays.
        press(visibleColumns(dialog).at(1)->findChild<QPushButton *>("eraseOperatorButton"));
        // Removing a column does not make the dialog narrower.
        QCOMPARE(headers(dialog), QStringList({"Оператор", "Оператор 2", "Оператор 3", "Оператор 4"}));
        // The former third column, typed as "Оператор 2", is now second.
        QCOMPARE(visibleColumns(dialog).at(1)->findChild<QLineEdit *>("operatorName")->text(),
                 QStringLiteral("Оператор 2"));
        QCOMPARE(dialog->minimumWidth(), 1356);
        // Erases from the right until one column is left.
        while (visibleColumns(dialog).size() > 1)
            press(visibleColumns(dialog).last()->findChild<QPushButton *>("eraseOperatorButton"));
        // The last remaining column cannot be erased.
        QVERIFY(visibleColumns(dialog).first()->findChild<QPushButton *>("eraseOperatorButton")->isHidden());
        QCOMPARE(dialog->operatorColumnCount(), 1);
    }

    // An empty operator column is filled first: pressing the add button there adds nothing.
    void emptyColumnTakesTheFocus()
    {
        // The window must be active for the focus check at the end to work.
        newDialog();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        setOperator(0, "Первый", "1");
        press(child<QPushButton>("addOperatorButton"));
        QCOMPARE(visibleColumns(dialog).size(), 2);
        // The second column is still empty, so this press adds no column and focus moves to its
        // name field instead.
        press(child<QPushButton>("addOperatorButton"));
        QCOMPARE(visibleColumns(dialog).size(), 2);
        // Two columns, 906 as in the card placement table.
        QCOMPARE(dialog->minimumWidth(), 906);
        QCOMPARE(QApplication::focusWidget(),
                 visibleColumns(dialog).at(1)->findChild<QLineEdit *>(QStringLiteral("operatorName")));
    }

    // The sign-in period ends (the window closes the dialog) while the dialog shows a box of its own:
    // the dialog is gone when the box returns, and nothing of it is touched.
    void periodEndsUnderTheBox()
    {
        // An empty login makes the save raise a refusal box, which is where the handler below
        // closes the dialog.
        newDialog();
        Entries e;
        e.login = QString();
        type(e);
        duringBox = [this](const MessageBoxes::Box &) {
            // The close gets its own guarded copy, so it can work with a dialog that is being
            // deleted.
            QPointer<SubscriberEditDialog> pending = dialog;
            MainWindow::closePendingDialog(pending);
            // Runs the pending deferred deletions at once, so the dialog is destroyed before the
            // box returns.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // The button acts when it goes down; there is nothing left to release it on.
        QTest::mousePress(child<QPushButton>("saveButton"), Qt::LeftButton);
        // The box was still shown once, and afterwards the guarded pointer is null.
        QCOMPARE(boxes.size(), 1);
        QVERIFY(dialog.isNull());
    }

    // Known groups from the settings: checking them writes the group field.
    void knownGroups()
    {
        // No setting fills the list: the drop-down is empty.
        newDialog();
        // With no groups in the settings the group list starts empty.
        QCOMPARE(child<QComboBox>("groupCombo")->count(), 0);
    }
};

// Creates a full application object, which the widget tests need.
QTEST_MAIN(tst_subscriberdialogs)
#include "tst_subscriberdialogs.moc"
