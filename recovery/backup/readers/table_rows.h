#pragma once

// The rows of whole tables as the readers take them: each table read once, then filtered, joined and ordered in memory,
// so that a damaged page costs only the rows that lie on it and no index or sort of the file can hide the others.

#include <string>
#include <string_view>
#include <vector>

/// One row of a table: the cells of the columns asked for, in their order.
using TableRow = std::vector<std::string>;

/// Whether the cell is SQL NULL, which the readers' cells write as "-".
[[nodiscard]] bool isNullCell(std::string_view cell);

/// Compares two cells as SQLite's ORDER BY compares the values they were read from: NULL first, then numbers by their
/// value, then texts byte by byte. Below, equal to or above 0.
[[nodiscard]] int compareCells(std::string_view a, std::string_view b);

/// One term of an ORDER BY: a column of the rows and its direction.
struct OrderTerm {
    size_t column;
    bool descending = false;
};

/// The indexes of the rows in the order of ORDER BY with those terms; rows equal in every term keep their order.
[[nodiscard]] std::vector<size_t> rowOrder(const std::vector<TableRow> &rows, const std::vector<OrderTerm> &terms);

/// The same for rows of `columns` cells each that lie one after the other in `cells`.
[[nodiscard]] std::vector<size_t> rowOrder(const std::vector<std::string> &cells, size_t columns,
                                           const std::vector<OrderTerm> &terms);

/// Orders the rows as ORDER BY with those terms; rows equal in every term keep their order. A caller whose file orders
/// rows of equal keys through an index ends the terms with the rowid in that index's direction.
void orderRows(std::vector<TableRow> &rows, const std::vector<OrderTerm> &terms);
