#pragma once

// The two records that travel between an infinite list and its loader threads.

#include <QMetaType>

#include <atomic>
#include <cstdint>

class InfiniteListBase;
class LoadListItemsData;

/// One load operation: a block fetched at one end of the list, answered by one delivery a page.
struct ViewOpContextBase {
    static constexpr std::uint32_t backwardFlag = 1;

    virtual ~ViewOpContextBase() = default;

    /// The block lies before the loaded window: its rows come in reverse order and go in at the top.
    [[nodiscard]] bool isBackward() const { return (flags & backwardFlag) != 0; }

    std::uint32_t flags = 0;
    InfiniteListBase *list = nullptr;
    LoadListItemsData *loader = nullptr;
    /// From 1.
    int blockNo = 0;
    /// Deliveries still expected; the operation ends with the one that brings it to 0.
    std::atomic<int> pending = 0;
    int deliveriesInserted = 0;
    int rowsInserted = 0;
};

/// Counts one delivery of an operation as done and returns how many it still expects.
inline int decrementPending(std::atomic<int> &pending)
{
    return --pending;
}

/// One delivery: the rows of one page. A model's own kind appends its row records.
struct ModelRetContextBase {
    virtual ~ModelRetContextBase() = default;

    ViewOpContextBase *op = nullptr;
    /// From 0.
    int page = 0;
    int rowCount = 0;
};

Q_DECLARE_METATYPE(ModelRetContextBase *)
