#pragma once

#include "platform/folders.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

/// Where the tests' libTandro lies.
inline std::string tandroPath()
{
    return moduleDirectory() + "libTandro.so";
}

/// libTandro as the installer sees it: loaded at run time, its functions looked up by name. A library that did not
/// load fails the test that asks it for a function, saying why, rather than handing it a null one to call.
class TandroLibrary
{
public:
    explicit TandroLibrary(const std::string &path = tandroPath())
        : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_handle) {
            const char *error = dlerror();
            m_loadError = "libTandro did not load from " + path + ": " + (error ? error : "unknown error");
        }
    }
    ~TandroLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }

    /// The function of that name; null when the library has none.
    template <typename Function>
    Function *function(const char *name) const
    {
        if (!m_handle)
            throw std::runtime_error(m_loadError);
        return reinterpret_cast<Function *>(dlsym(m_handle, name));
    }

    void *handle() const { return m_handle; }

private:
    void *m_handle;
    std::string m_loadError;
};
