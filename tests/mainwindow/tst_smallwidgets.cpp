// SPDX-License-Identifier: GPL-3.0-or-later
// Key handling and painting of the small widget classes.
#include "ComboBoxWithApplyFilter.h"
#include "DateEditWithApplyFilter.h"
#include "DoubleLineButton.h"
#include "EditorWithTextBackground.h"
#include "EventCounter.h"
#include "LineEditEscapeKey.h"
#include "PacedRepaint.h"
#include "PaintedRegion.h"
#include "RepaintPacing.h"
#include "TimeEditWithApplyFilter.h"
#include "WindowShortcuts.h"

#include <QDialog>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <limits>

namespace {

// Chooses the class by name; the caller owns the editor, which hintShownOnlyWhileEmpty holds in a
// QScopedPointer.
QLineEdit *makeHintEditor(const QString &kind)
{
    if (kind == QLatin1String("LineEditEscapeKey"))
        return new LineEditEscapeKey;
    return new EditorWithTextBackground;
}

void setHint(QLineEdit *editor, const QString &hint, int offset = 0)
{
    // Only EditorWithTextBackground takes an offset. For a LineEditEscapeKey the offset is
    // ignored, and any other editor is assumed to be an EditorWithTextBackground.
    if (auto *escape = qobject_cast<LineEditEscapeKey *>(editor))
        escape->setHint(hint);
    else
        static_cast<EditorWithTextBackground *>(editor)->setHint(hint, offset);
}

QImage render(QWidget *widget)
{
    // grab paints the widget offscreen, so no window needs to be shown.
    return widget->grab().toImage();
}

// Leftmost column in which two pictures of the same size differ; -1 when they are equal.
int firstDifferentColumn(const QImage &a, const QImage &b)
{
    // The scan runs column by column, so the first difference found is in the leftmost differing
    // column. Both pictures must be the same size.
    for (int x = 0; x < a.width(); ++x)
        for (int y = 0; y < a.height(); ++y)
            if (a.pixel(x, y) != b.pixel(x, y))
                return x;
    return -1;
}

// Makes each paint of a widget cost its thread at least the given processor time.
class SlowPaint : public QObject
{
public:
    // Installs itself on the widget, so every later Paint event for that widget passes through
    // eventFilter.
    SlowPaint(QWidget *widget, qint64 microseconds) : microseconds(microseconds)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // The busy loop measures the thread's processor time, the same clock PacedRepaint
            // reads, so the cost it sees is at least the given amount even on a busy machine.
            const qint64 start = PacedRepaint::threadMicroseconds();
            while (PacedRepaint::threadMicroseconds() - start < microseconds) {
            }
        }
        // Returning false lets the widget still handle the Paint event and paint as usual.
        return false;
    }

private:
    const qint64 microseconds;
};

} // namespace

class tst_smallwidgets : public QObject
{
    Q_OBJECT
private slots:
    // Alt+F or Meta+F alone toggles the users group, and any extra modifier spoils it. Ctrl+Q
    // quits with or without Shift. Key releases do nothing.
    void windowShortcuts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("showHide");
        QTest::addColumn<bool>("quit");

