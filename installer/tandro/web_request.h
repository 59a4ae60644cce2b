#pragma once

// One HTTP request of the installer library, made in one blocking call. Its response is judged by its status alone.

#include "ios_device/util/ferror.h"

#include <chrono>
#include <string>

namespace util {

struct web_request_info {
    /// A host name, with ":port" when it is not the scheme's.
    std::string host;
    /// From its "/", such as "/collect".
    std::string path;
    /// Extra request header lines, "Name: value" each, CRLF-separated; empty for none.
    std::string headers;
    std::string body;
    bool use_get = false;
    bool secure = true;
    /// Reads nothing of the response but its status.
    bool skip_response = false;
    /// Authorities trusted instead of the system's; empty for the system's.
    std::string ca_file;
    /// The longest time the whole request may take.
    std::chrono::milliseconds time_limit{15000};
};

struct web_response {
    /// 0 until a response came.
    int status = 0;
    /// The status line and header lines as they came, CRLF-separated, unless the response was skipped.
    std::string headers;
    /// Unless the response was skipped.
    std::string body;
};

/// Sends the request, form-encoded when it has a body, always checking the peer's certificate chain, dates and name.
/// The record is filled only when no response came; what the status means is the caller's to judge.
void web_request(web_response &response, const web_request_info &request, error_record &error);

} // namespace util
