#pragma once

#include "net_client/http_client.h"

#include <string>

// What the survey and the feedback program send alike.

/// The product code of every form.
inline constexpr const char *formProductCode = "6";

/// The edition's code: "2" for the "Vesh" edition, "23" for any other.
[[nodiscard]] std::string formProductTypeCode();

/// The address under which the forms are posted, from Service.ini; empty when none is set, and then nothing is sent.
[[nodiscard]] std::string formsBaseUrl();

/// Parses the base address followed by `path`. False when no base is set or it is no address.
[[nodiscard]] bool formUrl(HttpUrl &url, const std::string &path);

/// Resets the client and adds the headers that the form servers expect, Host first.
void beginFormPost(CHttpPtl &client, const HttpUrl &url);
