// Document scanners: pure functions that read a page, a style sheet or a
// script the way a browser does and give every reference with its place in
// the text (no job, no I/O, no state). Complete capture's collection and its
// rewrite of the saved copy both read what these give.
//
//   complete_scan.h   the three scanners and how a reference resolves
//   scan_text.h       decoded values that remember where each byte came from
//   style_scan.h      url(), image-set() and @import in CSS
//   script_scan.h     module imports and the other loaders in scripts
//
// On failure: nothing here throws; a text that cannot be read gives the
// references found before that point, or none.
#pragma once

#include "scan/complete_scan.h"
