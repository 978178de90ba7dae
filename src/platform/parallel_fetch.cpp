// Parallel fetch over libcurl's multi interface. Each transfer owns its
// temporary file from the moment it starts until it is committed or
// discarded; the multi handle owns the connections, so they stay open for
// the next transfer to the same host.
#include "platform/parallel_fetch.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/curl_get.h"
#include "platform/file_places.h"
#include "text/texts.h"

namespace quorvane::platform {
namespace {

using Outcome = FileFetchResult::Outcome;

constexpr int kPollMilliseconds = 50;  // how soon a stop request is seen while waiting

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

int check_stop(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return fetch_stop_requested() ? 1 : 0;
}

// HTTP/2. Over TLS curl offers HTTP/2 and uses it when the server agrees;
// the transfers to such a host then share a connection as streams, as many
// on one as the server announces in its SETTINGS_MAX_CONCURRENT_STREAMS
// (curl keeps to it) and kStreamsPerConnection at the most. When every
// connection to the host is full, curl opens another, within the bound of
// connections per host. Under way to such a host: kStreamsPerTransfer per
// transfer asked for, kMaxStreams at the most (each holds a temporary file
// until the order reaches it). A transfer to an https host waits for a
// connection being set up to it rather than opening its own, so that the
// first answer tells whether the others can share it.
constexpr long kStreamsPerConnection = 100;
constexpr int kStreamsPerTransfer = 16;
constexpr int kMaxStreams = 128;

int stream_limit(int max_transfers) {
    return std::min(kMaxStreams, kStreamsPerTransfer * max_transfers);
}

void enable_multiplexing(CURLM* multi) {
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, kStreamsPerConnection);
}

// The scheme and authority of `url`, in lower case: the key under which a
// host's way of answering is remembered.
//   "HTTPS://Example.com:8443/a/b?c" => "https://example.com:8443"
std::string origin_of(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    std::string origin(url.substr(0, end));
    for (char& c : origin)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return origin;
}

// Hosts whose last answer to any fetcher of the process came over HTTP/2
// (the page's, say): a parallel fetch starts all the streams it may to them
// at once instead of waiting for an answer of its own.
std::mutex multiplexing_mutex;
std::unordered_set<std::string> multiplexing_hosts;

bool known_to_multiplex(const std::string& origin) {
    const std::lock_guard lock(multiplexing_mutex);
    return multiplexing_hosts.count(origin) > 0;
}

// Only where HTTP/2 can be negotiated: a plain http host starts its
// transfers at once, as over HTTP/1.1 it always has.
void prefer_shared_connection(CURL* easy, std::string_view origin) {
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, origin.starts_with("https://") ? 1L : 0L);
}

}  // namespace

std::uint64_t body_hash(std::string_view bytes, std::uint64_t hash) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The transfers move on a thread of their own, the transfer thread: it
// alone touches the multi handle, the easy handles and the bodies of the
// transfers under way, so a caller busy with its own work (checking,
// naming, writing, logging the results in its order) never holds them
// back. Everything the caller and the transfer thread share lives under
// one mutex: the tickets, the queue, each transfer's phase and, once done,
// its result and temporary file.
struct ParallelFetch::State {
    enum class Phase { queued, running, done };

    // What is known of one host: whether it answered over HTTP/2, and how
    // many transfers to it are under way.
    struct Origin {
        bool multiplexed = false;
        int running = 0;
    };

    // A transfer is the sink of its own body: decoded bytes go to its
    // temporary file and into the hash.
    struct Transfer : detail::BodySink {
        Origin* origin = nullptr;     // nodes of `origins` stay put
        bool counted_single = false;  // holds one of the max_transfers slots
        bool retried = false;
        std::string request_url;
        std::string target_path;  // path text
        Phase phase = Phase::queued;
        EasyHandle easy;
        std::optional<detail::PartialFile> file;  // from the start until committed or dropped
        std::unique_ptr<detail::ResponseReader> reader;
        ParallelFetchResult result;

