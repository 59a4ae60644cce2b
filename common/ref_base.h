#pragma once

#include <atomic>
#include <utility>

/// An object that counts its own references, starting at one, and deletes itself with the last.
class RefBase
{
public:
    RefBase() = default;
    RefBase(const RefBase &) = delete;
    RefBase &operator=(const RefBase &) = delete;

    void incRef() const { ++m_references; }
    void decRef() const
    {
        if (--m_references == 0)
            delete this;
    }

protected:
    virtual ~RefBase() = default;

private:
    mutable std::atomic<int> m_references = 1;
};

/// Holds one reference to a RefBase.
template <typename Object>
class RefPtr
{
public:
    RefPtr() = default;
    /// Adds a reference of its own.
    explicit RefPtr(Object *object) : m_object(object)
    {
        if (m_object)
            m_object->incRef();
    }
    RefPtr(const RefPtr &other) : RefPtr(other.m_object) {}
    RefPtr(RefPtr &&other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    RefPtr &operator=(RefPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~RefPtr()
    {
        if (m_object)
            m_object->decRef();
    }

    /// Takes over the reference that a new object starts with.
    [[nodiscard]] static RefPtr adopt(Object *object)
    {
        RefPtr pointer;
        pointer.m_object = object;
        return pointer;
    }

    [[nodiscard]] Object *get() const { return m_object; }
    Object *operator->() const { return m_object; }
    Object &operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    Object *m_object = nullptr;
};
