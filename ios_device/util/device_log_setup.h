#pragma once

// The device library's three log modules, configured while an instance lives; their files are closed with it.

class ios_device_log_mgr
{
public:
    ios_device_log_mgr();
    ~ios_device_log_mgr();
    ios_device_log_mgr(const ios_device_log_mgr &) = delete;
    ios_device_log_mgr &operator=(const ios_device_log_mgr &) = delete;
};
