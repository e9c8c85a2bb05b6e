// SPDX-License-Identifier: GPL-3.0-or-later
// The conference list as a model: its rows and roles, subscribers dropped onto it, what it tells of
// members and of the dispatcher's own conferences, and the primary conference through changes of the
// settings. The server's conference list is read in ConferenceListModelList.cpp, member events in
// ConferenceListModelEvents.cpp, the outcome of calls in ConferenceListModelCalls.cpp.
#include "ConferenceListModel.h"

#include "ConferenceMembers.h"
#include "ConferenceParticipantsModel.h"
#include "DeferredAutoDelete.h"
#include "Globals.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QDataStream>
#include <QDebug>
#include <QMimeData>
#include <QSet>

using namespace ConferenceMembers;

namespace {

// Accepts every member state, so isUserInConference can walk each row of an address and judge the
// state itself.
bool anyState(int)
{
    return true;
}

} // namespace

// Every item gets its own member model; copies of the item, as QList makes them, share that model
// through the shared pointer.
ConferenceListModel::ConferenceItem::ConferenceItem() : memberModel(new ConferenceParticipantsModel) {}

// Renaming goes through here, so the member model always knows the name of the conference it
// belongs to.
void ConferenceListModel::ConferenceItem::setName(const QString &value)
{
    name = value;
    memberModel->setConferenceName(value);
}

void ConferenceListModel::ConferenceItem::setActive(bool value)
{
    active = value;
    // An inactive row never keeps the non-privileged mark; setData's ActiveRole case adds
    // HasNonPrivilegedRole to its change notice for this reason.
    if (!value)
        hasNonPrivileged = false;
}

ConferenceListModel::ConferenceListModel(QObject *parent) : FlatListModel(parent)
{
    // An empty configured display name falls back to the id, so the primary row always shows some
    // text.
    primaryConferenceId = config.PrimaryConferenceId;
    primaryConferenceDisplayName = config.PrimaryConferenceDisplayName.isEmpty()
                                       ? primaryConferenceId
                                       : config.PrimaryConferenceDisplayName;
    // The primary conference takes row 0 before any server data arrives; insertRow creates the
    // item through insertDefaultItems, and setData then names it.
    insertRow(0);
    setData(index(0, 0), primaryConferenceId, Qt::DisplayRole);
    // After the primary row: its member model sees every job result before this model does.
    if (esl)
        connect(esl, &EventSocketClient::backgroundJob, this, &ConferenceListModel::backgroundJob);
}

ConferenceListModel::~ConferenceListModel()
{
    // A pending removal parented to a member model holds that model; with no event loop left to fire
    // it, the two would keep each other alive.
    for (const ConferenceItem &row : qAsConst(conferenceRows))
        qDeleteAll(
            row.memberModel->findChildren<DeferredAutoDelete *>(QString(), Qt::FindDirectChildrenOnly));
}

int ConferenceListModel::columnCount(const QModelIndex &parent) const
{
    // The list is flat, so only the root has children, and they have a single column.
    return parent.isValid() ? 0 : 1;
}

QString ConferenceListModel::conferenceDisplayName(const QString &name) const
{
    // For example, with primary id "3000" and display name "Main", "3000" gives "Main", and any
    // other name comes back unchanged.
    return name == primaryConferenceId ? primaryConferenceDisplayName : name;
}

QVariant ConferenceListModel::data(const QModelIndex &index, int role) const
{
    // Indexes past the end of conferenceRows give an empty value instead of reading out of range.
    if (!index.isValid() || index.row() >= conferenceRows.size())
        return QVariant();
    const ConferenceItem &item = conferenceRows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Views get the display name here, while ConferenceNameRole gives the raw name that calls
        // and lookups need.
        return conferenceDisplayName(item.name);
    case NumParticipantsRole:
        // The count is not stored on the row; it is read live from the member model on each
        // request.
        return item.memberModel->rowCount();
    case ConferenceNameRole:
        return item.name;
    case ActiveRole:
        return item.active;
    case HasNonPrivilegedRole:
        return item.hasNonPrivileged;
    default:
        return QVariant();
    }
}

