// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's records page as the dispatcher uses it: the real window (WindowFixture) whose
// record list reads the record tables of the test MariaDB with the dispatcher's account, and the
// steps of the page: filter, select, read what the page shows.
#pragma once

#include "../records/RecordsDatabase.h"
#include "ConferenceListModel.h"
#include "DateEditWithApplyFilter.h"
#include "EslTestKit.h"
#include "Globals.h"
#include "MainWindow.h"
#include "RecordListModel.h"
#include "RecordListView.h"
#include "TimeEditWithApplyFilter.h"
#include "WindowFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <algorithm>

class RecordsPage : public WindowFixture
{
public:
    // The dispatcher "100" and two subscribers in the directory.
    RecordsPage()
    {
        network.addSubscribers(
            {"100|Диспетчер|Смена|1|dispatcher", "1001|Анна|Альфа|1|", "1002|Борис|Альфа|1|"});
    }

    // Signs in, opens the window over the record tables and shows the records page.
    bool open()
    {
        if (!signIn())
            return false;
        RecordsDatabase::useDispatcherAccount();
        openWindow();
        trigger(QStringLiteral("Записи переговоров"));
        return window != nullptr;
    }

    // Sets the filter's editors, presses "Поиск" and waits until the first page is in. While the
    // filter runs its buttons are disabled and the wait label shows.
    bool search(const QDateTime &from, const QDateTime &to, int type = 0)
    {
        find<QComboBox>(QStringLiteral("recordTypeCombo"))->setCurrentIndex(type);
        find<DateEditWithApplyFilter>(QStringLiteral("recordFromDate"))->setDate(from.date());
        find<TimeEditWithApplyFilter>(QStringLiteral("recordFromTime"))->setTime(from.time());
        find<DateEditWithApplyFilter>(QStringLiteral("recordToDate"))->setDate(to.date());
        find<TimeEditWithApplyFilter>(QStringLiteral("recordToTime"))->setTime(to.time());
        press(QStringLiteral("recordSearchButton"));
        if (filtering() != QStringLiteral("searching"))
            return false;
        return waitUntil([this] { return filtering() == QStringLiteral("done"); });
    }
    // "searching": both buttons disabled, the wait label shown; "done": the opposite.
    QString filtering() const
    {
        const bool search = find(QStringLiteral("recordSearchButton"))->isEnabled();
        const bool clear = find(QStringLiteral("recordClearButton"))->isEnabled();
        const bool waiting = !find(QStringLiteral("recordWaitLabel"))->isHidden();
        if (!search && !clear && waiting)
            return QStringLiteral("searching");
        if (search && clear && !waiting)
            return QStringLiteral("done");
        return QStringLiteral("mixed");
    }

    // The titles the record list shows.
    QStringList listed() const
    {
        QStringList out;
        for (int row = 0; row < recordModel->rowCount(); ++row)
            out << recordModel->index(row, 0).data().toString();
        return out;
    }

    // Clicks the record with this title and waits until its recording has arrived.
    bool select(const QString &title)
    {
        const int row = listed().indexOf(title);
        if (row < 0)
            return false;
        QSignalSpy arrived(recordModel, &RecordListModel::recordingTime);
        clickRow(find<RecordListView>(QStringLiteral("recordView")), recordModel->index(row, 0));
        return waitUntil([&arrived] { return !arrived.isEmpty(); });
    }

    QString label(const QString &objectName) const { return find<QLabel>(objectName)->text(); }
    QSlider *slider() const { return find<QSlider>(QStringLiteral("positionSlider")); }
    // The numbers in the record's member list.
    QStringList members() const
    {
        QStringList out;
        const QAbstractItemModel *model = recordModel->participantsModel();
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, 0).data().toString();
        return out;
    }

    // The player's commands the server received from `from` on, without their blank line.
    QStringList playerCommands(int from = 0) const
    {
        QStringList out;
        const QList<QByteArray> all = server.receivedCommands();
        for (int i = from; i < all.size(); ++i)
            if (all[i].startsWith("api conference ") && !all[i].startsWith("api conference xml_list"))
                out << QString::fromUtf8(all[i]).chopped(2);
        return out;
    }
    int commandCount() const { return server.receivedCommands().size(); }

    // The dispatcher's line joins a conference on the server, and the console sees it there.
    bool dispatcherJoins(const QString &conference)
    {
        const auto &running = network.conferences();
        if (std::none_of(
                running.cbegin(), running.cend(),
                [&conference](const FreeSwitchNetwork::Conference &c) { return c.name == conference; }))
            network.createConference(conference);
        dispatcherMember = network.join(conference, QStringLiteral("100"));
        return waitUntil(
            [this, conference] { return conferenceModel->currentDispatcherConference() == conference; });
    }
    bool dispatcherLeaves(const QString &conference)
    {
        network.leave(conference, dispatcherMember);
        return waitUntil([] { return conferenceModel->currentDispatcherConference().isEmpty(); });
    }

    // The texts of the message boxes shown so far.
    QStringList boxTexts() const
    {
        QStringList out;
        for (const MessageBoxes::Box &box : boxes)
            out << box.text;
        return out;
    }

    RecordsDatabase db;
    QString dispatcherMember;
};

// Local time of a day and a time of day in seconds since the epoch, as the database stores it.
inline qint64 secondsAt(const QDate &day, const QTime &time)
{
    return QDateTime(day, time).toSecsSinceEpoch();
}
