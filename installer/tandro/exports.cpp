// The exported functions of libTandro. No exception leaves them.

#include "installer/tandro/installer_util.h"
#include "installer/tandro/ipc_queues.h"
#include "installer/tandro/tandro.h"
#include "installer/tandro/utilkit.h"
#include "platform/folder_grant.h"
#include "platform/folders.h"
#include "platform/linux/file_descriptor.h"
#include "platform/utf.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

std::string queueName(const char *name)
{
    return name ? std::string(name) : std::string(detail::ipc_manager_imp::defaultName);
}

std::string textOf(const char *text)
{
    return text ? text : "";
}

std::string textOf(const wchar_t *text)
{
    return text ? wideToUtf8(text) : "";
}

/// The part of the computer's folder that the grant opens to its users.
constexpr const char *grantedName = "shared";

/// Opens the computer's folder itself, not a link that stands in its place.
FileDescriptor openMachineFolder()
{
    std::string machine = machineDataFolder();
    while (machine.size() > 1 && machine.back() == '/')
        machine.pop_back();
    return FileDescriptor(open(machine.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

/// Opens the part of the computer's folder that the grant opens to its users, made when it is missing. What root
/// keeps for itself there, setup's record and its own statistics, lies beside it, where no grant reaches. Other
/// users could write in the computer's folder once, so no name on the way is a link that is followed.
FileDescriptor openGrantedDataFolder(std::error_code &error)
{
    const FileDescriptor folder = openMachineFolder();
    if (!folder || (mkdirat(folder.get(), grantedName, 0755) != 0 && errno != EEXIST)) {
        error = lastSystemError();
        return FileDescriptor();
    }
    FileDescriptor granted(openat(folder.get(), grantedName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!granted)
        error = lastSystemError();
    return granted;
}

/// Whether a grant of the opened `folder` would reach the computer's folder: it is that folder or one it lies in.
/// Decided on what is open, since the user who named the folder may swap a name on its way at any time.
bool holdsMachineFolder(int folder, const FileDescriptor &machine)
{
    struct stat granted {
    };
    if (fstat(folder, &granted) != 0)
        return true;
    if (!machine)
        return false; // without a computer's folder there is nothing of it to reach
    FileDescriptor step(dup(machine.get()));
    struct stat seen {
    };
    while (step && fstat(step.get(), &seen) == 0) {
        if (seen.st_dev == granted.st_dev && seen.st_ino == granted.st_ino)
            return true;
        FileDescriptor parent(openat(step.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat above {
        };
        if (!parent || fstat(parent.get(), &above) != 0)
            return true; // an ancestor that cannot be looked at might be the one named
        if (above.st_dev == seen.st_dev && above.st_ino == seen.st_ino)
            return false; // the root of all folders
        step = std::move(parent);
    }
    return true;
}

/// Logs a grant that failed, or stopped short.
void reportGrant(const std::string &folder, const std::error_code &error)
{
    if (error == std::errc::result_out_of_range)
        std::fprintf(stderr, "Tandro: stopped sharing %s after %zu entries: what lies beyond keeps its rights\n",
                     folder.c_str(), mostGrantedEntries);
    else if (error)
        std::fprintf(stderr, "Tandro: could not share %s: %s\n", folder.c_str(), error.message().c_str());
}

void authorize(const std::string &folder)
{
    std::error_code sharing;
    if (const FileDescriptor granted = openGrantedDataFolder(sharing))
        sharing = grantOpenedFolderAccess(granted.get());
    reportGrant(machineDataFolder() + grantedName, sharing);
    if (folder.empty())
        return;
    // A name that ends in "/" would have its last link followed despite O_NOFOLLOW.
    const size_t end = folder.find_last_not_of('/');
    const std::string name = end == std::string::npos ? folder.substr(0, 1) : folder.substr(0, end + 1);
    // The folder is opened once, and what is decided on is what is granted.
    const FileDescriptor opened(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) {
        if (errno != ENOENT)
            std::fprintf(stderr, "Tandro: could not share %s: %s\n", folder.c_str(),
                         lastSystemError().message().c_str());
        return;
    }
    const FileDescriptor machine = openMachineFolder();
    if (holdsMachineFolder(opened.get(), machine)) {
        std::fprintf(stderr, "Tandro: will not share %s: it holds the computer's own folder\n", folder.c_str());
        return;
    }
    reportGrant(folder, grantOpenedFolderAccess(opened.get(), "users", machine ? machine.get() : -1));
}

void runUnelevated(const std::string &program, const std::string &arguments)
{
    if (const int error = util::start_process_unelevated(program, arguments))
        std::fprintf(stderr, "Tandro: could not start %s: %s\n", program.c_str(), system_error_text(error).c_str());
}

/// Runs an export's body, turning whatever it throws into `fallback`.
template <typename Body>
bool guarded(Body body, bool fallback)
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

template <typename Body>
void guarded(Body body)
{
    try {
        body();
    } catch (...) {
        // An export has no way to report it, and its caller must go on.
    }
}

} // namespace

extern "C" {

bool ipc_init(const char *name, bool create)
{
    return guarded([&] { return detail::ipc_manager_imp::instance().init(queueName(name), create); }, false);
}

void ipc_uninit(const char *name)
{
    guarded([&] { detail::ipc_manager_imp::instance().uninit(queueName(name)); });
}

bool ipc_send_bin(const char *name, const char *data, int length)
{
    if (length < 0 || (!data && length > 0))
        return false;
    return guarded(
        [&] {
            return detail::ipc_manager_imp::instance().sendBinary(queueName(name), {data, static_cast<size_t>(length)});
        },
        false);
}

bool ipc_send_progress(const char *name, int first, const char *text, int second)
{
    return guarded(
        [&] { return detail::ipc_manager_imp::instance().sendProgress(queueName(name), first, textOf(text), second); },
        false);
}

void enable_ks_user_experience(bool enable)
{
    guarded([&] { detail::utilkit::instance().enable(enable); });
}

void init_ks_analytics_tracking(void)
{
    guarded([] { detail::utilkit::instance().init(); });
}

void uninit_ks_analytics_tracking(void)
{
    guarded([] { detail::utilkit::instance().uninit(); });
}

void send_ks_google_analytics_tracking(const char *category, const char *action, const char *label)
{
    guarded([&] { detail::utilkit::instance().track(textOf(category), textOf(action), textOf(label)); });
}

void ks_program_directory_authorization(const char *folder)
{
    guarded([&] { authorize(textOf(folder)); });
}

void ks_program_directory_authorization_w(const wchar_t *folder)
{
    guarded([&] { authorize(textOf(folder)); });
}

void ks_non_elevate_privileges_run(const char *program, const char *arguments)
{
    guarded([&] { runUnelevated(textOf(program), textOf(arguments)); });
}

void ks_non_elevate_privileges_run_w(const wchar_t *program, const wchar_t *arguments)
{
    guarded([&] { runUnelevated(textOf(program), textOf(arguments)); });
}
}
