/* An installer written in C: it loads libTandro.so by path, as such a host does, and prints the number of its
   functions that it finds, then whether a queue of its own carries a message. */

#include "installer/tandro/tandro.h"

#include <dlfcn.h>
#include <mqueue.h>
#include <stdio.h>
#include <unistd.h>

static const char *const exported[] = {
    "ipc_init",
    "ipc_uninit",
    "ipc_send_bin",
    "ipc_send_progress",
    "enable_ks_user_experience",
    "init_ks_analytics_tracking",
    "uninit_ks_analytics_tracking",
    "send_ks_google_analytics_tracking",
    "ks_program_directory_authorization",
    "ks_program_directory_authorization_w",
    "ks_non_elevate_privileges_run",
    "ks_non_elevate_privileges_run_w",
};

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 3;
    int found = 0;
    for (size_t index = 0; index < sizeof exported / sizeof *exported; ++index)
        found += dlsym(library, exported[index]) != NULL;

    bool (*init)(const char *, bool) = (bool (*)(const char *, bool))dlsym(library, "ipc_init");
    bool (*send)(const char *, const char *, int) =
        (bool (*)(const char *, const char *, int))dlsym(library, "ipc_send_bin");
    void (*uninit)(const char *) = (void (*)(const char *))dlsym(library, "ipc_uninit");
    char queue[64];
    snprintf(queue, sizeof queue, "lumeno-c-host-test-%ld", (long)getpid());
    const int sent = init && send && uninit && init(queue, true) && send(queue, "x", 1);
    if (uninit)
        uninit(queue);
    // The queue outlives its maker for its reader to drain; this host is its reader too.
    char systemName[sizeof queue + 1];
    snprintf(systemName, sizeof systemName, "/%s", queue);
    mq_unlink(systemName);
    printf("%d %d\n", found, sent);
    dlclose(library);
    return 0;
}
