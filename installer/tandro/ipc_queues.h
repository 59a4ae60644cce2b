#pragma once

// The named message queues of the installer library.

#include <map>
#include <memory>
#include <string>
#include <string_view>

/// What a queue's name is put after to name the system's message queue, which every process that uses it shares.
[[nodiscard]] std::string ipcSharedDirectory();

namespace detail {

/// The queues this process has opened, by name. One thread at a time.
class ipc_manager_imp
{
public:
    static constexpr std::string_view defaultName = "ipc_default_guid_{F01C9CDA-14FD-4800-899A-1AFE1E5C8EBF}";
    /// The messages a queue made here holds, or as many as the system lets its maker keep.
    static constexpr size_t capacity = 1024;
    static constexpr size_t largestMessage = 1024;

    struct Held;

    ipc_manager_imp();
    ~ipc_manager_imp();
    ipc_manager_imp(const ipc_manager_imp &) = delete;
    ipc_manager_imp &operator=(const ipc_manager_imp &) = delete;

    [[nodiscard]] static ipc_manager_imp &instance();

    /// Opens, or with `create` creates, a queue for this process. False when it is held already, cannot be opened,
    /// or the name is not one plain file name.
    bool init(const std::string &name, bool create);
    void uninit(const std::string &name);
    bool sendBinary(const std::string &name, std::string_view message);
    /// The record {first, second, text}, serialised.
    bool sendProgress(const std::string &name, int first, const std::string &text, int second);

private:
    std::map<std::string, std::unique_ptr<Held>> m_queues;
};

} // namespace detail

/// The record that `detail::ipc_manager_imp::sendProgress` sends.
struct progress_data {
    int first = 0;
    int second = 0;
    std::string text;

    template <typename Archive>
    void serialize(Archive &archive, unsigned /*version*/)
    {
        archive &first &second &text;
    }
};
