// The log view: each line its time stamp in grey, then its text in the
// line's colour, then a line break, all in "宋体" 9 points regular (here the
// installed Song face, "Noto Serif CJK SC", stands in for it). Lines arrive in
// batches and are inserted in one edit, so thousands of lines cost one
// layout pass each batch; the view is never cleared or trimmed by the
// program, and it keeps following the end while the user has not scrolled
// away from it.
#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <QString>
#include <vector>

#include "job/job_host.h"

namespace quorvane::gui {

struct LogLine {
    QString stamp;
    QString text;
    job::LogColour colour;
};

// "宋体" at 9 points, regular, with the substitutions that make it resolve
// to an installed Chinese face.
QFont log_font();

class LogView : public QPlainTextEdit {
public:
    explicit LogView(QWidget* parent);
    void append_lines(const std::vector<LogLine>& lines);
};

}  // namespace quorvane::gui
