#include "ios_device/product_names.h"

#include <initializer_list>
#include <map>

namespace {

struct Product {
    const char *name;
    std::initializer_list<const char *> types;
};

const Product products[] = {
    {"iPhone Simulator", {"i386", "x86_64"}},
    {"iPhone 2G", {"iPhone1,1"}},
    {"iPhone 3G", {"iPhone1,2"}},
    {"iPhone 3GS", {"iPhone2,1"}},
    {"iPhone 4", {"iPhone3,1", "iPhone3,2", "iPhone3,3"}},
    {"iPhone 4S", {"iPhone4,1"}},
    {"iPhone 5", {"iPhone5,1", "iPhone5,2"}},
    {"iPhone 5c", {"iPhone5,3", "iPhone5,4"}},
    {"iPhone 5s", {"iPhone6,1", "iPhone6,2"}},
    {"iPhone 6 Plus", {"iPhone7,1"}},
    {"iPhone 6", {"iPhone7,2"}},
    {"iPhone 6s", {"iPhone8,1"}},
    {"iPhone 6s Plus", {"iPhone8,2"}},
    {"iPhone SE", {"iPhone8,4"}},
    {"iPhone 7", {"iPhone9,1", "iPhone9,3"}},
    {"iPhone 7 Plus", {"iPhone9,2", "iPhone9,4"}},
    {"iPhone 8", {"iPhone10,1", "iPhone10,4"}},
    {"iPhone 8 Plus", {"iPhone10,2", "iPhone10,5"}},
    {"iPhone X", {"iPhone10,3", "iPhone10,6"}},
    {"iPhone XS", {"iPhone11,2"}},
    {"iPhone XS Max", {"iPhone11,4", "iPhone11,6"}},
    {"iPhone XR", {"iPhone11,8"}},
    {"iPhone 11", {"iPhone12,1"}},
    {"iPhone 11 Pro", {"iPhone12,3"}},
    {"iPhone 11 Pro Max", {"iPhone12,5"}},
    {"iPod Touch 1", {"iPod1,1"}},
    {"iPod Touch 2", {"iPod2,1"}},
    {"iPod Touch 3", {"iPod3,1"}},
    {"iPod Touch 4", {"iPod4,1"}},
    {"iPod Touch 5", {"iPod5,1"}},
    {"iPod Touch 6", {"iPod7,1"}},
    {"iPod Touch 7", {"iPod9,1"}},
    {"iPad 1G", {"iPad1,1"}},
    {"iPad 2", {"iPad2,1", "iPad2,2", "iPad2,3", "iPad2,4"}},
    {"iPad Mini 1", {"iPad2,5", "iPad2,6", "iPad2,7"}},
    {"iPad 3", {"iPad3,1", "iPad3,2", "iPad3,3"}},
    {"iPad 4", {"iPad3,4", "iPad3,5", "iPad3,6"}},
    {"iPad Air", {"iPad4,1", "iPad4,2", "iPad4,3", "iPad11,3", "iPad11,4"}},
    {"iPad Mini 2", {"iPad4,4", "iPad4,5", "iPad4,6"}},
    {"iPad Mini 3", {"iPad4,7", "iPad4,8", "iPad4,9"}},
    {"iPad Mini 4", {"iPad5,1", "iPad5,2"}},
    {"iPad Air 2", {"iPad5,3", "iPad5,4"}},
    {"iPad Pro",
     {"iPad6,3", "iPad6,4", "iPad6,7", "iPad6,8", "iPad7,1", "iPad7,2", "iPad7,3", "iPad7,4",  "iPad8,1",  "iPad8,2",
      "iPad8,3", "iPad8,4", "iPad8,5", "iPad8,6", "iPad8,7", "iPad8,8", "iPad8,9", "iPad8,10", "iPad8,11", "iPad8,12"}},
    {"iPad 5", {"iPad6,11", "iPad6,12"}},
    {"iPad 6", {"iPad7,5", "iPad7,6"}},
    {"iPad 7", {"iPad7,11", "iPad7,12"}},
    {"iPad Mini 5", {"iPad11,1", "iPad11,2"}},
};

const std::map<std::string, std::string> &productNameTable()
{
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> built;
        for (const Product &product : products)
            for (const char *type : product.types)
                built.emplace(type, product.name);
        return built;
    }();
    return table;
}

} // namespace

std::string product_name(const std::string &productType)
{
    const auto found = productNameTable().find(productType);
    return found == productNameTable().end() ? productType : found->second;
}
