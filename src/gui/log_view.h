// The log view: each line its time stamp in grey, then its text in the
// line's colour, then a line break, all in "宋体" 9 points regular (here the
// installed Song face, "Noto Serif CJK SC", stands in for it). Lines arrive in
// batches and are inserted in one edit, so thousands of lines cost one
// layout pass each batch; the view is never cleared or trimmed by the
// program, and it keeps following the end while the user has not scrolled
// away from it. A line may carry a detail (why a transfer failed) that the
// view shows as the line's tool tip; the log file never holds it.
#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <QString>
#include <map>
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
    // The detail of the line appended last, shown when the pointer rests on it.
    void set_last_line_detail(const QString& detail);
    // The detail of line `line` (0 is the first), or the empty text.
    QString line_detail(int line) const;

  protected:
    bool viewportEvent(QEvent* event) override;

  private:
    std::map<int, QString> details_;  // line number -> detail
};

}  // namespace quorvane::gui
