#pragma once

// One module's log: dated UTF-16LE files with a byte-order mark and CR LF line ends, in the user's log folder.

#include <cstdint>
#include <mutex>
#include <string>

namespace kestra_log {

enum level : int32_t { ERR = 0, WAR = 1, APP = 2, PRO = 3 };

struct log_config {
    /// "{log_dir}" is the user's log folder, "{module_dir}" the program's folder.
    std::string folder_template;
    /// Expanded with strftime, like the line prefix.
    std::string file_name_template;
    std::string time_format;
    /// Fields: {time} {level} {id} {file} {func} {line}.
    std::string line_prefix_template;
    /// Older files named this prefix, a date and ".log" are removed on opening, keeping `keep_count` - 1 of them.
    std::string file_prefix;
    int32_t keep_count = 0;
    int32_t size_limit = 0;
};

/// Holds the writers' lock from its making to the end of its scope, or until its `unlock`.
using critical_section_guard = std::unique_lock<std::mutex>;

/// The fields of one line that the prefix can show.
struct line_fields {
    int32_t level = 0;
    int32_t line = 0;
    std::string file;
    std::string function;
};

class log_writer
{
public:
    log_writer();
    ~log_writer();
    log_writer(const log_writer &) = delete;
    log_writer &operator=(const log_writer &) = delete;

    /// Empty templates and zero limits take their defaults; a size limit below 1 MiB becomes 1 MiB.
    bool configure(const log_config &config);
    void set_level(int32_t threshold);
    /// Whether a line of this level is written.
    [[nodiscard]] bool accepts(int32_t level) const;

    /// Writes prefix, message and CR LF. Never throws.
    void write(const std::string &message, const line_fields &fields);
    bool close();
    /// Closes the file for good: a writer that a line still holds after the registry was emptied writes nothing.
    void retire();

    /// The file being written, empty while none is open.
    [[nodiscard]] std::string current_path() const;

private:
    enum state { closed = 0, failed = 1, open_for_writing = 2 };

    bool open();
    void remove_old_files(const std::string &folder) const;
    std::string expand(const std::string &text, const line_fields &fields) const;

    mutable std::mutex m_lock;
    log_config m_config;
    int32_t m_threshold = PRO;
    state m_state = closed;
    int m_file = -1;
    std::string m_path;
    int64_t m_offset = 0;
};

/// The writer of a module, made with the default configuration on first use.
log_writer &get_log_writer(const std::string &module);
/// Closes every writer and forgets them.
void close_all_log_writers();

/// The level's word: "ERR", "WAR", "APP", "PRO"; empty for others.
[[nodiscard]] const char *level_word(int32_t level);

} // namespace kestra_log
