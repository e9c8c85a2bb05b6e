// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// How this process speaks to the PulseAudio sound server. The SIP stack's PulseAudio driver
// (mediastreamer2 5.1) lets go of a stream without its main loop's lock when a call ends or its
// microphone moves. Over shared memory, letting go of a capture stream hands the server's memory
// blocks back through the connection's send queue from that thread while the loop's own thread
// works on the queue, and the process aborts now and then ("Assertion 'q->front' failed ...
// pa_queue_push()"). Without shared memory the sound arrives in the process's own blocks and
// nothing is sent when they are freed.
class SoundServerClient
{
public:
    // Points PULSE_CLIENTCONFIG at a file in the user's runtime directory that reads the
    // configuration the client library would otherwise read and then turns shared memory off.
    // Call before any thread starts (it sets the environment). False, with the reason, when the
    // file cannot be written; the process then keeps the library's own configuration.
    static bool shareNoMemory(QString *error = nullptr);

    // The file's text: the given configuration first (none when empty), then shared memory off.
    static QByteArray configurationText(const QString &included);

    // The configuration file the client library reads when PULSE_CLIENTCONFIG is not set: the
    // user's, else the system's; empty when there is none.
    static QString libraryConfiguration();

    // Where shareNoMemory() writes its file.
    static QString configurationPath();
};
