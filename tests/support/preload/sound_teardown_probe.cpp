// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a program (LD_PRELOAD), this library tells on standard error whenever the program
// ends a connection to the PulseAudio sound server or stops the thread of its main loop, and who did
// it: one line "sound-server teardown: <function> by <library>" before the call goes on to the client
// library. A test reads these lines to see whether the program's exit tore the sound server's
// connection down.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// The client library's own function of this name.
void *next(const char *name)
{
    if (void *function = dlsym(RTLD_NEXT, name))
        return function;
    // Loaded only into a plug-in's own scope.
    if (void *library = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_NOLOAD))
        return dlsym(library, name);
    return nullptr;
}

void tell(const char *function, const void *caller)
{
    Dl_info info{};
    const char *library = dladdr(caller, &info) && info.dli_fname ? info.dli_fname : "?";
    char line[512];
    const char *parts[] = {"sound-server teardown: ", function, " by ", library, "\n"};
    std::size_t length = 0;
    for (const char *part : parts) {
        const std::size_t n = std::min(std::strlen(part), sizeof line - 1 - length);
        std::memcpy(line + length, part, n);
        length += n;
    }
    if (length > 0 && line[length - 1] != '\n')
        line[length - 1] = '\n';
    // One write, so that the line is not split among other threads' output.
    ssize_t written = write(STDERR_FILENO, line, length);
    (void)written;
}

} // namespace

extern "C" {

struct pa_context;
struct pa_threaded_mainloop;

__attribute__((visibility("default"))) void pa_context_disconnect(pa_context *context)
{
    tell("pa_context_disconnect", __builtin_return_address(0));
    using Function = void (*)(pa_context *);
    if (auto real = reinterpret_cast<Function>(next("pa_context_disconnect")))
        real(context);
}

__attribute__((visibility("default"))) void pa_threaded_mainloop_stop(pa_threaded_mainloop *loop)
{
    tell("pa_threaded_mainloop_stop", __builtin_return_address(0));
    using Function = void (*)(pa_threaded_mainloop *);
    if (auto real = reinterpret_cast<Function>(next("pa_threaded_mainloop_stop")))
        real(loop);
}
}
