// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SubscriberProfile.h"

#include <QString>

// The subscriber file of the server's user directory: its name, the document the console writes and
// the reading of a document back into a profile.
class SubscriberFile
{
public:
    struct Reading
    {
        SubscriberProfile profile;
        // The reading error for the dispatcher; empty when the file was read.
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // The document of a profile: one element per line, indented by four blanks, ending with a line
    // feed. The server drops the lines of the declaration and of the root before it parses the rest.
    static QString compose(const SubscriberProfile &profile);
    // Reads a document whose "user" element must carry the id `expectedUser`; `fileName` only names
    // the file in the error texts.
    static Reading parse(const QString &text, const QString &expectedUser, const QString &fileName);

    // The file of a subscriber: the template with its one "%1" replaced by the user name. A null
    // string, with the reason in `problem`, when the template is empty or does not hold exactly one
    // "%1" (every subscriber would share one file), or when the user name cannot be one component of
    // a path.
    static QString fileName(const QString &pattern, const QString &userName, QString *problem = nullptr);
    // Whether the template names one file per subscriber.
    static bool isUsableTemplate(const QString &pattern);
    // The user name of a subscriber address: the part before its first "@" (the whole text without one).
    static QString userNameOf(const QString &uri);

    // The "role" attribute of a type, empty for none; and back (-1 for anything else).
    static QString roleOf(int type);
    static int typeOfRole(const QString &role);

    // The warning shown when the file name template is unusable.
    static QString noTemplateText();
    // Why no file can be named for the user name, as the dispatcher is told; empty when one can.
    static QString fileNameRefusal(const QString &pattern, const QString &userName);
};
