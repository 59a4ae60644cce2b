#pragma once

// A new SQLite file that a sample builder fills, and the prepared statements that fill it.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

/// A database written as a phone writes it, except for speed: no journal on disk and no syncing. Rows deleted from it
/// keep their bytes in the file's free space, as they do on a phone. Failures throw `std::runtime_error`.
class SampleDatabase
{
public:
    enum class Opening { Replace, Keep };

    /// Creates the file; an existing one is replaced, or with `Keep` opened to add to it.
    explicit SampleDatabase(const std::string &path, Opening opening = Opening::Replace);
    ~SampleDatabase();
    SampleDatabase(const SampleDatabase &) = delete;
    SampleDatabase &operator=(const SampleDatabase &) = delete;

    /// Runs one or more statements without values.
    void execute(std::string_view sql);

    /// Runs `fill` in one transaction.
    template <class Fill>
    void inTransaction(Fill &&fill)
    {
        execute("BEGIN");
        fill();
        execute("COMMIT");
    }

    [[nodiscard]] sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

/// Bytes stored as a BLOB rather than as TEXT.
struct SqlBlob {
    std::string_view bytes;
};

/// One value bound to a statement. An empty optional binds NULL.
class SqlValue
{
public:
    SqlValue(std::nullptr_t) {}
    SqlValue(int value) : m_value(std::int64_t{value}) {}
    SqlValue(std::int64_t value) : m_value(value) {}
    SqlValue(double value) : m_value(value) {}
    SqlValue(const char *text) : m_value(std::string_view(text)) {}
    SqlValue(std::string_view text) : m_value(text) {}
    SqlValue(const std::string &text) : m_value(std::string_view(text)) {}
    SqlValue(SqlBlob blob) : m_value(blob) {}
    SqlValue(const std::optional<std::string> &text)
    {
        if (text)
            m_value = std::string_view(*text);
    }
    SqlValue(const std::optional<std::string_view> &text)
    {
        if (text)
            m_value = *text;
    }

    void bind(sqlite3_stmt *statement, int index) const;

private:
    std::variant<std::nullptr_t, std::int64_t, double, std::string_view, SqlBlob> m_value;
};

/// A statement prepared once and run for many rows.
class SampleStatement
{
public:
    SampleStatement(SampleDatabase &db, std::string_view sql);
    ~SampleStatement();
    SampleStatement(const SampleStatement &) = delete;
    SampleStatement &operator=(const SampleStatement &) = delete;

    /// Runs the statement once with these values bound in order and returns the new row's ROWID.
    std::int64_t run(std::initializer_list<SqlValue> values);

private:
    SampleDatabase &m_db;
    sqlite3_stmt *m_statement = nullptr;
};
