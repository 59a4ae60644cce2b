#pragma once

#include "platform/folders.h"

#include <dlfcn.h>

#include <string>

/// Where the tests' libTandro lies.
inline std::string tandroPath()
{
    return moduleDirectory() + "libTandro.so";
}

/// libTandro as the installer sees it: loaded at run time, its functions looked up by name.
class TandroLibrary
{
public:
    explicit TandroLibrary(const std::string &path = tandroPath())
        : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~TandroLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }

    template <typename Function>
    Function *function(const char *name) const
    {
        return reinterpret_cast<Function *>(dlsym(m_handle, name));
    }

    void *handle() const { return m_handle; }

private:
    void *m_handle;
};
