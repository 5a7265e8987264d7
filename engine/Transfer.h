#pragma once

#include <string>

namespace kavo {

// What a finished request means for the harvest.
enum class TransferClass {
    Ok,        // a 2xx answer, read whole
    Missing,   // 404 or 410: the page does not exist, which is an answer too
    Transient, // worth asking again: no answer, an answer cut short, 408, 429, 5xx
    Permanent, // asking again within this run will not help (other 4xx, a certificate refused)
    Refused,   // never to be fetched: an address that is not http or https, a page over the size cap
    Aborted,   // the worker is leaving (program exit, card deleted)
};

// The outcome of one request. `error` carries the client's text and the address for every class but Ok.
struct TransferResult {
    TransferClass kind = TransferClass::Transient;
    long status = 0;             // the final HTTP status; 0 when no answer arrived
    long retryAfterSeconds = -1; // the answer's Retry-After; -1 when it had none
    std::string error;
    std::string text; // the decoded body, for Ok
};

// `curlCode` as libcurl ended the transfer, `status` the final HTTP status (0 when none arrived). A write
// refused by the body cap ends the transfer with CURLE_WRITE_ERROR.
TransferClass ClassifyTransfer(int curlCode, long status);

} // namespace kavo
