// SPDX-License-Identifier: GPL-3.0-or-later
// A generated stream shaped like a recording of a busy server, for the event-socket benchmarks:
// conference member events (talking, joins, leaves), registrations, presence, background-job results,
// api replies and command replies, in the server's exact framing. The same seed gives the same
// sequence of messages (their time stamps aside).
#pragma once

#include <QByteArray>
#include <QtGlobal>

// At least `bytes` bytes of whole messages; *events is set to the number of events among them.
QByteArray busyServerStream(qint64 bytes, int *events);
