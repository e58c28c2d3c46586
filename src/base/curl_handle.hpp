#pragma once

#include <memory>

#include <curl/curl.h>

// The libcurl pieces every HTTP client of the program shares.
namespace sorvantel {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// curl_global_init, once per process, before the first handle is made; a
// failed init shows up as a failure of curl_easy_init.
inline void init_curl_once() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init;
}

// A reply status that counts as success: 200 to 299.
constexpr bool is_success_status(long status) { return status >= 200 && status <= 299; }

}  // namespace sorvantel
