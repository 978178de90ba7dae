// Fast mode of the material download: while `download_links` works through
// a list one item after another, the materials it is going to fetch are
// already being transferred, several at once, each into a temporary file
// beside its target. The list is still worked in order, and every answer
// the one-at-a-time order depends on (was this folder just created? is
// this file already there? what did the fetch bring?) is given exactly as
// that order would give it; the fetch-ahead only decides what to start
// early. So the log lines, counters, queues, file list and files are the
// same in both modes, and a file appears at its path only when the order
// reaches it (the rename of its temporary file).
//
// The look-ahead predicts which items will be fetched with the same
// filters, in the same order, knowing the paths that earlier items of the
// list will save (a later item with such a path will say " 已存在") and,
// for a list of complete capture's references (which leaves out what the
// job has met when the order reaches it), the addresses the items planned
// before it will have met; left out alike, the items keep their places. A
// prediction that proves wrong costs a wasted request or a late one, never
// a different result: a body fetched ahead that the order does not want is
// thrown away, and an item not fetched ahead is fetched when reached.
// Folders that the look-ahead creates early are reported as created by the
// first item that reaches them, and removed again if an earlier item turns
// out to need that path for a file, or the fetch-ahead ends unused.
//
// The re-analysis reads a style sheet or script that the fast mode saved in
// this job back from its file (while it still holds the bytes fetched, and
// up to the transfer limit for a body held in memory) instead of asking the
// server again, and looks ahead over the lists that the entries of a pass
// will hand to `download_links`, complete capture's references included:
// an address that the job saves once is requested once.
//
// Bounds: at most N transfers under way (the settings' parallel_transfers)
// to hosts that answer over HTTP/1.1; a host that answers over HTTP/2 gets
// up to 8 N streams (64 at the most) on one connection. At most 4 times as
// many finished bodies as may be under way wait for the order to reach
// them, a bounded plan. A stop request cancels every transfer; when the fetch-ahead
// ends nothing of it is left behind: no temporary file, no early folder.
#pragma once

#include <memory>

#include "job/material_fetcher.h"

namespace quorvane::collect {

// The fast fetcher for one job: up to `transfers` transfers at once (at
// least 2; the run picks the one-at-a-time fetcher for 1).
std::unique_ptr<job::MaterialFetcher> fast_fetcher(int transfers);

}  // namespace quorvane::collect
