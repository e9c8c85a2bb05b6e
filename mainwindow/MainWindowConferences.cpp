// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the conference page's operations. Creating a conference, ending the conference
// shown (calls being placed hung up, members dropped, the other rows cleared), calling its departed
// and failed members again, following the conference list's selection, and the dial pad that calls
// a telephone number into the selected conference.
#include "MainWindow.h"

#include "ConferenceListModel.h"
#include "ConferenceParticipantsModel.h"
#include "Globals.h"
#include "TelephoneNumberDlg.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>

using Members = ConferenceParticipantsModel;

void MainWindow::EditUsersListButtonPressed()
{
    // The conference comes into being on the server with its first call.
    if (conferenceModel)
        conferenceModel->createConference();
}

void MainWindow::EndConferenceButtonPressed()
{
    memberView.hangUpAll();
}

void MainWindow::StartConferenceButtonPressed()
{
    const QAbstractItemModel *members = memberView.model();
    if (!members)
        return;
    // A member reached through the telephone gateway is called again there.
    QSet<QString> users;
    QSet<QString> numbers;
    const QModelIndexList rows =
        members->match(members->index(0, 0), Members::RecallableRole, true, -1, Qt::MatchExactly);
    for (const QModelIndex &row : rows)
        (row.data(Members::PstnRole).toBool() ? numbers : users) << row.data(Members::UriRole).toString();
    callIntoSelected(users, numbers);
}

void MainWindow::conferenceSelected(QModelIndex index)
{
    memberView.setModel(conferenceModel ? conferenceModel->participantsModelAt(index.row()).data() : nullptr);
    memberTitleLabel->setText(index.data(Qt::DisplayRole).toString());
}

void MainWindow::conferenceDeselected(QModelIndex)
{
    // The title stays until the next selection.
    memberView.setModel(nullptr);
}

void MainWindow::conferenceRowsChanged(QModelIndex topLeft, QModelIndex bottomRight, QVector<int> roles)
{
    // A row is selected as it is inserted, before it gets its name; the primary conference is renamed
    // in the settings.
    if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole))
        return;
    const QModelIndexList selected = conferenceView.selectionModel()
                                         ? conferenceView.selectionModel()->selectedIndexes()
                                         : QModelIndexList();
    if (!selected.isEmpty() && selected.first().row() >= topLeft.row() &&
        selected.first().row() <= bottomRight.row())
        memberTitleLabel->setText(selected.first().data(Qt::DisplayRole).toString());
}

// ---- the dial pad

void MainWindow::buildDialPad()
{
    dialPad = new TelephoneNumberDlg;
    dialPad->setObjectName(QStringLiteral("dialPad"));
    // A panel of the window from now on, no window of its own.
    dialPad->setParent(this);
    dialPad->hide();
}

void MainWindow::TelephoneButtonPressed()
{
    if (dialPad->isVisible()) {
        dialPad->reject();
        dialPadOpen = false;
        return;
    }
    // The pad stands on the PSTN button, its bottom right corner at the button's top right one.
    const QPoint corner = pstnButton->mapTo(this, QPoint(pstnButton->frameGeometry().width(), 0));
    dialPad->move(corner - QPoint(dialPad->width(), dialPad->height()));
    dialPad->reset();
    dialPad->show();
    dialPad->raise();
    dialPad->setFocus();
    dialPad->focusNumberEditor();
    dialPadOpen = true;
}

void MainWindow::TelephoneNumberaccepted()
{
    dialPadOpen = false;
    const QString number = QString::fromUtf8(dialPad->number());
    QString conference;
    if (!selectedConference(conference))
        return;
    qInfo().noquote() << "calling pstn number" << number << "to conference" << conference;
    callToConference(conference, number, true);
}

void MainWindow::TelephoneNumberrejected()
{
    dialPadOpen = false;
    dialPad->reset();
}
