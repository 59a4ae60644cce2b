#include "platform/unelevated_start.h"

#include "platform/linux/file_descriptor.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>

extern char **environ;

namespace {

constexpr uid_t unsetLoginUid = static_cast<uid_t>(-1);

/// Who runs the program, and with what.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::vector<std::string> environment;
};

std::optional<uid_t> parseUid(std::string_view text)
{
    uid_t uid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
    if (error != std::errc() || end != text.data() + text.size() || uid == unsetLoginUid)
        return std::nullopt;
    return uid;
}

/// The user on whose behalf root runs us: the first source that names one decides.
std::optional<uid_t> invokingUid()
{
    for (const char *variable : {"PKEXEC_UID", "SUDO_UID"}) {
        if (const char *value = std::getenv(variable))
            return parseUid(value);
    }
    std::string loginUid;
    std::getline(std::ifstream("/proc/self/loginuid"), loginUid);
    return parseUid(loginUid);
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>> &replacements)
{
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto &replacement : replacements)
            replaced = replaced || name == replacement.first;
        if (!replaced)
            environment.emplace_back(text);
    }
    for (const auto &[name, value] : replacements)
        environment.push_back(name + '=' + value);
    return environment;
}

std::optional<Account> accountOf(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    std::array<char, 16384> buffer{};
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;

    Account account{.uid = uid, .gid = found->pw_gid};
    int count = 64;
    account.groups.resize(static_cast<size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, account.groups.data(), &count) < 0) {
        account.groups.resize(static_cast<size_t>(count));
        getgrouplist(found->pw_name, found->pw_gid, account.groups.data(), &count);
    }
    account.groups.resize(static_cast<size_t>(count));
    account.environment = environmentWith({{"HOME", found->pw_dir},
                                           {"USER", found->pw_name},
                                           {"LOGNAME", found->pw_name},
                                           {"XDG_RUNTIME_DIR", "/run/user/" + std::to_string(uid)}});
    return account;
}

/// Becomes the account for good; async-signal-safe, for the child between fork and exec.
bool becomeAccount(const Account &account)
{
    // A process that keeps root only as its real or saved user takes it back first, to give it up for good.
    return (geteuid() == 0 || setresuid(0, 0, 0) == 0) &&
           setgroups(account.groups.size(), account.groups.data()) == 0 && setgid(account.gid) == 0 &&
           setuid(account.uid) == 0 && getuid() == account.uid && geteuid() == account.uid &&
           getegid() == account.gid && (account.uid == 0 || setuid(0) != 0);
}

std::vector<char *> pointersTo(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

/// The grandchild: detached from us, in a session of its own, as the account; it reports a failure through `report`.
[[noreturn]] void runDetached(const std::optional<Account> &account, char *const *arguments, char *const *environment,
                              int report)
{
    int error = 0;
    const pid_t grandchild = setsid() < 0 ? -1 : fork();
    if (grandchild > 0)
        _exit(0);
    if (grandchild < 0)
        error = errno;
    else if (account && !becomeAccount(*account))
        error = errno ? errno : EPERM;
    if (!error) {
        close_range(3, static_cast<unsigned>(report) - 1, 0);
        close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
        execve(arguments[0], arguments, environment);
        error = errno;
    }
    [[maybe_unused]] const ssize_t written = write(report, &error, sizeof error);
    _exit(127);
}

} // namespace

std::vector<std::string> splitArguments(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (size_t index = 0; index < text.size(); ++index) {
        const char letter = text[index];
        if (letter == '\\' && index + 1 < text.size() && (text[index + 1] == '"' || text[index + 1] == '\\')) {
            word += text[++index];
            inWord = true;
        } else if (letter == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((letter == ' ' || letter == '\t') && !quoted) {
            if (inWord)
                words.push_back(std::exchange(word, {}));
            inWord = false;
        } else {
            word += letter;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

namespace {

/// Starts the program detached, as `account` when one is given, else with our own rights.
std::error_code startDetached(const std::optional<Account> &account, const std::string &program,
                              std::vector<std::string> words)
{
    words.insert(words.begin(), program);
    std::vector<std::string> environment = account ? account->environment : environmentWith({});
    const std::vector<char *> argumentPointers = pointersTo(words);
    const std::vector<char *> environmentPointers = pointersTo(environment);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return lastSystemError();
    const FileDescriptor reading(ends[0]);
    FileDescriptor writing(ends[1]);
    const pid_t child = fork();
    if (child < 0)
        return lastSystemError();
    if (child == 0)
        runDetached(account, argumentPointers.data(), environmentPointers.data(), writing.get());
    writing = FileDescriptor();
    // A signal may cut the wait short; the child is waited for to its end all the same, or it stays unreaped.
    int status = 0;
    TEMP_FAILURE_RETRY(waitpid(child, &status, 0));

    int error = 0;
    if (TEMP_FAILURE_RETRY(read(reading.get(), &error, sizeof error)) == sizeof error)
        return {error, std::generic_category()};
    return {};
}

} // namespace

bool runsWithLimitedRights()
{
    // A real or saved user of root could take root back, and so would pass it on to the program.
    uid_t real = 0, effective = 0, saved = 0;
    return getresuid(&real, &effective, &saved) == 0 && real != 0 && effective != 0 && saved != 0;
}

std::error_code startProcessUnelevated(const std::string &program, std::string_view arguments)
{
    std::optional<Account> account;
    if (!runsWithLimitedRights()) {
        const std::optional<uid_t> uid = invokingUid();
        account = uid ? accountOf(*uid) : std::nullopt;
        if (!account)
            return std::make_error_code(std::errc::permission_denied);
    }
    return startDetached(account, program, splitArguments(arguments));
}

std::optional<uid_t> invokingUser()
{
    return runsWithLimitedRights() ? std::optional<uid_t>(geteuid()) : invokingUid();
}

std::error_code startProcess(const std::string &program, std::string_view arguments)
{
    return startDetached(std::nullopt, program, splitArguments(arguments));
}

std::error_code startProcessWithWords(const std::string &program, std::vector<std::string> arguments)
{
    return startDetached(std::nullopt, program, std::move(arguments));
}
