#pragma once

#include <string>

/// The marketing name of a product type such as "iPhone12,1"; the product type itself when it is not known.
[[nodiscard]] std::string product_name(const std::string &productType);
