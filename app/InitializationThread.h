// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QThread>

class SipAgent;

// One sign-in attempt away from the GUI thread: signs in to the server's database with the
// dispatcher's credentials, reads the event-socket password, stores the connection data in
// `config`, asks the event-socket client to connect and starts the SIP agent. Every step is
// reported through the signals; after `Done` or the first error the thread ends.
class InitializationThread : public QThread
{
    Q_OBJECT
public:
    explicit InitializationThread(QObject *parent = nullptr);

    void setConnectionData(const QString &user, const QString &host, const QString &password,
                           const QString &address);

    // The SIP agent the sign-in starts and the dialog shuts down; `sipUA` unless replaced.
    static SipAgent *sipAgent();
    static void setSipAgent(SipAgent *agent);

signals:
    void ProgressReport(QString qsProgressMessage);
    void ErrorReportForUser(QString qsErrorMessage);
    void ErrorReportForPassword(QString qsErrorMessage);
    void ErrorReport(QString qsErrorMessage);
    void WarningReport(QString qsWarningMessage);
    void Done();

protected:
    void run() override;

private:
    bool readEslPassword(QString &eslPassword);
    bool startSip();
    void fail(void (InitializationThread::*signal)(QString), const QString &text);

    QString userName;
    QString serverHost;
    QString password;
    QString address;
};
