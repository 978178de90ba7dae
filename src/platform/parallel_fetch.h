// Parallel fetch: several GETs under way at once over libcurl's multi
// interface, each body streamed to a temporary file beside the file it is
// meant for. The caller decides, one transfer at a time and in its own
// order, whether a finished body becomes that file (`commit`, a rename) or
// is thrown away (`discard`). The transfers move on a thread of their own
// (started with the first, bound to the caller's run: its stop request and
// limits), so they go on while the caller does its own work; the caller's
// calls are safe from its one thread, and the renames of `commit` happen
// there, in its order.
//
// Bounds: at most `max_transfers` transfers are under way at once (more are
// queued, holding no file and no connection), over at most `max_per_host`
// connections to one host. A host that answers over HTTP/2 (negotiated over
// TLS) carries its transfers as streams of one connection instead: once it
// has answered so, up to 16 `max_transfers` of them (128 at the most) are
// under way at once. A temporary file is named as every temporary file of
// the platform (".quorvane;PID;N.part"); a link's own name never holds ";",
// so such a file never stands where the job looks for a material. Each body
// keeps the file bound of the transfer limits and every transfer their
// deadline.
//
// On failure: a transfer that brings no complete response, or whose file
// cannot be written, ends with its outcome and leaves no temporary file.
// The program's stop request aborts every transfer under way, ends the
// queued ones unstarted and removes their temporary files; so does the
// destructor for whatever was neither committed nor discarded. Nothing
// here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quorvane::platform {

// What one parallel transfer brought: the outcome as for
// `fetch_url_to_file`, and a 64-bit FNV-1a hash of the body's bytes (so a
// reader can later tell whether a saved file still holds them).
struct ParallelFetchResult {
    FileFetchResult file;
    std::uint64_t body_hash = 0;
};

// FNV-1a over `bytes`, continuing from `hash` (start with the default).
std::uint64_t body_hash(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull);

class ParallelFetch {
  public:
    using Ticket = std::uint64_t;

    ParallelFetch(int max_transfers, int max_per_host);
    ~ParallelFetch();
    ParallelFetch(const ParallelFetch&) = delete;
    ParallelFetch& operator=(const ParallelFetch&) = delete;

    // Queues a GET of `url` whose body goes to a temporary file beside the
    // path text `target_path` (its folder must exist when the transfer
    // starts). The transfer starts as soon as a slot is free.
    Ticket start(std::string_view url, std::string_view target_path);

    // Moves the transfers along until this one has ended; then its result.
    // An unknown ticket gives a transfer_failed result.
    ParallelFetchResult wait(Ticket ticket);

    // Waits for the transfer, then renames its complete body onto its
    // target path. False (and no temporary file left) when the transfer
    // failed or the rename did.
    bool commit(Ticket ticket);

    // Forgets the ticket: aborts its transfer or drops its queue place, and
    // removes its temporary file.
    void discard(Ticket ticket);

    // Lets the transfers under way end without starting queued ones, so
    // that a GET of the caller's own keeps the total within the bound; the
    // queued ones start when it returns.
    void quiesce();

    // Tickets neither committed nor discarded yet.
    std::size_t open_tickets() const;

    // How many transfers may be under way at once as far as the hosts are
    // known now: `max_transfers`, or the stream bound once a host has
    // answered over HTTP/2. A caller that keeps the fetcher busy sizes its
    // look-ahead by it.
    int in_flight_limit() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorvane::platform