// Unlike data(), DisplayRole here sets the raw conference name, and every accepted change is
// announced with just the roles it touched.
bool ConferenceListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= conferenceRows.size())
        return false;
    ConferenceItem &item = conferenceRows[index.row()];
    QVector<int> roles{role};
    switch (role) {
    case Qt::DisplayRole:
        item.setName(value.toString());
        break;
    // The passed value is ignored, because the member model's current row count decides. A removal
    // returns removeRow's result and sends no dataChanged.
    case NumParticipantsRole:
        // The member model reports its size here: an empty ordinary conference goes away.
        if (item.memberModel->rowCount() == 0 && item.name != primaryConferenceId)
            return removeRow(index.row());
        break;
    case ActiveRole:
        // Turning a row inactive also clears its mark through setActive, so the notice names both
        // roles.
        if (!value.toBool() && item.hasNonPrivileged)
            roles << HasNonPrivilegedRole;
        item.setActive(value.toBool());
        break;
    case HasNonPrivilegedRole:
        // Set again at every join of a plain member; the row shows nothing of it, and a notice would
        // repaint it each time under a busy server.
        if (item.hasNonPrivileged == value.toBool())
            return true;
        item.hasNonPrivileged = value.toBool();
        break;
    default:
        // Other roles are refused, and no notice goes out.
        return false;
    }
    emit dataChanged(index, index, roles);
    return true;
}

bool ConferenceListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int column,
                                          const QModelIndex &) const
{
    // Only payloads in the user list's URI format are accepted, dropped onto column 0 or between
    // rows (column -1).
    return data && data->hasFormat(UserListModel::uriMimeType()) && column <= 0;
}

bool ConferenceListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                       const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // An ignored drop counts as handled but changes nothing.
    if (action == Qt::IgnoreAction)
        return true;
    QModelIndex target = parent;
    // A drop outside any row starts a new conference and targets it. If the conference cannot be
    // created, the drop fails.
    if (!target.isValid()) {
        const int created = createConference();
        if (created < 0)
            return false;
        target = index(created, 0);
    }

    // The set drops duplicate addresses, so an address dragged twice yields one call or one row.
    // Its iteration order is unspecified.
    QSet<QString> uris;
    QDataStream stream(data->data(UserListModel::uriMimeType()));
    // Strings are read until the data runs out. A failed read stops the loop, and the addresses
    // already read are kept.
    while (!stream.atEnd()) {
        QString uri;
        stream >> uri;
        if (stream.status() != QDataStream::Ok)
            break;
        uris.insert(uri);
    }

    const QString conference = target.data(ConferenceNameRole).toString();
    // A conference the server runs gets a call per address, and this method adds no member rows
    // for it.
    if (target.data(ActiveRole).toBool()) {
        for (const QString &uri : qAsConst(uris))
            emit callToConference(conference, uri);
        return true;
    }
    // An inactive conference only gets planned rows with the virtual member id. Addresses already
    // present in any state are skipped, and so is an address whose row cannot be inserted.
    const QSharedPointer<ConferenceParticipantsModel> model = participantsModelAt(target.row());
    for (const QString &uri : qAsConst(uris)) {
        if (model->findRow(ConferenceParticipantsModel::UriRole, uri).isValid())
            continue;
        const int memberRow = model->rowCount();
        if (!model->insertRow(memberRow))
            continue;
        model->setItemData(model->index(memberRow, 0), {{Members::StateRole, Members::Planned},
                                                        {Members::UriRole, uri},
                                                        {Members::MemberIdRole, kVirtual},
                                                        {Qt::DisplayRole, displayNameOf(uri)},
                                                        {Members::MemberTypeRole, QStringLiteral("member")}});
    }
    return true;
}

void ConferenceListModel::insertDefaultItems(int row, int count)
{
    // This is FlatListModel's insertion hook; each inserted item comes with a fresh member model.
    for (int i = 0; i < count; ++i)
        conferenceRows.insert(row, ConferenceItem());
}

