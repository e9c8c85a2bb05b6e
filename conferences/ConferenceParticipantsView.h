// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListView>
#include <QVariant>
#include <QVector>

// The members of the conference selected in the conference list, coloured by call state, with the
// dispatcher's per-member controls behind two icons of each row: mute or unmute, recall, hang up a
// call being placed, drop a member, or clear a finished row. It tells the window whether the
// conference has rows and whether any of them can be recalled. Rows cannot be selected.
class ConferenceParticipantsView : public QListView
{
    Q_OBJECT
public:
    enum class Zone
    {
        None,
        StateIcon,
        HangUp
    };
    enum class Action
    {
        None,
        Mute,
        Unmute,
        Recall,
        HangUp, // a call being placed
        Kick,
        Remove // the row only, nothing is sent
    };

    explicit ConferenceParticipantsView(QWidget *parent = nullptr);

    // The member model of the conference to show, or none. The conference row keeps the model; the
    // view only points at it.
    void setModel(QAbstractItemModel *model) override;
    void doItemsLayout() override;

    // Which icon zone of a row (its rectangle as shown) a point falls in.
    static Zone zoneAt(const QRect &row, bool pstn, const QPoint &pos);
    // What a click in a zone of a row in this state does.
    static Action actionFor(int state, Zone zone, bool canSpeak);

    // Ends the conference shown: every row as a click on its hang-up icon would (calls being placed
    // are hung up, members dropped, the other rows removed), each row once, top to bottom. When the
    // last row goes, the conference and its model may go with it; nothing of either is used then.
    void hangUpAll();

signals:
    // A recall of a member: `pstn` for a number dialled through the telephone gateway.
    void callToConference(QString confName, QString uri, bool pstn);
    void canRecallToConference(bool canRecall);
    void haveParticipants(bool have);

public slots:
    // Reply to a hang-up: when the call no longer exists, its row goes.
    void killResponse(QString res, QVariant ctx);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void updateEditorGeometries() override;

protected slots:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    // Carries out a click's action on a row, or its part in ending the conference; the row (and the
    // model) may be gone afterwards.
    void perform(Action action, const QModelIndex &row, bool endingConference = false);
    // Recounts everything for this model (none: nothing to show).
    void takeModel(QAbstractItemModel *model);
    void setHasRows(bool value);
    // Emits the recall state when whether any row can be recalled differs from before a change.
    void recallableChanged(bool wasEmpty);

    // Whether each row of the model, in row order, can be recalled, and how many can.
    QVector<bool> recallableRows;
    int recallableCount = 0;
    bool hasRows = false;
    // Rows came or went and the list view lays them out again later, which places the calling
    // animations as well.
    bool layoutPending = false;
};