        bool take(std::string_view bytes) override {
            const std::string_view all = bytes;
            while (!bytes.empty()) {
                const ssize_t written = ::write(file->fd(), bytes.data(), bytes.size());
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) return false;
                bytes.remove_prefix(static_cast<std::size_t>(written));
            }
            result.body_hash = body_hash(all, result.body_hash);
            return true;
        }
    };

    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::vector<EasyHandle> idle_handles;  // the transfer thread's

    mutable std::mutex mutex;
    std::condition_variable work_arrived;            // for the transfer thread
    std::condition_variable state_changed;           // for the caller
    std::unordered_map<Ticket, Transfer> transfers;  // nodes stay put: curl holds pointers
    std::deque<Ticket> queue;
    std::vector<Ticket> aborts;  // running transfers the caller discarded
    std::unordered_map<std::string, Origin> origins;
    int max_transfers;
    int max_streams;
    int running = 0;
    int running_single = 0;  // to hosts not known to multiplex
    bool any_multiplexed = false;
    bool holding = false;  // queued transfers wait (quiesce)
    bool quitting = false;
    bool broken = false;   // the transfer thread could not start or ended early
    bool polling = false;  // the transfer thread waits in curl_multi_poll
    bool woken = false;    // ... and has been woken since
    Ticket next_ticket = 1;
    const RunContext* run = nullptr;  // the caller's run, bound on the transfer thread
    std::thread worker;

    State(int transfers_at_once, int per_host)
        : max_transfers(transfers_at_once), max_streams(stream_limit(transfers_at_once)) {
        detail::ensure_curl_ready();
        multi.reset(curl_multi_init());
        headers.reset(detail::new_request_headers());
        if (multi) {
            curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                              static_cast<long>(per_host));
            curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS,
                              static_cast<long>(transfers_at_once));
            enable_multiplexing(multi.get());
        }
    }

    ~State() {
        {
            const std::lock_guard lock(mutex);
            quitting = true;
        }
        wake();
        if (worker.joinable()) worker.join();
        // The transfer thread is gone: what it held is this thread's now.
        for (auto& [ticket, transfer] : transfers) drop(transfer);
    }

    // ---- the caller's side ---------------------------------------------

    // The transfer thread starts with the first transfer, bound to the run
    // of the thread that asked for it.
    void start_worker(std::unique_lock<std::mutex>& lock) {
        if (worker.joinable()) return;
        run = &current_run();
        lock.unlock();
        try {
            worker = std::thread([this] { work(); });
        } catch (...) {  // no thread to be had: the transfers fail
            lock.lock();
            return fail_all();
        }
        lock.lock();
    }

    // The caller is back after a quiesce: the queued transfers may start.
    void resume(std::unique_lock<std::mutex>& lock) {
        if (!holding) return;
        holding = false;
        lock.unlock();
        wake();
        lock.lock();
    }

    // Waits until the transfer thread has ended `transfer`; from then on it
    // no longer touches it.
    void await_done(std::unique_lock<std::mutex>& lock, const Transfer& transfer) {
        state_changed.wait(lock, [&transfer] { return transfer.phase == Phase::done; });
    }

    // Tells the transfer thread that there is something new: it looks at
    // once, whether it waits for work or for its sockets.
    void wake() {
        bool poke = false;
        {
            const std::lock_guard lock(mutex);
            poke = polling && !woken;
            woken = woken || poke;
        }
        work_arrived.notify_one();
        if (poke) curl_multi_wakeup(multi.get());
    }

    // ---- the transfer thread -------------------------------------------

    void work() {
        const RunContext::Scope bound(*run);
        try {
            loop();
        } catch (...) {  // no exception leaves the thread: what is left fails
            const std::lock_guard lock(mutex);
            fail_all();
        }
    }

    void loop() {
        std::unique_lock lock(mutex);
        std::vector<std::pair<CURL*, CURLcode>> ended;
        while (!quitting) {
            if (fetch_stop_requested()) stop_all();
            for (const Ticket ticket : std::exchange(aborts, {})) {
                const auto found = transfers.find(ticket);
                if (found == transfers.end()) continue;
                drop(found->second);
                transfers.erase(found);
            }
            fill_slots();
            state_changed.notify_all();
            if (running == 0 || !multi) {
                work_arrived.wait(lock, [this] {
                    return quitting || !aborts.empty() || (!queue.empty() && !holding);
                });
                continue;
            }
            polling = true;
            woken = false;
            lock.unlock();
            int still_running = 0;
            curl_multi_perform(multi.get(), &still_running);
            int left = 0;
            ended.clear();
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                if (message->msg == CURLMSG_DONE)
                    ended.emplace_back(message->easy_handle, message->data.result);
            if (ended.empty()) curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
            lock.lock();
            polling = false;
            for (const auto& [easy, code] : ended) {
                void* owner = nullptr;
                curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
                complete(*static_cast<Transfer*>(owner), code);
            }
        }
    }

    static void finish(Transfer& transfer, Outcome outcome, std::string reason = {}) {
        transfer.phase = Phase::done;
        transfer.result.file.outcome = outcome;
        if (outcome != Outcome::saved) {
            transfer.file.reset();  // the temporary file goes
            transfer.result.file.bytes = 0;
            transfer.result.file.reason = std::move(reason);
        }
    }

    // Makes the temporary file and hands the transfer to curl.
    void begin(Transfer& transfer) {
        if (fetch_stop_requested() || !multi) return finish(transfer, Outcome::transfer_failed);
        const std::string target_host = host_path(transfer.target_path);
        auto place = target_host.empty() ? std::nullopt
                                         : detail::place_of(target_host, detail::Walk::open_folder);
        auto partial = place ? detail::PartialFile::create(std::move(*place)) : std::nullopt;
        if (!partial)
            return finish(
                transfer, Outcome::write_failed,
                detail::write_failure_reason(target_host.empty() ? ENOENT : errno, target_host));
        transfer.file = std::move(partial);

        // A handle of this fetch keeps the settings every GET shares from
        // its first transfer on; a reused one only needs its address.
        EasyHandle easy;
        if (!idle_handles.empty()) {
            easy = std::move(idle_handles.back());
            idle_handles.pop_back();
            curl_easy_setopt(easy.get(), CURLOPT_URL, transfer.request_url.c_str());
        } else {
            easy.reset(curl_easy_init());
            if (!easy) return finish(transfer, Outcome::transfer_failed);
            detail::configure_get(easy.get(), transfer.request_url.c_str(), headers.get());
            curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy.get(), CURLOPT_XFERINFOFUNCTION, &check_stop);
        }
        transfer.reader =
            std::make_unique<detail::ResponseReader>(transfer, detail::BodyBound::file);
        transfer.reader->attach(easy.get());
        curl_easy_setopt(easy.get(), CURLOPT_PRIVATE, &transfer);
        prefer_shared_connection(easy.get(), origin_of(transfer.request_url));
        if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
            idle_handles.push_back(std::move(easy));
            return finish(transfer, Outcome::transfer_failed);
        }
        transfer.easy = std::move(easy);
        transfer.phase = Phase::running;
        ++running;
        ++transfer.origin->running;
        transfer.counted_single = !transfer.origin->multiplexed;
        if (transfer.counted_single) ++running_single;
    }

    // Takes a running transfer off the multi handle; its easy handle goes
    // back to the pool.
    void detach(Transfer& transfer) {
        if (transfer.phase != Phase::running) return;
        curl_multi_remove_handle(multi.get(), transfer.easy.get());
        idle_handles.push_back(std::move(transfer.easy));
        --running;
        --transfer.origin->running;
        if (transfer.counted_single) --running_single;
        transfer.counted_single = false;
    }

    void complete(Transfer& transfer, CURLcode code) {
        std::string reason = transfer.reader->finish(transfer.easy.get(), code);
        const char* type = nullptr;
        if (reason.empty() &&
            curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK &&
            type)
            transfer.result.file.content_type = type;
        learn_protocol(transfer);
        if (retry_lost_stream(transfer, code)) return;
        detach(transfer);
        if (transfer.reader->write_failed())
            return finish(transfer, Outcome::write_failed, std::move(reason));
        transfer.result.file.status = transfer.reader->status();
        if (reason.empty()) reason = transfer.reader->error_status_reason();  // no material
        if (!reason.empty() || fetch_stop_requested())
            return finish(transfer, Outcome::transfer_failed, std::move(reason));
        transfer.result.file.bytes = transfer.reader->body_bytes();
        finish(transfer, Outcome::saved);
    }

    // Aborts whatever is under way or queued, leaving no temporary file.
    void drop(Transfer& transfer) {
        detach(transfer);
        if (transfer.phase != Phase::done) finish(transfer, Outcome::transfer_failed);
        transfer.file.reset();
    }

    void stop_all() {
        queue.clear();
        for (auto& [ticket, transfer] : transfers)
            if (transfer.phase != Phase::done) drop(transfer);
    }

    // Without a transfer thread every transfer fails, and so does each one
    // asked for later.
    void fail_all() {
        broken = true;
        stop_all();
        state_changed.notify_all();
    }

    // libcurl 7.88 now and then fails a stream that shares its connection
    // with many others with "error in the HTTP/2 framing layer" before any
    // of its answer has come; one at a time the same GET succeeds. Such a
    // transfer is asked again, once, so that the fast mode's results stay
    // those of one at a time.
    bool retry_lost_stream(Transfer& transfer, CURLcode code) {
        if (code != CURLE_HTTP2 || transfer.retried || transfer.reader->body_bytes() != 0 ||
            fetch_stop_requested())
            return false;
        transfer.retried = true;
        curl_multi_remove_handle(multi.get(), transfer.easy.get());
        // A fresh reader: nothing of the lost answer reached the file.
        transfer.reader =
            std::make_unique<detail::ResponseReader>(transfer, detail::BodyBound::file);
        transfer.reader->attach(transfer.easy.get());
        return curl_multi_add_handle(multi.get(), transfer.easy.get()) == CURLM_OK;
    }

    // The protocol of the host's last answer decides: a host that moved
    // back to HTTP/1.1 gets the bound of max_transfers again. An answer
    // that came from elsewhere (a redirect) says nothing of this host.
    void learn_protocol(const Transfer& transfer) {
        const std::optional<bool> multiplexed = detail::remember_protocol(transfer.easy.get());
        const char* answered = nullptr;
        if (!multiplexed ||
            curl_easy_getinfo(transfer.easy.get(), CURLINFO_EFFECTIVE_URL, &answered) != CURLE_OK ||
            !answered || origin_of(answered) != origin_of(transfer.request_url))
            return;
        transfer.origin->multiplexed = *multiplexed;
        any_multiplexed = any_multiplexed || *multiplexed;
    }

    Origin* origin_for(const std::string& request_url) {
        const std::string key = origin_of(request_url);
        const auto [found, added] = origins.try_emplace(key);
        if (added) {
            found->second.multiplexed = known_to_multiplex(key);
            any_multiplexed = any_multiplexed || found->second.multiplexed;
        }
        return &found->second;
    }

    int in_flight_limit() const { return any_multiplexed ? max_streams : max_transfers; }

    // In queue order: a host known to multiplex takes up to max_streams
    // streams, the others share max_transfers slots as before.
    bool may_begin(const Transfer& transfer) const {
        if (running >= in_flight_limit()) return false;
        if (transfer.origin->multiplexed) return transfer.origin->running < max_streams;
        return running_single < max_transfers;
    }

    void fill_slots() {
        while (!holding && !queue.empty() && may_begin(transfers.at(queue.front()))) {
            const Ticket ticket = queue.front();
            queue.pop_front();
            begin(transfers.at(ticket));
        }
    }
};

