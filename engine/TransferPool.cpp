/*
 * Runs one worker's GETs on a single libcurl multi handle, with one share handle giving all easy
 * handles common cookies and DNS. Each Slot wraps one reusable HttpRequest, and its id marks
 * whether it is busy. Start either adds an idle slot's handle to the multi or queues an immediate
 * result in refused_. Run first hands out those queued results, then performs transfers and maps
 * each finished easy handle back to its slot through CURLOPT_PRIVATE. Cancel and CancelAll drop
 * both queued results and active transfers without reporting them.
 */
#include "engine/TransferPool.h"

#include "common/Error.h"
#include "engine/HttpRequest.h"

#include <algorithm>
#include <climits>

namespace kavo {

struct TransferPool::Slot {
    std::unique_ptr<HttpRequest> request;
    int id = 0; // 0: idle
};

struct TransferPool::Handles {
    struct ShareFree {
        void operator()(CURLSH* share) const { curl_share_cleanup(share); }
    };
    struct MultiFree {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };
    // The share outlives the multi handle and every easy handle (declared first, freed last).
    std::unique_ptr<CURLSH, ShareFree> share;
    std::unique_ptr<CURLM, MultiFree> multi;
};

TransferPool::TransferPool(HttpOptions options)
    : options_(std::move(options)), handles_(std::make_unique<Handles>()) {
    HttpGlobalInit();
    handles_->share.reset(curl_share_init());
    handles_->multi.reset(curl_multi_init());
    if (!handles_->share || !handles_->multi)
        throw KavoError("cannot create an HTTP client");
    // One thread uses the share: no lock functions are needed.
    curl_share_setopt(handles_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(handles_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

TransferPool::~TransferPool() {
    CancelAll();
    slots_.clear();
}

void TransferPool::SetAbortCheck(std::function<bool()> check) {
    abortCheck_ = std::move(check);
}

void TransferPool::Wakeup() {
    curl_multi_wakeup(handles_->multi.get());
}

// Reuses the first idle slot, otherwise builds one. Slots are only freed with the pool, so their
// number grows to the most transfers ever running at once.
TransferPool::Slot* TransferPool::idleSlot() {
    for (auto& slot : slots_)
        if (slot->id == 0)
            return slot.get();
    auto slot = std::make_unique<Slot>();
    slot->request = std::make_unique<HttpRequest>(options_);
    CURL* easy = slot->request->Easy();
    curl_easy_setopt(easy, CURLOPT_SHARE, handles_->share.get());
    // Run reads this pointer back with CURLINFO_PRIVATE to find the slot a finished handle belongs
    // to.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, slot.get());
    // Reads abortCheck_ at each call, so a check set after the slot was built still applies.
    slot->request->SetAbortCheck([this] { return abortCheck_ && abortCheck_(); });
    slots_.push_back(std::move(slot));
    return slots_.back().get();
}

int TransferPool::Start(const std::string& url, const std::string& referer) {
    // Ids count up and wrap from INT_MAX to 1, keeping them positive so 0 can mark an idle slot:
    // with nextId_ at INT_MAX-1 the increment gives INT_MAX and the id becomes 1.
    const int id = ++nextId_ == INT_MAX ? (nextId_ = 1) : nextId_;
    if (!IsWebAddress(url)) {
        // A queued result counts in Running until the next Run reports it.
        refused_.push_back({id, RefusedAddress(url)});
        return id;
    }
    Slot* slot = idleSlot();
    slot->request->Prepare(url, referer);
    if (curl_multi_add_handle(handles_->multi.get(), slot->request->Easy()) != CURLM_OK) {
        TransferResult failed;
        failed.kind = TransferClass::Transient;
        failed.error = "cannot start a request (" + ShownAddress(url) + ")";
        // The slot keeps id 0, so it stays idle and can be reused.
        refused_.push_back({id, std::move(failed)});
        return id;
    }
    slot->id = id;
    return id;
}

void TransferPool::release(Slot& slot) {
    // The handle leaves the multi before the slot is marked idle, so idleSlot never hands out a
    // handle the multi still drives.
    curl_multi_remove_handle(handles_->multi.get(), slot.request->Easy());
    slot.id = 0;
}

void TransferPool::Cancel(int id) {
    refused_.erase(
        std::remove_if(refused_.begin(), refused_.end(), [&](const Ended& e) { return e.id == id; }),
        refused_.end());
    for (auto& slot : slots_)
        if (slot->id == id) {
            release(*slot);
            // Whatever arrived of the body goes with it.
            slot->request->Finish(CURLE_ABORTED_BY_CALLBACK);
        }
}

void TransferPool::CancelAll() {
    refused_.clear();
    for (auto& slot : slots_)
        if (slot->id != 0) {
            release(*slot);
            slot->request->Finish(CURLE_ABORTED_BY_CALLBACK);
        }
}

int TransferPool::Running() const {
    int running = static_cast<int>(refused_.size());
    for (const auto& slot : slots_)
        running += slot->id != 0 ? 1 : 0;
    return running;
}

std::vector<TransferPool::Ended> TransferPool::Run(std::chrono::milliseconds wait) {
    CURLM* multi = handles_->multi.get();
    // A moved-from vector's contents are unspecified, hence the clear.
    std::vector<Ended> ended = std::move(refused_);
    refused_.clear();
    auto collect = [&] {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Slot* slot = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
            const CURLcode code = message->data.result; // read before the handle leaves the multi
            // A done message whose slot is already idle is dropped.
            if (!slot || slot->id == 0)
                continue;
            const int id = slot->id;
            release(*slot);
            ended.push_back({id, slot->request->Finish(code)});
        }
    };
    collect();
    // Results are already in hand, or the caller asked not to wait, so no poll happens.
    if (!ended.empty() || wait.count() <= 0)
        return ended;
    // curl_multi_poll takes an int number of milliseconds; longer waits are capped.
    const int waitMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), INT_MAX));
    // Returns early when Wakeup calls curl_multi_wakeup or when a transfer has activity.
    curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    collect();
    return ended;
}

} // namespace kavo
