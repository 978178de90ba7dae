// Link collection and materials: turns a page source, a style sheet or a
// script into a list of link texts by regular expression, saves every usable
// link into the job's save folder in a tree that mirrors the site's host and
// folders, and reads downloaded style sheets and scripts again for what they
// name, through at most three follow-up passes. Complete capture wraps these
// stages to save what a browser loads and point the saved copy at it; fast
// mode fetches the materials ahead over several connections with the same
// results. The run's stages and fetcher are chosen once, by material_stages.
//
//   link_extraction.h   patterns and the plain collection from the page source
//   material_download.h filters, folder tree and saving of each material
//   reanalysis.h        style-sheet and script stages
//   material_stages.h   the plain stages and the run's stages (one factory)
//   fast_mode.h         the look-ahead fetcher
//   complete_sources.h  complete capture as a stage
//   local_copy.h        complete capture's rewrite of the saved copy
//
// Complete capture reads documents with the pure scanners of scan/. A
// document's charset is decided once, where it is fetched
// (job::JobState::decide_charset), and kept with its saved file: the
// re-analysis and the rewrite read that decision and never decide again.
//
// On failure: nothing here throws or stops a job. Extraction always
// succeeds (a text the regular expression engine gives up on keeps the
// links found before that point); a link that cannot be saved is logged and
// counted in the job's errors, and the next one is tried; nothing is created
// or written outside the save folder, whatever the page says.
#pragma once

#include "collect/complete_sources.h"
#include "collect/fast_mode.h"
#include "collect/link_extraction.h"
#include "collect/local_copy.h"
#include "collect/material_download.h"
#include "collect/material_stages.h"
#include "collect/reanalysis.h"