ParallelFetch::ParallelFetch(int max_transfers, int max_per_host)
    : state_(std::make_unique<State>(max_transfers < 1 ? 1 : max_transfers,
                                     max_per_host < 1 ? 1 : max_per_host)) {}

ParallelFetch::~ParallelFetch() = default;

ParallelFetch::Ticket ParallelFetch::start(std::string_view url, std::string_view target_path) {
    std::string request_url = encode_for_request(url);
    std::unique_lock lock(state_->mutex);
    state_->holding = false;  // the caller is back; the thread is woken below
    const Ticket ticket = state_->next_ticket++;
    State::Transfer& transfer = state_->transfers[ticket];
    transfer.origin = state_->origin_for(request_url);
    transfer.request_url = std::move(request_url);
    transfer.target_path = std::string(target_path);
    transfer.result.body_hash = body_hash({});
    if (!state_->multi || state_->broken) {
        State::finish(transfer, Outcome::transfer_failed);
        return ticket;
    }
    state_->queue.push_back(ticket);
    state_->start_worker(lock);
    lock.unlock();
    state_->wake();
    return ticket;
}

ParallelFetchResult ParallelFetch::wait(Ticket ticket) {
    std::unique_lock lock(state_->mutex);
    state_->resume(lock);
    const auto found = state_->transfers.find(ticket);
    if (found == state_->transfers.end()) return {};
    state_->await_done(lock, found->second);
    return found->second.result;
}

