// SPDX-License-Identifier: GPL-3.0-or-later
#include "XvfbServer.h"

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer(const char *screen)
{
    int ready[2];
    if (pipe(ready) != 0)
        return;
    // Everything the child needs is made before the fork: between fork and exec it only redirects.
    char fd[16];
    std::snprintf(fd, sizeof fd, "%d", ready[1]);
    pid = fork();
    if (pid == 0) {
        close(ready[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // The server picks a free display number and writes it to `fd` once it takes connections.
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", nullptr);
        _exit(127);
    }
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        return;
    }
    QByteArray number;
    pollfd p{ready[0], POLLIN, 0};
    while (!number.endsWith('\n') && poll(&p, 1, 30000) == 1) {
        char c;
        if (read(ready[0], &c, 1) != 1)
            break;
        number += c;
    }
    close(ready[0]);
    if (number.endsWith('\n'))
        name = ':' + number.trimmed();
}

XvfbServer::~XvfbServer()
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
