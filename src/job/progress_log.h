// The progress log and the two job files. Every line goes to the host's log
// view (time stamp + text in its colour) and, once the job has a save
// folder, to "软件日志.txt" there; every saved address goes to
// "下载文件列表.txt". Both files are complete on disk after each line: the
// files stay open for appending and each line is one write to their end,
// which leaves exactly the bytes a whole-file rewrite would, at a cost that
// does not grow with the log. A file that cannot be written is left as it
// was; the line still reaches the view.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "job/job_host.h"
#include "platform/platform.h"

namespace quorvane::job {

// "【2024/03/07 09:05:02】" in GBK (brackets A1 BE / A1 BF).
std::string time_stamp(const platform::LocalTime& time);
std::string time_stamp();

// 999 => "999 字节"   1000 => "1 KB"   1536 => "1.5 KB"   1025024 => "1001 KB"
// 50000000 => "48828 KB" (there is no larger unit).
std::string size_text(std::int64_t bytes);

// "已处理 3/24 个文件,已保存 36.1 KB" (GBK), the address left to the caller.
std::string progress_text(const JobProgress& progress);

class ProgressLog {
  public:
    explicit ProgressLog(JobHost& host) : host_(host) {}

    // Path texts of the job's two files; empty until the save folder exists.
    void set_job_files(std::string log_file, std::string file_list);

    void append_log(std::string_view text, LogColour colour = LogColour::black);
    void append_file_list(std::string_view address);

  private:
    JobHost& host_;
    platform::AppendFile log_file_;
    platform::AppendFile file_list_;
};

}  // namespace quorvane::job
