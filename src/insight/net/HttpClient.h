#pragma once
// A small HTTPS client on libcurl for the library's few downloads (the operators' published
// ranges; later a store's HTTP interface). One blocking request at a time per call; any number
// of calls may run at once on different threads.
//
// What it guarantees: HTTPS only (plain HTTP only when the caller allows it and the host is a
// loopback address), certificates and host names checked against the system's store or a given
// CA file, redirects followed only to HTTPS, a cap on the body's size, a time-out, and progress
// and cancel callbacks. Every failure throws HttpError, whose text names the method, the address
// and curl's reason; an HTTP status is not a failure here: the caller reads it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::insight {

enum class HttpFailure {
    Refused,    // an address the client will not use (not HTTPS, a redirect to plain HTTP)
    Transport,  // DNS, connect, TLS, certificate, a transfer cut short
    TimedOut,   // the time-out passed
    TooLarge,   // the body is larger than the cap
    Cancelled,  // the cancel or progress callback asked to stop
};

struct HttpError : std::runtime_error {
    HttpError(HttpFailure kind, const std::string& what)
        : std::runtime_error(what), failure(kind) {}
    HttpFailure failure;
};

struct HttpRequest {
    std::string method = "GET";        // GET or POST
    std::string url;                   // https://HOST[:PORT]/PATH
    std::vector<std::string> headers;  // "Name: value" each
    std::string body;                  // sent with POST
};

struct HttpOptions {
    // The most body bytes accepted (after any content decoding); more is HttpFailure::TooLarge.
    std::uint64_t maxBytes = std::uint64_t{10} << 20;
    // The whole request, connection included.
    std::chrono::milliseconds timeout{60000};
    std::chrono::milliseconds connectTimeout{15000};
    // A PEM file of CA certificates used instead of the system's store (for tests and private
    // stores); empty: the system's.
    std::string caFile;
    // Lets http:// through when the host is 127.0.0.1, ::1 or localhost (a local store).
    bool allowPlainHttpOnLoopback = false;
    // Called as bytes arrive (received so far, the announced total or 0) and at least once a
    // second while waiting; returning false cancels.
    std::function<bool(std::uint64_t received, std::uint64_t total)> progress;
    // Asked as often as `progress`; returning true cancels.
    std::function<bool()> cancelled;
};

struct HttpResponse {
    long status = 0;           // the last response's status code
    std::string body;          // at most maxBytes
    std::string contentType;   // empty when none was sent
    std::string effectiveUrl;  // after redirects
};

// Runs `request`. Throws HttpError; an HTTP error status comes back in `status`.
HttpResponse HttpFetch(const HttpRequest& request, const HttpOptions& options);

}  // namespace kestrova::insight
