#pragma once

// The opens of files that a test watches, as the kernel notes them: an open is kept until the test asks, however
// briefly the file stayed open and however late the test looks.

#include <cstddef>
#include <map>
#include <set>
#include <string>

class FileOpens
{
public:
    FileOpens();
    ~FileOpens();
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;

    /// Watches a file, or the files in a folder, under a number of the test's.
    void watch(const std::string &path, std::size_t number);
    /// Watches the files in a folder and in every folder below it.
    void watchTree(const std::string &folder, std::size_t number);
    /// The numbers of the files opened since the last call; a folder that is listed is not counted.
    [[nodiscard]] std::set<std::size_t> take();

private:
    int m_queue;
    std::map<int, std::size_t> m_numbers;
};
