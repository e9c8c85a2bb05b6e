// SPDX-License-Identifier: GPL-3.0-or-later
// An SFTP subsystem for the SSH tests: OpenSSH's sftp-server behind a filter that plays an older or
// slower server.
//   sftp_filter [--hide-posix-rename] [--delay-rename-ms <ms>] [--refuse-rename-from <suffix>]
//               [<sftp-server>]
// --hide-posix-rename leaves OpenSSH's posix-rename extension out of the server's greeting, as a
// server without it would; --delay-rename-ms holds every rename request back that long before the
// server sees it, so its answer comes late; --refuse-rename-from answers a rename of a file whose
// name ends with the suffix with a failure, without the server seeing it.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr unsigned char Version = 2;
constexpr unsigned char Rename = 18;
constexpr unsigned char Status = 101;
constexpr unsigned char Extended = 200;
constexpr uint32_t Failure = 4;
const std::string PosixRename = "posix-rename@openssh.com";

bool readExactly(int fd, char *to, size_t count)
{
    while (count > 0) {
        const ssize_t n = read(fd, to, count);
        if (n <= 0)
            return false;
        to += n;
        count -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

uint32_t u32At(const std::string &bytes, size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::string u32(uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return std::string(bytes, 4);
}

// One packet (length and body) from fd, or false at its end.
bool readPacket(int fd, std::string &body)
{
    char length[4];
    if (!readExactly(fd, length, 4))
        return false;
    body.resize(u32At(std::string(length, 4), 0));
    return readExactly(fd, &body[0], body.size());
}

// The string that starts at `at`, or empty when the body is too short; `at` moves past it.
std::string stringAt(const std::string &body, size_t &at)
{
    if (at + 4 > body.size())
        return std::string();
    const size_t length = u32At(body, at);
    if (at + 4 + length > body.size())
        return std::string();
    const std::string value = body.substr(at + 4, length);
    at += 4 + length;
    return value;
}

// Whether the request is a rename (plain or OpenSSH's); `from` is then the file it moves.
bool isRename(const std::string &body, std::string &from)
{
    if (body.size() < 5)
        return false;
    size_t at = 5; // type and request id
    const unsigned char type = static_cast<unsigned char>(body[0]);
    if (type != Rename && !(type == Extended && stringAt(body, at) == PosixRename))
        return false;
    from = stringAt(body, at);
    return true;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    return !suffix.empty() && text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The version packet without the posix-rename extension.
std::string withoutPosixRename(const std::string &body)
{
    std::string out = body.substr(0, 5); // type and version
    size_t at = 5;
    while (at < body.size()) {
        const std::string name = stringAt(body, at);
        const std::string data = stringAt(body, at);
        if (name != PosixRename)
            out += u32(uint32_t(name.size())) + name + u32(uint32_t(data.size())) + data;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    bool hidePosixRename = false;
    int renameDelayMs = 0;
    std::string refusedSuffix;
    std::string server = "/usr/lib/openssh/sftp-server";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hide-posix-rename") == 0)
            hidePosixRename = true;
        else if (std::strcmp(argv[i], "--delay-rename-ms") == 0 && i + 1 < argc)
            renameDelayMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--refuse-rename-from") == 0 && i + 1 < argc)
            refusedSuffix = argv[++i];
        else
            server = argv[i];
    }

    int toServer[2], fromServer[2];
    if (pipe(toServer) != 0 || pipe(fromServer) != 0)
        return 1;
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        dup2(toServer[0], STDIN_FILENO);
        dup2(fromServer[1], STDOUT_FILENO);
        for (int fd : {toServer[0], toServer[1], fromServer[0], fromServer[1]})
            close(fd);
        execl(server.c_str(), server.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(toServer[0]);
    close(fromServer[1]);

    std::mutex toClient; // both directions may answer the client
    const auto answer = [&](const std::string &body) {
        std::lock_guard<std::mutex> hold(toClient);
        return writeAll(STDOUT_FILENO, u32(uint32_t(body.size())) + body);
    };
    std::thread requests([&] {
        std::string body, from;
        while (readPacket(STDIN_FILENO, body)) {
            if (isRename(body, from)) {
                if (renameDelayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(renameDelayMs));
                if (endsWith(from, refusedSuffix)) {
                    const std::string message = "rename refused by the test server";
                    if (!answer(std::string(1, char(Status)) + body.substr(1, 4) + u32(Failure) +
                                u32(uint32_t(message.size())) + message + u32(0)))
                        break;
                    continue;
                }
            }
            if (!writeAll(toServer[1], u32(uint32_t(body.size())) + body))
                break;
        }
        close(toServer[1]);
    });
    std::string body;
    while (readPacket(fromServer[0], body)) {
        if (hidePosixRename && !body.empty() && static_cast<unsigned char>(body[0]) == Version)
            body = withoutPosixRename(body);
        if (!answer(body))
            break;
    }
    // The server has ended (the client closed the channel): so do we.
    close(STDOUT_FILENO);
    requests.detach();
    int status = 0;
    waitpid(child, &status, 0);
    _exit(0);
}
