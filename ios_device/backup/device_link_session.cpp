#include "ios_device/backup/device_link_session.h"

#include "ios_device/util/debug_print.h"
#include "ios_device/util/device_link.h"

DeviceLinkSession::~DeviceLinkSession()
{
    util::debug_print("Send the DLMessageDisconnect message");
    try {
        if (!m_service->device()->IsDetached())
            m_service->channel().send_plist_array_xml(
                {std::string("DLMessageDisconnect"), std::string(dl_empty_parameter)});
    } catch (...) {
    }
}
