// The hand-over of stored uploads; see the header.
#include "http_server/upload_arrivals.hpp"

#include <utility>

#include "http_server/route_runtime.hpp"

namespace zorv {

// Passes stored uploads from worker threads to the listen loop through a queue guarded by one
// mutex. A worker stores the body and delivers it; once the queue is closed, delivery is refused
// and the worker turns the upload away itself. The arrival is moved from only after the closed
// check, so a refused one is still intact.
bool UploadArrivals::deliver(UploadArrival& arrival) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    arrived_.push_back(std::move(arrival));
    return true;
}

std::vector<UploadArrival> UploadArrivals::take() {
    std::lock_guard lock(mutex_);
    std::vector<UploadArrival> taken;
    taken.reserve(arrived_.size());
    for (auto& arrival : arrived_) taken.push_back(std::move(arrival));
    arrived_.clear();
    return taken;
}

std::vector<UploadArrival> UploadArrivals::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // The lock must be released first, since take locks the same non-recursive mutex. With closed_
    // already set, nothing can be added after this last take.
    return take();
}

bool store_upload_in_background(std::shared_ptr<UploadArrivals> arrivals, uint64_t id, HttpServerRequestPtr request,
                                std::string spool_directory, int64_t max_body_bytes) {
    // Shared ownership keeps the request reachable here if the worker never starts, so that it can
    // still be answered.
    auto owned = std::make_shared<HttpServerRequestPtr>(std::move(request));
    bool started = http_server_start_worker([arrivals, id, owned, spool = std::move(spool_directory), max_body_bytes] {
        HttpServerRequestPtr request = std::move(*owned);
        auto stored = store_upload_artifact(http_request_body_reader(*request), http_request_declared_length(*request),
                                            spool, max_body_bytes);
        UploadArrival arrival{id, std::move(request), std::move(stored)};
        if (!arrivals->deliver(arrival)) turn_away_upload(std::move(arrival));
    });
    if (!started && *owned) (void)http_respond(std::move(*owned), http_fixed_response(503, "Service Unavailable"));
    return started;
}

void turn_away_upload(UploadArrival arrival) {
    if (arrival.stored) (void)remove_upload_artifact(arrival.stored->path);
    (void)http_respond(std::move(arrival.request), http_fixed_response(503, "Service Unavailable"));
}

}  // namespace zorv
