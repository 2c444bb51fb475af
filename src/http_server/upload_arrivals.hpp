#pragma once
// Upload bodies are stored off the listen thread, so that a client sending
// slowly holds up no other request; the route's handler still runs on the
// listen thread, which takes the stored uploads between two receives.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http_server/library.hpp"
#include "http_server/upload_spool.hpp"
#include "support/result.hpp"

namespace zorv {

// One upload whose body has been stored, or has failed to be.
struct UploadArrival {
    uint64_t id = 0;
    HttpServerRequestPtr request;
    Result<StoredUpload, BodyFailure> stored;
};

// Hand-over from the storing threads to the listen loop.
class UploadArrivals {
public:
    // False once the loop has ended; the arrival then stays with the caller.
    bool deliver(UploadArrival& arrival);
    std::vector<UploadArrival> take();
    // Ends delivery and gives back what was delivered and not taken.
    std::vector<UploadArrival> close();

private:
    std::mutex mutex_;
    std::deque<UploadArrival> arrived_;
    bool closed_ = false;
};

// Stores the request's body on a worker thread of its own and delivers the
// outcome under `id`. False when no thread could start: answered 503.
bool store_upload_in_background(std::shared_ptr<UploadArrivals> arrivals, uint64_t id, HttpServerRequestPtr request,
                                std::string spool_directory, int64_t max_body_bytes);

// An upload the loop will never finish: its file removed, answered 503.
void turn_away_upload(UploadArrival arrival);

}  // namespace zorv
