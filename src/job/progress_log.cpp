/*
 * Formats time stamps, sizes and progress texts, and writes each log line to the job's log file
 * and the host's view and each saved address to the file list. set_job_files opens both files;
 * until then lines still reach the host's view.
 */
#include "job/progress_log.h"

#include <cmath>
#include <cstdio>

#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::job {

std::string time_stamp(const platform::LocalTime& time) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04d/%02d/%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    // Full-width brackets U+3010 / U+3011 are A1 BE / A1 BF in GBK.
    return "\xA1\xBE" + std::string(digits) + "\xA1\xBF";
}

std::string time_stamp() { return time_stamp(platform::local_now()); }

std::string size_text(std::int64_t bytes) {
    const auto& t = text::texts();
    if (bytes < 1000) return std::to_string(bytes) + t.bytes_unit;
    // At 1001 or more whole kilobytes the value is rounded to a whole number, below that to one
    // decimal.
    double kilobytes = static_cast<double>(bytes) / 1024.0;
    // std::round rounds halves away from zero.
    kilobytes =
        std::trunc(kilobytes) > 1000 ? std::round(kilobytes) : std::round(kilobytes * 10.0) / 10.0;
    char number[64];
    // The %.13g format drops trailing zeros, so 2000 bytes (1.953125 KB, rounded to 2.0) prints as
    // "2".
    std::snprintf(number, sizeof number, "%.13g", kilobytes);
    return number + t.kilobytes_unit;
}

std::string progress_text(const JobProgress& progress) {
    const auto& t = text::texts();
    return t.progress_done + std::to_string(progress.files_done) + "/" +
           std::to_string(progress.files_known) + t.progress_files + size_text(progress.bytes);
}

void ProgressLog::set_job_files(std::string log_file, std::string file_list) {
    // Assigning replaces any append target opened earlier.
    log_file_ = platform::AppendFile(std::move(log_file));
    file_list_ = platform::AppendFile(std::move(file_list));
}

void ProgressLog::append_log(std::string_view text, LogColour colour) {
    // The stamp is taken once, so the file line and the view show the same second.
    const std::string stamp = time_stamp();
    std::string line = stamp;
    line.append(text).append("\r\n");
    log_file_.append(line);  // no file yet, or a failed write: the view still shows it
    host_.log_line(stamp, std::string(text), colour);
}

void ProgressLog::append_file_list(std::string_view address) {
    std::string line(address);
    line += "\r\n";
    file_list_.append(line);
}

}  // namespace quorvane::job
