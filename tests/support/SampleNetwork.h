// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FreeSwitchNetwork.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class FreeSwitchStandIn;
class XMLConfig;

// A small network to try the console on: a few dozen subscribers in groups, some of them
// unregistered and one of those watched by the console; two conferences whose members take turns
// talking, some muted; and calls that are answered, ring for long, ring unanswered or find the line
// busy, depending on whom they reach.
class SampleNetwork : public QObject
{
    Q_OBJECT
public:
    // How a subscriber takes a call.
    enum class Reach
    {
        Answers,     // rings briefly, then joins
        AnswersLate, // rings for a while, then joins
        NoAnswer,    // rings until the call fails with NO_ANSWER
        Busy,        // fails at once with USER_BUSY
        Immediately  // joins at once (the dispatcher's own device answers automatically)
    };

    // The network of `server` for the domain the console signs in to (its server host).
    SampleNetwork(FreeSwitchStandIn *server, const QString &domain, QObject *parent = nullptr);

    FreeSwitchNetwork &network() { return net; }

    // The dispatcher's account, the subscriber the console watches and the primary conference.
    static QString dispatcherId() { return QStringLiteral("100"); }
    static QString watchedId() { return QStringLiteral("305"); }
    static QString primaryConference() { return QStringLiteral("0"); }

    // The console's settings for this network: the dispatcher's remembered account with automatic
    // sign-in, an external SIP agent, the watched subscriber and the primary conference's name.
    void configureConsole(XMLConfig &settings, const QString &dispatcherPassword) const;

    // The directory as the server keeps it: one subscriber file in `folder` for every subscriber (as the
    // console writes them, named "<id>.xml"), which "reloadxml" reads from then on, so that a subscriber
    // the console adds there joins the directory. False, with the reason in `error`, when a file
    // cannot be written.
    bool writeDirectory(const QString &folder, QString *error);

    // Every `ms` the next member that may speak starts talking and the previous one stops (0: never).
    void setTalkInterval(int ms);
    // The pauses of a call, in ms; Answers rings for `ring` and joins after `answer`.
    void setCallTimes(int ring, int answer, int late, int unanswered);

private:
    void placed(const QString &callUuid);
    void answer(const QString &callUuid);
    bool hasConference(const QString &name);
    void nextTalker();

    FreeSwitchNetwork net;
    QHash<QString, Reach> reach;
    QTimer talkTimer;
    QString talkingConference;
    QString talkingMember;
    int turn = 0;
    int ringAfter = 1000;
    int answerAfter = 3000;
    int lateAfter = 10000;
    int noAnswerAfter = 20000;
};