void ConferenceListModel::eraseItems(int row, int count)
{
    // Erased items release their share of the member model, so a model still held elsewhere, such
    // as by a pending removal, outlives its row.
    conferenceRows.erase(conferenceRows.begin() + row, conferenceRows.begin() + row + count);
}

Qt::ItemFlags ConferenceListModel::flags(const QModelIndex &index) const
{
    // The root accepts drops so that a drop on empty space reaches dropMimeData with an invalid
    // parent and creates a conference.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
}

int ConferenceListModel::rowOf(const QString &name) const
{
    // This is a linear search on the raw name: the first match wins, and -1 means no such
    // conference.
    for (int row = 0; row < conferenceRows.size(); ++row) {
        if (conferenceRows.at(row).name == name)
            return row;
    }
    return -1;
}

QSharedPointer<ConferenceParticipantsModel> ConferenceListModel::participantsModelAt(int row) const
{
    // An out-of-range row gives a null pointer, which callers must check.
    if (row < 0 || row >= conferenceRows.size())
        return {};
    return conferenceRows.at(row).memberModel;
}

QSharedPointer<ConferenceParticipantsModel>
ConferenceListModel::getParticipantsModel(const QString &name) const
{
    const int row = rowOf(name);
    if (row < 0) {
        // An unknown name gives a null pointer after a warning, and callers return early on it.
        qWarning().noquote()
            << "ConferenceListModel::getParticipantsModel(): access to nonexistent conference" << name;
        return {};
    }
    return conferenceRows.at(row).memberModel;
}

int ConferenceListModel::rowHolding(const ConferenceParticipantsModel *members) const
{
    for (int row = 0; row < conferenceRows.size(); ++row) {
        // Rows are matched by the identity of the model object, not by content.
        if (conferenceRows.at(row).memberModel.data() == members)
            return row;
    }
    return -1;
}

bool ConferenceListModel::isUserInConference(const QString &conference, const QString &uri) const
{
    qDebug().noquote() << "ConferenceListModel::isUserInConference(" << conference << "," << uri;
    const int row = rowOf(conference);
    if (row < 0) {
        qDebug() << "ConferenceListModel::isUserInConference(): no such conference";
        return false;
    }
    const Members &model = *conferenceRows.at(row).memberModel;
    // Every row of the address is visited, whatever its state. For example, a Left row followed by
    // a Ringing row still gives true, since any Calling, Ringing or InConference row is enough.
    for (QModelIndex member = model.findMember(uri, anyState); member.isValid();
         member = model.findMember(uri, anyState, member.row() + 1)) {
        const int state = member.data(Members::StateRole).toInt();
        qDebug() << "ConferenceListModel::isUserInConference(): found in state" << state;
        if (state == ConferenceParticipantsModel::Calling || state == ConferenceParticipantsModel::Ringing ||
            state == ConferenceParticipantsModel::InConference) {
            qDebug() << "ConferenceListModel::isUserInConference(): Yes";
            return true;
        }
    }
    qDebug() << "ConferenceListModel::isUserInConference(): No";
    return false;
}

QString ConferenceListModel::memberIdOf(const QString &conference, const QString &uri) const
{
    const int row = rowOf(conference);
    if (row < 0)
        return QString();
    // The first in-conference row of the address is used. With none, the invalid index yields an
    // empty string.
    return conferenceRows.at(row)
        .memberModel->findMember(uri, isInConference)
        .data(Members::MemberIdRole)
        .toString();
}

bool ConferenceListModel::hasNonPrivilegedParticipants(const QString &conference) const
{
    qDebug().noquote() << "ConferenceListModel::hasNonPrivilegedParticipants(" << conference;
    const int row = rowOf(conference);
    if (row < 0) {
        qDebug() << "ConferenceListModel::hasNonPrivilegedParticipants(): no such conference";
        return false;
    }
    // The answer comes from the member model itself, not from the row's hasNonPrivileged flag.
    const QModelIndex member = conferenceRows.at(row).memberModel->firstNonPrivilegedMember();
    if (member.isValid()) {
        qDebug().noquote() << "ConferenceListModel::hasNonPrivilegedParticipants(): Yes,"
                           << member.data(ConferenceParticipantsModel::UriRole).toString();
        return true;
    }
    qDebug() << "ConferenceListModel::hasNonPrivilegedParticipants(): No";
    return false;
}

