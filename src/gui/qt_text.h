// The one place where the core's GBK texts meet Qt's QString, and the
// colours of log lines as Qt colours. Nothing here fails: bytes that are not
// valid GBK keep their form through the core's conversion.
#pragma once

#include <QColor>
#include <QString>
#include <string>
#include <string_view>

#include "job/job_host.h"

namespace quorvane::gui {

QString to_qstring(std::string_view gbk);
std::string to_gbk(const QString& text);

QColor qcolor(job::LogColour colour);
// A Windows COLORREF (0x00BBGGRR) as a Qt colour: 0xF8FAFB => (251, 250, 248).
QColor from_colorref(unsigned colorref);

}  // namespace quorvane::gui