        const int press = QEvent::KeyPress;
        QTest::newRow("Alt+F") << press << int(Qt::Key_F) << int(Qt::AltModifier) << true << false;
        QTest::newRow("Meta+F") << press << int(Qt::Key_F) << int(Qt::MetaModifier) << true << false;
        QTest::newRow("Alt+Shift+F") << press << int(Qt::Key_F) << int(Qt::AltModifier | Qt::ShiftModifier)
                                     << false << false;
        QTest::newRow("Alt+Meta+F") << press << int(Qt::Key_F) << int(Qt::AltModifier | Qt::MetaModifier)
                                    << false << false;
        QTest::newRow("F alone") << press << int(Qt::Key_F) << int(Qt::NoModifier) << false << false;
        QTest::newRow("Alt+F released")
            << int(QEvent::KeyRelease) << int(Qt::Key_F) << int(Qt::AltModifier) << false << false;
        QTest::newRow("Ctrl+Q") << press << int(Qt::Key_Q) << int(Qt::ControlModifier) << false << true;
        QTest::newRow("Ctrl+Shift+Q")
            << press << int(Qt::Key_Q) << int(Qt::ControlModifier | Qt::ShiftModifier) << false << true;
        QTest::newRow("Alt+Q") << press << int(Qt::Key_Q) << int(Qt::AltModifier) << false << false;
        QTest::newRow("Q alone") << press << int(Qt::Key_Q) << int(Qt::NoModifier) << false << false;
    }
    void windowShortcuts()
    {
        QFETCH(int, type);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, showHide);
        QFETCH(bool, quit);

        // A plain QObject is enough, because eventFilter is called directly with no event loop and
        // no widget.
        QObject window;
        WindowShortcuts filter(&window);
        QSignalSpy showSpy(&filter, &WindowShortcuts::ShowHideAllUsersGroup);
        QSignalSpy quitSpy(&filter, &WindowShortcuts::quit);
        QKeyEvent event(QEvent::Type(type), key, Qt::KeyboardModifiers(modifiers));

        const bool consumed = filter.eventFilter(&window, &event);
        QCOMPARE(showSpy.count(), showHide ? 1 : 0);
        QCOMPARE(quitSpy.count(), quit ? 1 : 0);
        QCOMPARE(consumed, showHide || quit); // unmatched keys must reach the window
    }

    // The dialog would treat Escape as reject, so the filter line must take the key itself.
    void escapeStaysInFilterLine()
    {
        QDialog dialog;
        auto *line = new LineEditEscapeKey;
        (new QVBoxLayout(&dialog))->addWidget(line);
        QSignalSpy escapes(line, &LineEditEscapeKey::EscapeKeyPressed);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QTest::keyClicks(line, QStringLiteral("ab"));
        QTest::keyClick(line, Qt::Key_Escape);
        QCOMPARE(escapes.count(), 1);
        // Handed on, Escape would have closed the dialog.
        QCOMPARE(rejected.count(), 0);
        QVERIFY(dialog.isVisible());
        // Escape must neither clear the typed text nor pass on.
        QCOMPARE(line->text(), QStringLiteral("ab"));
    }

    void hintShownOnlyWhileEmpty_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("filter line") << QStringLiteral("LineEditEscapeKey");
        QTest::newRow("hint editor") << QStringLiteral("EditorWithTextBackground");
    }
    // Runs for both editor classes and compares whole grabbed pictures at each step.
    void hintShownOnlyWhileEmpty()
    {
        QFETCH(QString, kind);
        QScopedPointer<QLineEdit> editor(makeHintEditor(kind));
        editor->resize(220, 32);

        // The picture with no hint serves as the reference for "nothing painted".
        const QImage plain = render(editor.data());
        setHint(editor.data(), QStringLiteral("Введите имя"));
        const QImage withHint = render(editor.data());
        QVERIFY2(withHint != plain, "the hint is not painted");

        // With text typed, the picture must not change when the hint is removed, which shows the
        // hint was not drawn under the text.
        QTest::keyClick(editor.data(), Qt::Key_X);
        const QImage typedWithHint = render(editor.data());
        setHint(editor.data(), QString());
        QCOMPARE(render(editor.data()), typedWithHint); // the typed text hides the hint
        setHint(editor.data(), QStringLiteral("Введите имя"));

        // Backspace empties the editor again, and the picture must match the first one with the
        // hint.
        QTest::keyClick(editor.data(), Qt::Key_Backspace);
        QCOMPARE(editor->text(), QString());
        QCOMPARE(render(editor.data()), withHint);

        setHint(editor.data(), QString());
        QCOMPARE(render(editor.data()), plain); // no hint: nothing painted over the editor
    }

    // Both editors are the same size, so the picture of the hint-less editor can serve as the
    // reference for either class.
    void hintPosition()
    {
        const QString hint = QStringLiteral("Пароль");
        LineEditEscapeKey filterLine;
        EditorWithTextBackground editor;
        for (QLineEdit *e : {static_cast<QLineEdit *>(&filterLine), static_cast<QLineEdit *>(&editor)})
            e->resize(220, 32);
        const QImage plain = render(&editor);

        setHint(&filterLine, hint);
        setHint(&editor, hint, 0);
        const int filterLineLeft = firstDifferentColumn(render(&filterLine), plain);
        const int editorLeft = firstDifferentColumn(render(&editor), plain);
        // The hint's first painted column lies between 14 and 19 pixels, and both classes start it
        // at the same place.
        QVERIFY(filterLineLeft >= 14 && filterLineLeft < 20);
        QCOMPARE(editorLeft, filterLineLeft);

        // An offset of 20 moves the hint exactly 20 pixels to the right.
        setHint(&editor, hint, 20);
        QCOMPARE(firstDifferentColumn(render(&editor), plain), editorLeft + 20);

        // A larger hint font reaches further to the right.
        setHint(&editor, hint, 0);
        const QImage small = render(&editor);
        // A larger pixel size changes the painted hint.
        editor.setHintPixelSize(20);
        QVERIFY(render(&editor) != small);
    }

    // Only the left button emits clicked. A press alone is enough, as no release is sent.
    void buttonClicks_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("clicks");
        QTest::newRow("left") << int(Qt::LeftButton) << 1;
        QTest::newRow("right") << int(Qt::RightButton) << 0;
        QTest::newRow("middle") << int(Qt::MiddleButton) << 0;
    }
    void buttonClicks()
    {
        QFETCH(int, button);
        QFETCH(int, clicks);
        DoubleLineButton widget;
        QSignalSpy spy(&widget, &DoubleLineButton::clicked);
        QTest::mousePress(&widget, Qt::MouseButton(button), Qt::NoModifier, QPoint(30, 30));
        QCOMPARE(spy.count(), clicks);
    }

    void buttonPainting_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("title");
        QTest::newRow("selected") << true << QColor(41, 143, 204) << QColor(Qt::white);
        QTest::newRow("not selected") << false << QColor(Qt::white) << QColor(Qt::black);
    }
    void buttonPainting()
    {
        QFETCH(bool, selected);
        QFETCH(QColor, fill);
        QFETCH(QColor, title);
        DoubleLineButton widget;
        widget.setText(QStringLiteral("WWWWWWWW"));
        widget.setSubtitle(QStringLiteral("Подпись"));
        widget.setSelected(selected);
        // The height is fixed at 69 whatever the text, and the minimum width leaves room for at
        // least 256 pixels.
        QCOMPARE(widget.height(), 69);
        QVERIFY(widget.minimumWidth() >= 256);
        widget.resize(300, 69);
        const QImage image = render(&widget);

        // The fill reaches from inside the left edge to the bottom-right corner.
        QCOMPARE(image.pixelColor(10, 34), fill);
        QCOMPARE(image.pixelColor(299, 68), fill);
        // The leftmost column is left to the background beneath.
        QVERIFY(image.pixelColor(0, 34) != QColor(41, 143, 204));
        // The title is drawn from x 24 in its pen.
        bool titleFound = false;
        // The title is searched in its own pen colour, in the upper half from x 24.
        for (int x = 24; x < 120 && !titleFound; ++x)
            for (int y = 0; y < 34 && !titleFound; ++y)
                titleFound = image.pixelColor(x, y) == title;
        QVERIFY(titleFound);
        // Columns 1 to 23 hold only the fill, so nothing of the title is drawn left of x 24.
        for (int y = 0; y < 69; ++y)
            for (int x = 1; x < 24; ++x)
                QCOMPARE(image.pixelColor(x, y), fill);
    }

    void buttonRepaintsOnlyOnChange()
    {
        DoubleLineButton widget;
        EventCounter paints(QEvent::Paint);
        widget.installEventFilter(&paints);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        // The show produces its own paints, which are counted, flushed and then set aside before
        // the checks.
        QTRY_VERIFY(paints.count > 0);
        QCoreApplication::sendPostedEvents();
        paints.count = 0;

        // Setting the value the button already holds must not schedule a repaint.
        widget.setSelected(false); // the current value
        QCoreApplication::sendPostedEvents();
        QCOMPARE(paints.count, 0);

        widget.setSelected(true);
        // Each real change of state or subtitle causes exactly one more paint.
        QTRY_COMPARE(paints.count, 1);
        widget.setSubtitle(QStringLiteral("x"));
        QTRY_COMPARE(paints.count, 2);
    }

    // When a window asked to repaint at the given moments repaints, with a timer that fires on time.
    // Each repaint costs the next of `costs` (the last one again when they run out); the rest after
    // it is three times that, at least 1 and at most 10.
    void repaintPacing_data()
    {
        QTest::addColumn<QList<int>>("asked");
        QTest::addColumn<QList<int>>("costs");
        QTest::addColumn<QList<int>>("painted");
        // The burst asks at every moment from 0 to 25.
        QList<int> burst;
        for (int t = 0; t <= 25; ++t)
            burst << t;
        QTest::newRow("first request: at once") << QList<int>{100} << QList<int>{1} << QList<int>{100};
        QTest::newRow("after the rest: each at once")
            << QList<int>{0, 3, 30} << QList<int>{1} << QList<int>{0, 3, 30};
        // The repaint at 0 costs 1, so the rest lasts 3. The request at 2 falls within it and is
        // painted at 3.
        QTest::newRow("within the rest: at its end") << QList<int>{0, 2} << QList<int>{1} << QList<int>{0, 3};
        QTest::newRow("several within: once") << QList<int>{0, 1, 1, 2} << QList<int>{1} << QList<int>{0, 3};
        QTest::newRow("after the deferred one: a rest later")
            << QList<int>{0, 2, 4} << QList<int>{1} << QList<int>{0, 3, 6};
        QTest::newRow("quiet after a burst: at once")
            << QList<int>{0, 1, 2, 20} << QList<int>{1} << QList<int>{0, 3, 20};
        // 1 -> 3, 3 -> 9, 0 -> the shortest rest.
        QTest::newRow("rest in proportion to each repaint's cost")
            << QList<int>{0, 1, 4, 5, 15, 16, 16} << QList<int>{1, 3, 0} << QList<int>{0, 3, 12, 15, 16, 17};
        // A cost of 5 would give a rest of 15, which is capped at 10. The request at 25 waits
        // until 30.
        QTest::newRow("costly repaints in a burst: one each longest rest")
            << burst << QList<int>{5} << QList<int>{0, 10, 20, 30};
    }
    void repaintPacing()
    {
        QFETCH(QList<int>, asked);
        QFETCH(QList<int>, costs);
        QFETCH(QList<int>, painted);
        // As these rows use it, the rule holds the shortest rest, the longest rest and the factor.
        RepaintPacing pacing({1, 10, 3});
        QList<int> out;
        // Records each repaint and reports to the pacing what it cost, using costs by the
        // repaint's position.
        const auto repaint = [&](qint64 at) {
            out << int(at);
            pacing.repainted(at, costs.value(out.size() - 1, costs.last()));
        };
        bool timerRuns = false;
        // Stands in for a single-shot timer. It fires before the next request whenever its due
        // time has passed.
        const auto fireTimer = [&](qint64 until) {
            if (timerRuns && pacing.dueAt() <= until) {
                timerRuns = false;
                repaint(pacing.dueAt());
            }
        };
        for (const int t : asked) {
            fireTimer(t);
            switch (pacing.ask(t)) {
            case RepaintPacing::Answer::Now:
                repaint(t);
                break;
            case RepaintPacing::Answer::Later:
                // Later must only be answered while no timer is pending, and Waiting only while
                // one is.
                QVERIFY(!timerRuns);
                timerRuns = true;
                break;
            case RepaintPacing::Answer::Waiting:
                QVERIFY(timerRuns);
                break;
            }
        }
        // Fires any timer still pending after the last request.
        fireTimer(std::numeric_limits<qint64>::max());
        QCOMPARE(out, painted);
    }

    // The console's own rule (microseconds): the rest after a repaint is four times what it cost, at
    // least 1 ms and at most 4 ms.
    void consoleRests_data()
    {
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<qint64>("rest");
        QTest::newRow("nothing: the shortest rest") << qint64(0) << qint64(1000);
        QTest::newRow("a quarter millisecond: four times is the shortest") << qint64(250) << qint64(1000);
        QTest::newRow("four times the cost") << qint64(300) << qint64(1200);
        QTest::newRow("just below the longest") << qint64(999) << qint64(3996);
        QTest::newRow("a quarter of the longest") << qint64(1000) << qint64(4000);
        QTest::newRow("costly: the longest rest") << qint64(5000) << qint64(4000);
    }
    void consoleRests()
    {
        QFETCH(qint64, cost);
        QFETCH(qint64, rest);
        // defaultRule expresses the rule in microseconds: 250 µs × 4 = 1000, and 5000 µs × 4 is
        // capped at 4000.
        QCOMPARE(RepaintPacing(PacedRepaint::defaultRule).restAfter(cost), rest);
    }

    // Through a window: a change after a quiet while is painted on the next turn of the event loop;
    // changes during the rest after it are painted once at its end, all of them. The rest follows
    // what the repaint cost the thread: a hundred times at least 5 ms of processor time.
    void pacedRepaint()
    {
        QWidget window;
        auto *part = new QWidget(&window);
        part->setGeometry(0, 0, 200, 200);
        window.resize(200, 200);
        EventCounter paints(QEvent::Paint);
        part->installEventFilter(&paints);
        // PaintedRegion gathers the regions painted on the part since the last reset.
        PaintedRegion painted(part);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(paints.count > 0);
        QCoreApplication::sendPostedEvents();
        // The slowdown is installed only after the first paints, so only the measured repaints
        // cost 5 ms.
        SlowPaint slow(part, 5000);
        // The rule is a shortest rest of 1 ms, a longest of 60 s and a factor of 100. A repaint
        // costing at least 5 ms therefore rests at least 500 ms. The window owns the pacer.
        new PacedRepaint(&window, {1000, 60 * 1000000, 100});
        paints.count = 0;
        painted.region = QRegion();

        // The first change after a quiet period is painted when the posted events are delivered,
        // with no wait.
        part->update(QRect(0, 0, 200, 10));
        QCoreApplication::sendPostedEvents();
        QElapsedTimer sinceRepaint;
        sinceRepaint.start();
        QCOMPARE(paints.count, 1);
        QCOMPARE(painted.region, QRegion(0, 0, 200, 10));

        // Nineteen more strips change during the rest, together covering the rest of the 200×200
        // part.
        for (int i = 1; i < 20; ++i) {
            part->update(QRect(0, 10 * i, 200, 10));
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE_WITH_TIMEOUT(painted.region, QRegion(0, 0, 200, 200), 60000);
        // The rest should last at least 500 ms; the check allows 450 as a margin.
        QVERIFY2(sinceRepaint.elapsed() >= 450, qPrintable(QString::number(sinceRepaint.elapsed())));
        // Once at the end of the rest; once more if the loop outlasted it.
        QVERIFY2(paints.count <= 3, qPrintable(QString::number(paints.count)));
    }

    void filterEditorsReportEnter_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("reports");
        // Each editor gets three rows: Return and keypad Enter must report, and Up must not.
        for (const char *editor : {"combo", "date", "time"}) {
            QTest::addRow("%s Return", editor) << QString::fromLatin1(editor) << int(Qt::Key_Return) << 1;
            QTest::addRow("%s keypad Enter", editor)
                << QString::fromLatin1(editor) << int(Qt::Key_Enter) << 1;
            QTest::addRow("%s Up", editor) << QString::fromLatin1(editor) << int(Qt::Key_Up) << 0;
        }
    }
    void filterEditorsReportEnter()
    {
        QFETCH(QString, editor);
        QFETCH(int, key);
        QFETCH(int, reports);
        QScopedPointer<QWidget> widget;
        QScopedPointer<QSignalSpy> spy;
        if (editor == QLatin1String("combo")) {
            auto *combo = new ComboBoxWithApplyFilter;
            combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
            spy.reset(new QSignalSpy(combo, &ComboBoxWithApplyFilter::ApplyFilterByEnterPressed));
            widget.reset(combo);
        } else if (editor == QLatin1String("date")) {
            auto *date = new DateEditWithApplyFilter;
            spy.reset(new QSignalSpy(date, &DateEditWithApplyFilter::ApplyFilterByEnterPressed));
            widget.reset(date);
        } else {
            auto *time = new TimeEditWithApplyFilter;
            spy.reset(new QSignalSpy(time, &TimeEditWithApplyFilter::ApplyFilterByEnterPressed));
            widget.reset(time);
        }
        // Key_Enter is sent with the keypad modifier, the way a real keypad key arrives.
        QTest::keyClick(widget.data(), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(spy->count(), reports);
    }

    void dateCommittedBeforeFilterApplies()
    {
        DateEditWithApplyFilter edit;
        edit.setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit.setDate(QDate(2020, 1, 1));
        edit.setKeyboardTracking(false); // the value changes only when the editor commits it
        edit.show();
        // The editor must be the active window with focus, or the typed keys would not reach it.
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        QDate seen;
        connect(&edit, &DateEditWithApplyFilter::ApplyFilterByEnterPressed, this,
                [&] { seen = edit.date(); });

        edit.setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClicks(&edit, QStringLiteral("15"));
        // The text already shows day 15, but the date is still the old one because nothing has
        // been committed yet.
        QCOMPARE(edit.text(), QStringLiteral("15.01.2020"));
        QCOMPARE(edit.date(), QDate(2020, 1, 1));
        QTest::keyClick(&edit, Qt::Key_Return);
        // The handler sees the 15th, so Return commits the typed date before
        // ApplyFilterByEnterPressed is emitted.
        QCOMPARE(seen, QDate(2020, 1, 15));
    }
};

// Creates the application object needed for widgets and runs every private slot in order.
QTEST_MAIN(tst_smallwidgets)
#include "tst_smallwidgets.moc"
