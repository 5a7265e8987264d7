#pragma once

#include "engine/Listing.h"

#include <string>
#include <string_view>

namespace kavo {

// Whether a homepage is read in the contact-name layout: its address, lower-cased, holds the prefix.
bool UsesContactNameLayout(const std::string& homepage, const std::string& layoutPrefix);

// The field rules of each page kind, applied to a page's decoded text.
void ReadContactNameLayout(std::string_view page, TTaskDeail& entry);
void ReadMembernameLayout(std::string_view page, TTaskDeail& entry);
void ReadMobileFields(std::string_view page, TTaskDeail& entry);

// The profile steps of the worker: one request each. Neither raises. The entry's fields change only when
// the page was read and is recognisably a page of its kind (Ok); a page that holds none of the step's
// fields is no such page and counts as Transient. An empty homepage answers Missing without a request.
TransferResult ReadContactPage(TTaskDeail& entry, HttpClient& http, const MarketHosts& hosts,
                               const UrlNotice& notice);
TransferResult ReadMobileProfile(TTaskDeail& entry, HttpClient& http, const MarketHosts& hosts);

// The same steps for answers fetched elsewhere: the contact page is requested at entry.homepage (when it
// is empty, NoContactPage is the answer and nothing is requested), the profile at MobileProfileAddress.
std::string MobileProfileAddress(const TTaskDeail& entry, const MarketHosts& hosts);
TransferResult NoContactPage(const TTaskDeail& entry);
TransferResult TakeContactPage(TTaskDeail& entry, const MarketHosts& hosts, TransferResult fetched);
TransferResult TakeMobileProfile(TTaskDeail& entry, const MarketHosts& hosts, TransferResult fetched);

} // namespace kavo
