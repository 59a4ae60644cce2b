#include "recovery/backup/readers/table_rows.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace {

/// A cell as ORDER BY sees it. Numbers compare as long double, which holds every 64-bit integer exactly.
struct CellKey {
    enum Kind { Null, Number, Text } kind = Null;
    long double number = 0;
    std::string_view text;
};

/// Integers and reals come as the decimal digits that the readers' cells write, with a sign and one decimal point at
/// most; anything else is text.
bool looksNumeric(std::string_view cell)
{
    size_t at = cell.starts_with('-') ? 1 : 0;
    const size_t digitsBegin = at;
    while (at < cell.size() && cell[at] >= '0' && cell[at] <= '9')
        ++at;
    if (at == digitsBegin)
        return false;
    if (at == cell.size())
        return true;
    if (cell[at++] != '.' || at == cell.size())
        return false;
    while (at < cell.size() && cell[at] >= '0' && cell[at] <= '9')
        ++at;
    return at == cell.size();
}

CellKey keyOf(std::string_view cell)
{
    if (isNullCell(cell))
        return {};
    if (!looksNumeric(cell))
        return {CellKey::Text, 0, cell};
    const char *begin = cell.data();
    const char *end = begin + cell.size();
    if (std::int64_t integer = 0; std::from_chars(begin, end, integer).ptr == end)
        return {CellKey::Number, static_cast<long double>(integer), {}};
    double real = 0;
    std::from_chars(begin, end, real);
    return {CellKey::Number, real, {}};
}

int compareKeys(const CellKey &a, const CellKey &b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    if (a.kind == CellKey::Number)
        return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    // Texts compare as their bytes, unsigned, as the BINARY collation does.
    const int order = a.text.compare(b.text);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace

bool isNullCell(std::string_view cell)
{
    return cell == "-";
}

int compareCells(std::string_view a, std::string_view b)
{
    return compareKeys(keyOf(a), keyOf(b));
}

namespace {

/// The order of `rowCount` rows whose cells `cell(row, column)` gives, as `rowOrder` finds it.
template <class CellOf>
std::vector<size_t> orderOf(size_t rowCount, const std::vector<OrderTerm> &terms, const CellOf &cell)
{
    // Each cell is read once, not at every comparison.
    const size_t termCount = terms.size();
    std::vector<CellKey> keys;
    keys.reserve(rowCount * termCount);
    for (size_t row = 0; row < rowCount; ++row)
        for (const OrderTerm &term : terms)
            keys.push_back(keyOf(cell(row, term.column)));
    std::vector<size_t> order(rowCount);
    std::iota(order.begin(), order.end(), size_t{0});
    const auto before = [&](size_t a, size_t b) {
        for (size_t term = 0; term < termCount; ++term) {
            const int compared = compareKeys(keys[a * termCount + term], keys[b * termCount + term]);
            if (compared != 0)
                return terms[term].descending ? compared > 0 : compared < 0;
        }
        return false;
    };
    // A table read in the order of its rowids often already has the order asked for.
    if (!std::ranges::is_sorted(order, before))
        std::ranges::stable_sort(order, before);
    return order;
}

} // namespace

std::vector<size_t> rowOrder(const std::vector<TableRow> &rows, const std::vector<OrderTerm> &terms)
{
    return orderOf(rows.size(), terms, [&rows](size_t row, size_t column) -> std::string_view {
        return column < rows[row].size() ? std::string_view(rows[row][column]) : std::string_view("-");
    });
}

std::vector<size_t> rowOrder(const std::vector<std::string> &cells, size_t columns, const std::vector<OrderTerm> &terms)
{
    return orderOf(cells.size() / columns, terms, [&](size_t row, size_t column) -> std::string_view {
        return column < columns ? std::string_view(cells[row * columns + column]) : std::string_view("-");
    });
}

void orderRows(std::vector<TableRow> &rows, const std::vector<OrderTerm> &terms)
{
    const std::vector<size_t> order = rowOrder(rows, terms);
    if (std::ranges::is_sorted(order))
        return;
    std::vector<TableRow> ordered;
    ordered.reserve(order.size());
    for (const size_t index : order)
        ordered.push_back(std::move(rows[index]));
    rows = std::move(ordered);
}