bool ParallelFetch::commit(Ticket ticket) {
    std::unique_lock lock(state_->mutex);
    state_->resume(lock);
    const auto found = state_->transfers.find(ticket);
    if (found == state_->transfers.end()) return false;
    State::Transfer& transfer = found->second;
    state_->await_done(lock, transfer);
    std::optional<detail::PartialFile> file = std::move(transfer.file);
    const bool saved = transfer.result.file.saved();
    state_->transfers.erase(found);
    lock.unlock();
    return saved && file && file->commit();
}

void ParallelFetch::discard(Ticket ticket) {
    std::unique_lock lock(state_->mutex);
    state_->resume(lock);
    const auto found = state_->transfers.find(ticket);
    if (found == state_->transfers.end()) return;
    if (found->second.phase != State::Phase::running) {
        std::erase(state_->queue, ticket);
        std::optional<detail::PartialFile> file = std::move(found->second.file);
        state_->transfers.erase(found);
        return;  // the file goes with `file`
    }
    // Under way: the transfer thread aborts it; gone when this returns.
    state_->aborts.push_back(ticket);
    lock.unlock();
    state_->wake();
    lock.lock();
    state_->state_changed.wait(lock, [this, ticket] { return !state_->transfers.count(ticket); });
}

void ParallelFetch::quiesce() {
    std::unique_lock lock(state_->mutex);
    state_->holding = true;
    lock.unlock();
    state_->wake();
    lock.lock();
    state_->state_changed.wait(lock, [this] { return state_->running == 0; });
}

std::size_t ParallelFetch::open_tickets() const {
    const std::lock_guard lock(state_->mutex);
    return state_->transfers.size();
}

namespace detail {

std::optional<bool> remember_protocol(CURL* handle) {
    long version = 0;
    const char* url = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version) != CURLE_OK || version == 0 ||
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return std::nullopt;  // no answer at all
    const bool multiplexed = version >= CURL_HTTP_VERSION_2_0;
    const std::lock_guard lock(multiplexing_mutex);
    if (multiplexed)
        multiplexing_hosts.insert(origin_of(url));
    else
        multiplexing_hosts.erase(origin_of(url));
    return multiplexed;
}

}  // namespace detail

int ParallelFetch::in_flight_limit() const {
    const std::lock_guard lock(state_->mutex);
    return state_->in_flight_limit();
}

}  // namespace quorvane::platform
