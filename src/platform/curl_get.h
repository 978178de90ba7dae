// Internal to the platform module: the options every GET of the product
// sets on a libcurl handle, shared by the one-at-a-time fetch and the
// parallel fetch so both ask a server the same way.
#pragma once

#include <curl/curl.h>

#include <optional>

namespace quorvane::platform::detail {

// curl_global_init, once for the process, before any handle is made.
void ensure_curl_ready();

// The "Content-Type" header every request carries (one list per owner).
curl_slist* new_request_headers();

// Resets `handle` and sets a GET of `request_url` (already in its request
// form) with the product's redirect, protocol, TLS, time-out and user-agent
// rules. The caller adds its write and progress callbacks.
void configure_get(CURL* handle, const char* request_url, curl_slist* headers);

// After a transfer on `handle`: whether its host answered over HTTP/2
// (nullopt when there was no answer), remembered for the parallel fetches
// the process starts later.
std::optional<bool> remember_protocol(CURL* handle);

}  // namespace quorvane::platform::detail
