#pragma once

// The hits of the statistics protocol: a url-encoded form posted to the collector's "/collect".

#include <string>
#include <string_view>

enum GAHitType {
    GAHitPageview,
    GAHitScreenview,
    GAHitAppview,
    GAHitEvent,
    GAHitTransaction,
    GAHitItem,
    GAHitTiming,
    GAHitSocial,
    GAHitException,
};

enum GACurrency { GAEuro, GAYuan, GAYen, GAPound, GAFranc, GADollar, GACanadianDollar };

/// One hit. An empty tracking or client id is filled in by the front end.
struct GAHit {
    int hitType = GAHitEvent;
    std::string trackingId;
    std::string clientId;
    std::string category;
    std::string action;
    std::string label;
    std::string value;
};

/// The protocol's name of a hit type, the field "t"; empty for a number it does not know.
[[nodiscard]] std::string_view hitTypeText(int hitType);

/// The protocol's name of a currency, the field "cr"; empty for a number it does not know.
[[nodiscard]] std::string_view currencyText(int currency);