QString ConferenceListModel::currentDispatcherConference() const
{
    // The std::set is ordered, so "current" means the alphabetically first conference the
    // dispatcher is in, not the last one entered.
    return dispatcherConferences.empty() ? QString() : *dispatcherConferences.begin();
}

bool ConferenceListModel::isDispatcherInConference(const QString &name) const
{
    return dispatcherConferences.count(name) > 0;
}

bool ConferenceListModel::isDispatcherInAnyConference() const
{
    return !dispatcherConferences.empty();
}

int ConferenceListModel::createConference()
{
    // The configured prefix is used, or the built-in one when the configuration leaves it empty.
    const QString prefix =
        config.NewConferencePrefix.isEmpty() ? QStringLiteral("конференция-") : config.NewConferencePrefix;
    QSet<QString> taken;
    for (int row = 0; row < conferenceRows.size(); ++row)
        taken.insert(index(row, 0).data(Qt::DisplayRole).toString());
    QString name;
    // Numbers are tried from 1 upward. For example, with prefix P and names P1 and P2 taken, the
    // new conference is P3.
    for (int n = 1;; ++n) {
        name = prefix + QString::number(n);
        if (!taken.contains(name))
            break;
    }
    // The new conference is appended at the end, and -1 reports a failed insert.
    const int row = conferenceRows.size();
    if (!insertRow(row))
        return -1;
    setData(index(row, 0), name, Qt::DisplayRole);
    return row;
}

void ConferenceListModel::configChanged()
{
    const QString newId = config.PrimaryConferenceId;
    const QString newDisplay =
        config.PrimaryConferenceDisplayName.isEmpty() ? newId : config.PrimaryConferenceDisplayName;
    // When neither the id nor the display name changed, nothing needs repainting.
    if (newId == primaryConferenceId && newDisplay == primaryConferenceDisplayName)
        return;
    // With the same id, only the primary row's text changes, so a repaint of that row is enough.
    if (newId == primaryConferenceId) {
        primaryConferenceDisplayName = newDisplay;
        const int row = rowOf(primaryConferenceId);
        if (row < 0)
            qCritical() << "ConferenceListModel::configChanged(): default conference not found!";
        else
            emit dataChanged(index(row, 0), index(row, 0));
        return;
    }

    const int oldRow = rowOf(primaryConferenceId);
    const QString oldId = primaryConferenceId;
    // The id is switched before the old row is repainted, so that row now shows its raw name as an
    // ordinary conference.
    primaryConferenceId = newId;
    if (oldRow < 0) {
        qCritical().noquote() << "ConferenceListModel::configChanged(): default conference" << oldId
                              << "not found!";
    } else if (conferenceRows.at(oldRow).memberModel->rowCount() == 0) {
        removeRow(oldRow);
    } else if (!primaryConferenceDisplayName.isEmpty()) {
        emit dataChanged(index(oldRow, 0), index(oldRow, 0));
    }
    primaryConferenceDisplayName = newDisplay;
    const int newRow = rowOf(newId);
    // A new primary conference that is not yet listed goes in at row 0; one that is already listed
    // is repainted to show its display name.
    if (newRow < 0) {
        insertRow(0);
        setData(index(0, 0), newId, Qt::DisplayRole);
    } else if (!newDisplay.isEmpty()) {
        emit dataChanged(index(newRow, 0), index(newRow, 0));
    }
}

void ConferenceListModel::enterDispatcher(const QString &conference)
{
    // insert reports true only for a new name, so repeated add-member events of the dispatcher
    // signal entry once per conference.
    if (dispatcherConferences.insert(conference).second)
        emit dispatcherEnteredConference(conference);
}
