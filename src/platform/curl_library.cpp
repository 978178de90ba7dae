// libcurl, loaded when the first transfer needs it instead of at every start.
// Debian's libcurl brings some thirty libraries with it (two TLS stacks,
// Kerberos, LDAP, SSH, RTMP); mapping and relocating them takes longer than
// the whole of a short command. So the program is not linked with libcurl:
// this file defines the libcurl functions the program calls, and each one
// hands its call to the library, which the first of them opens.
//
// If the library cannot be opened every call fails the way libcurl reports
// a failure (a null handle, CURLE_FAILED_INIT, CURLM_INTERNAL_ERROR), so a
// transfer fails like any other and nothing else changes.
//
// A function of libcurl that the program starts to call must be added to
// QUORVANE_CURL_FUNCTIONS and given its forwarder below, or the link fails.
#define CURL_DISABLE_TYPECHECK  // the forwarders themselves are defined here
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

#ifndef QUORVANE_CURL_LIBRARY
#define QUORVANE_CURL_LIBRARY "libcurl.so.4"
#endif

namespace {

#define QUORVANE_CURL_FUNCTIONS(X) \
    X(curl_global_init)            \
    X(curl_global_cleanup)         \
    X(curl_version)                \
    X(curl_free)                   \
    X(curl_slist_append)           \
    X(curl_slist_free_all)         \
    X(curl_easy_init)              \
    X(curl_easy_cleanup)           \
    X(curl_easy_reset)             \
    X(curl_easy_setopt)            \
    X(curl_easy_getinfo)           \
    X(curl_easy_perform)           \
    X(curl_easy_pause)             \
    X(curl_easy_strerror)          \
    X(curl_multi_init)             \
    X(curl_multi_cleanup)          \
    X(curl_multi_setopt)           \
    X(curl_multi_add_handle)       \
    X(curl_multi_remove_handle)    \
    X(curl_multi_perform)          \
    X(curl_multi_info_read)        \
    X(curl_multi_poll)             \
    X(curl_multi_wait)             \
    X(curl_multi_wakeup)           \
    X(curl_multi_timeout)          \
    X(curl_multi_strerror)

struct CurlFunctions {
#define QUORVANE_CURL_MEMBER(name) decltype(&::name) name = nullptr;
    QUORVANE_CURL_FUNCTIONS(QUORVANE_CURL_MEMBER)
#undef QUORVANE_CURL_MEMBER
};

CurlFunctions open_library() {
    CurlFunctions functions;
    void* library = dlopen(QUORVANE_CURL_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (!library) return functions;
#define QUORVANE_CURL_RESOLVE(name) \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, #name));
    QUORVANE_CURL_FUNCTIONS(QUORVANE_CURL_RESOLVE)
#undef QUORVANE_CURL_RESOLVE
    return functions;  // open for the rest of the process
}

const CurlFunctions& curl() {
    static const CurlFunctions functions = open_library();
    return functions;
}

// Calls `function` with `args`, or gives `missing` when it is not there.
template <typename Result, typename... Params, typename... Args>
Result call(Result (*function)(Params...), Result missing, Args... args) {
    return function ? function(args...) : missing;
}
template <typename... Params, typename... Args>
void call(void (*function)(Params...), Args... args) {
    if (function) function(args...);
}

// Hands the one argument after `option` on with the type that libcurl
// reads for it: the option's number says which (a long, a pointer, a
// function pointer or a curl_off_t, in steps of 10000).
template <typename Result, typename Handle, typename Option>
Result forward_option(Result (*set)(Handle*, Option, ...), Result missing, Handle* handle,
                      Option option, va_list args) {
    if (!set) return missing;
    switch (static_cast<long>(option) / 10000 * 10000) {
        case CURLOPTTYPE_LONG:
            return set(handle, option, va_arg(args, long));
        case CURLOPTTYPE_FUNCTIONPOINT:
            return set(handle, option, va_arg(args, void (*)()));
        case CURLOPTTYPE_OFF_T:
            return set(handle, option, va_arg(args, curl_off_t));
        default:  // CURLOPTTYPE_OBJECTPOINT and CURLOPTTYPE_BLOB
            return set(handle, option, va_arg(args, void*));
    }
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return call(curl().curl_global_init, CURLE_FAILED_INIT, flags);
}
void curl_global_cleanup() { call(curl().curl_global_cleanup); }
char* curl_version() {
    static char unavailable[] = QUORVANE_CURL_LIBRARY " could not be loaded";
    return call(curl().curl_version, unavailable);
}
void curl_free(void* pointer) { call(curl().curl_free, pointer); }

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return call(curl().curl_slist_append, static_cast<curl_slist*>(nullptr), list, text);
}
void curl_slist_free_all(curl_slist* list) { call(curl().curl_slist_free_all, list); }

CURL* curl_easy_init() { return call(curl().curl_easy_init, static_cast<CURL*>(nullptr)); }
void curl_easy_cleanup(CURL* handle) { call(curl().curl_easy_cleanup, handle); }
void curl_easy_reset(CURL* handle) { call(curl().curl_easy_reset, handle); }
CURLcode curl_easy_perform(CURL* handle) {
    return call(curl().curl_easy_perform, CURLE_FAILED_INIT, handle);
}
CURLcode curl_easy_pause(CURL* handle, int bitmask) {
    return call(curl().curl_easy_pause, CURLE_FAILED_INIT, handle, bitmask);
}
const char* curl_easy_strerror(CURLcode code) {
    return call(curl().curl_easy_strerror, QUORVANE_CURL_LIBRARY " could not be loaded", code);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    va_list args;
    va_start(args, option);
    const CURLcode code =
        forward_option(curl().curl_easy_setopt, CURLE_FAILED_INIT, handle, option, args);
    va_end(args);
    return code;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    const auto get = curl().curl_easy_getinfo;
    return get ? get(handle, info, out) : CURLE_FAILED_INIT;
}

CURLM* curl_multi_init() { return call(curl().curl_multi_init, static_cast<CURLM*>(nullptr)); }
CURLMcode curl_multi_cleanup(CURLM* multi) {
    return call(curl().curl_multi_cleanup, CURLM_INTERNAL_ERROR, multi);
}
CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
    va_list args;
    va_start(args, option);
    const CURLMcode code =
        forward_option(curl().curl_multi_setopt, CURLM_INTERNAL_ERROR, multi, option, args);
    va_end(args);
    return code;
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return call(curl().curl_multi_add_handle, CURLM_INTERNAL_ERROR, multi, handle);
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return call(curl().curl_multi_remove_handle, CURLM_INTERNAL_ERROR, multi, handle);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return call(curl().curl_multi_perform, CURLM_INTERNAL_ERROR, multi, running);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    return call(curl().curl_multi_info_read, static_cast<CURLMsg*>(nullptr), multi, left);
}
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms,
                          int* ready) {
    return call(curl().curl_multi_poll, CURLM_INTERNAL_ERROR, multi, extra, count, timeout_ms,
                ready);
}
CURLMcode curl_multi_wait(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms,
                          int* ready) {
    return call(curl().curl_multi_wait, CURLM_INTERNAL_ERROR, multi, extra, count, timeout_ms,
                ready);
}
CURLMcode curl_multi_wakeup(CURLM* multi) {
    return call(curl().curl_multi_wakeup, CURLM_INTERNAL_ERROR, multi);
}
CURLMcode curl_multi_timeout(CURLM* multi, long* timeout_ms) {
    return call(curl().curl_multi_timeout, CURLM_INTERNAL_ERROR, multi, timeout_ms);
}
const char* curl_multi_strerror(CURLMcode code) {
    return call(curl().curl_multi_strerror, QUORVANE_CURL_LIBRARY " could not be loaded", code);
}

}  // extern "C"
