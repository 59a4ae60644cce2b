#include "ios_device/util/device_log_setup.h"

#include "ios_device/util/log_line.h"

namespace {

struct Module {
    const char *name;
    int32_t threshold;
};

// "ios_device_atc" is kept for the files of earlier versions; nothing here writes to it.
constexpr Module modules[] = {
    {"ios_device", kestra_log::PRO},
    {"ios_device_atc", kestra_log::PRO},
    {"ios_device_mobilebackup2", kestra_log::APP},
};
constexpr int32_t filesKept = 3;

} // namespace

ios_device_log_mgr::ios_device_log_mgr()
{
    for (const Module &module : modules) {
        const std::string name = module.name;
        kestra_log::log_writer &writer = kestra_log::get_log_writer(name);
        writer.configure({
            .folder_template = "",
            .file_name_template = name + "_%Y%m%d.log",
            .time_format = "",
            .line_prefix_template = "[{time}][{level}][{id}][{file}:{line}]: ",
            .file_prefix = name + "_",
            .keep_count = filesKept,
            .size_limit = 0,
        });
        writer.set_level(module.threshold);
    }
}

ios_device_log_mgr::~ios_device_log_mgr()
{
    kestra_log::close_all_log_writers();
}
