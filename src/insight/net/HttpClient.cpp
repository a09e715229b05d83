// The HTTPS client on libcurl's easy interface.

#include "HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace kestrova::insight {

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpOptions* options = nullptr;
    std::string* body = nullptr;
    bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body->size() + bytes > transfer->options->maxBytes) {
        transfer->tooLarge = true;
        return 0;  // curl stops with CURLE_WRITE_ERROR
    }
    transfer->body->append(data, bytes);
    return bytes;
}

int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
               curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    const HttpOptions& options = *transfer->options;
    if (options.cancelled && options.cancelled()) return 1;
    if (options.progress &&
        !options.progress(static_cast<std::uint64_t>(downloaded),
                          static_cast<std::uint64_t>(downloadTotal)))
        return 1;
    return 0;
}

std::string MiB(std::uint64_t bytes) {
    if (bytes % (std::uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

bool IsLoopbackHost(std::string_view host) {
    return host == "127.0.0.1" || host == "[::1]" || host == "::1" || host == "localhost";
}

// The scheme and host of `url`; throws HttpError when it does not parse.
std::pair<std::string, std::string> SchemeAndHost(const std::string& url, const std::string& what) {
    std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
    if (!parsed) throw HttpError(HttpFailure::Transport, what + ": out of memory");
    const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
    if (code != CURLUE_OK)
        throw HttpError(HttpFailure::Refused,
                        what + ": not a valid address (" + curl_url_strerror(code) + ")");
    std::pair<std::string, std::string> result;
    char* part = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        result.first = part;
        curl_free(part);
    }
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        result.second = part;
        curl_free(part);
    }
    return result;
}

}  // namespace

HttpResponse HttpFetch(const HttpRequest& request, const HttpOptions& options) {
    const std::string what = request.method + " " + request.url;
    if (request.method != "GET" && request.method != "POST")
        throw HttpError(HttpFailure::Refused, what + ": only GET and POST are supported");
    const auto [scheme, host] = SchemeAndHost(request.url, what);
    const bool loopback = IsLoopbackHost(host);
    if (scheme != "https") {
        if (scheme != "http" || !options.allowPlainHttpOnLoopback)
            throw HttpError(HttpFailure::Refused, what + ": refused, only HTTPS addresses are used");
        if (!loopback)
            throw HttpError(HttpFailure::Refused,
                            what + ": refused, plain HTTP is used only on this machine "
                                   "(127.0.0.1, ::1, localhost)");
    }

    InitCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw HttpError(HttpFailure::Transport, what + ": cannot start libcurl");
    CURL* c = curl.get();

    HttpResponse response;
    Transfer transfer{&options, &response.body, false};
    char errorText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, CurlDeleter> headers;
    for (const std::string& header : request.headers) {
        curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
        if (grown == nullptr) throw HttpError(HttpFailure::Transport, what + ": out of memory");
        headers.release();
        headers.reset(grown);
    }

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, loopback && options.allowPlainHttpOnLoopback
                                                   ? "http,https"
                                                   : "https");
    // Redirects: a few, and never away from HTTPS.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
    // A loopback address never goes through a proxy from the environment.
    if (loopback) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Kestrova");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl decodes
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }

    const CURLcode code = curl_easy_perform(c);
    char* effective = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.effectiveUrl = effective;
    if (code != CURLE_OK) {
        std::string reason = curl_easy_strerror(code);
        if (errorText[0] != '\0' && reason != errorText) reason += " (" + std::string(errorText) + ")";
        switch (code) {
            case CURLE_UNSUPPORTED_PROTOCOL:
                // The first address was checked above: this is a redirect's.
                throw HttpError(HttpFailure::Refused,
                                what + ": refused a redirect to a non-HTTPS address" +
                                    (response.effectiveUrl.empty() ||
                                             response.effectiveUrl == request.url
                                         ? std::string()
                                         : " " + response.effectiveUrl) +
                                    " (" + reason + ")");
            case CURLE_OPERATION_TIMEDOUT:
                throw HttpError(HttpFailure::TimedOut, what + ": " + reason);
            case CURLE_ABORTED_BY_CALLBACK:
                throw HttpError(HttpFailure::Cancelled, what + ": cancelled");
            case CURLE_FILESIZE_EXCEEDED:
                throw HttpError(HttpFailure::TooLarge,
                                what + ": the answer is larger than " + MiB(options.maxBytes));
            case CURLE_WRITE_ERROR:
                if (transfer.tooLarge)
                    throw HttpError(HttpFailure::TooLarge,
                                    what + ": the answer is larger than " + MiB(options.maxBytes));
                break;
            default:
                break;
        }
        throw HttpError(HttpFailure::Transport, what + ": " + reason);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    char* contentType = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        response.contentType = contentType;
    return response;
}

}  // namespace kestrova::insight
