// The catalog of every text the user reads and every fixed GBK name the
// product writes (file names, configuration keys). Sources are UTF-8; the
// catalog converts each text to GBK once, on first use, and every module
// takes its texts from here, so one place holds the product's wording.
#pragma once

#include <string>
#include <vector>

namespace quorvane::text {

struct Texts {
    // Product
    std::string product_name;  // also the configuration section
    std::string caption;       // window caption / --version
    std::string home_page;     // named in the save-folder failure line

    // Job files
    std::string log_file_name;
    std::string file_list_name;

    // Job driver and page stage
    std::string created_save_folder;  // + save folder (two spaces)
    std::string start_page_source;
    std::string downloading;        // "正在下载 " + address
    std::string save_file_name;     // "保存文件名 " + file
    std::string created_folder;     // "创建目录成功 " + folder
    std::string already_exists;     // path + " 已存在"
    std::string download_prefix;    // "下载 " + address + ...
    std::string success_suffix;     // " 成功"
    std::string failure_suffix;     // " 失败"
    std::string saved_as;           // "保存为 " + path
    std::string summary_size;       // "文件总大小:"
    std::string summary_downloads;  // ",下载数:"
    std::string summary_errors;     // ",错误数:"
    std::string page_saved_at;      // "您要求下载的网页已被保存在 "
    std::string all_done;
    std::string bytes_unit;              // " 字节"
    std::string kilobytes_unit;          // " KB"
    std::string save_folder_failed_box;  // message box text
    std::string info_caption;            // message box caption "信息："
    std::string save_folder_failed_log;
    // The save folder could not be opened to hold the job's writes in it.
    std::string confinement_failed;
    std::string contact_prefix;        // "请联系技术客服解决或去" + home + ...
    std::string contact_suffix;        // "下载最新版"
    std::string job_stopped;           // the job ended at the user's stop request
    std::string preprocess_not_ready;  // plain stage stands in for pre-processing

    // Why a transfer failed (verbose output, a detail line; never the log file)
    std::string reason_memory_limit;        // + the limit + bytes_unit
    std::string reason_file_limit;          // + the limit + bytes_unit
    std::string reason_non_final_status;    // + the status line
    std::string reason_error_status;        // + the status line
    std::string page_status;                // + the page's HTTP status (verbose only)
    std::string reason_conflicting_length;  // + the header's value
    std::string reason_compression_cut;
    std::string reason_compression_bad;
    std::string reason_unknown_encoding;  // + the encoding
    std::string reason_write_failed;      // + the system's error text
    std::string reason_name_taken;        // + the path another address holds
    // A transfer's failure by kind; the library's English text follows in
    // parentheses. reason_transfer_failed stands for the rare kinds.
    std::string reason_connect, reason_resolve, reason_timed_out, reason_certificate, reason_tls,
        reason_redirects, reason_too_large, reason_empty_reply, reason_cut_off,
        reason_connection_broken, reason_bad_reply, reason_bad_address, reason_out_of_memory,
        reason_aborted, reason_transfer_failed;
    // A write's failure by kind, after reason_write_failed; the system's
    // English text follows in parentheses.
    std::string reason_disk_full, reason_no_inodes, reason_no_permission, reason_no_folder,
        reason_name_too_long, reason_disk_error;

    // Progress (the window's bar, the terminal's progress line)
    std::string progress_done;   // "已处理 " + done/known
    std::string progress_files;  // " 个文件,已保存 " + size

    // Material collection and download
    std::string count_prefix;           // "一共有 "
    std::string files_to_download;      // " 个文件需要被下载"
    std::string unknown_error;          // "遭遇未知错误 " + address
    std::string network_address;        // "网络地址 " + address
    std::string create_folder_failed;   // "创建目录失败 " + folder
    std::string create_folder_unknown;  // "创建目录未知的值 Code:"

    // Complete capture
    std::string complete_box;           // the settings tab's check box
    std::string complete_note;          // its tool tip
    std::string complete_count_suffix;  // "一共有 " + N + this: sources the patterns missed
    std::string complete_network_count_suffix;  // "一共有 " + N + this: what the browser loaded
    std::string complete_rewrite_start;  // before the saved copy is made to point at its files
    std::string complete_rewritten;      // "已改写引用 " + N + " 处 " + path
    std::string complete_places;         // " 处 "

    // Browser pre-processing
    std::string preprocess_started;  // pink: the page goes to the browser
    std::string preprocess_loaded;   // pink: the wait is over, the job starts
    std::string preprocess_limit_prefix, preprocess_limit_suffix;  // + seconds
    std::string browser_unusable;                                  // + reason: the job runs plain
    std::string browser_gone;  // the job's stage finds no browser
    // + address + suffix: the page went to another document; its source is read
    std::string page_left_prefix, page_left_suffix;
    std::string page_left_count_suffix;  // "一共有 " + N + this: what it loaded before it left
    std::string dom_links_count, dom_images_count, dom_scripts_count, dom_styles_count,
        dom_movies_count;  // "一共有 " + N + each

    // Re-analysis
    std::string analysing;        // "正在分析 " + address
    std::string analysis_prefix;  // "分析 " + address + failure_suffix: its links were not read
    std::string css_start, css_count, css_follow_up_1, css_follow_up_2, css_follow_up_3, css_end;
    std::string js_start, js_count, js_follow_up_1, js_follow_up_2, js_follow_up_3, js_end;

    // Data directory and configuration
    std::string data_folder_name;      // "Brelloc"
    std::string program_files_3d;      // ":\Program Files\3d\"
    std::string program_files;         // ":\Program Files\"
    std::string config_file_name;      // "Brellocsoft.p"
    std::string fallback_config_name;  // "Tarvensoft.txt"
    std::string notice_file_name;
    std::string notice_text;  // without CR LF
    std::string history_file_name;

    // Settings keys and values
    std::string key_remember, key_preprocess, key_use_custom_folder, key_custom_folder, key_exclude,
        key_excluded_list, key_local_view, key_complete, key_fast_mode, key_match_case, key_backup,
        key_max_text_size, key_max_file_size, key_transfer_timeout, key_last_address,
        key_last_address_2;
    std::string switch_true, switch_false;
    std::string default_suffix_list;
    std::string default_save_root;  // "c:\"
    std::string hint_custom_folder, hint_drive_c;

    // Replace tool
    std::string replace_done_question;
    std::string replace_note;
    std::string notice_caption;  // "提示"

    // Main window
    std::string address_caption;  // "单个网页地址"
    std::string example_address;  // design-time text of the address edit box
    std::string download_button, other_button, open_folder_button;
    std::string tip_text;                   // hint under the log, ends with CR LF
    std::string empty_address;              // "请输入要下载的网页的网址"
    std::string address_control_character;  // notice: the address holds a control byte
    std::string address_other_scheme;       // notice: + the scheme + address_other_scheme_suffix
    std::string address_other_scheme_suffix;
    std::string one_address_only;       // notice: more than one address given at once
    std::string failure_reason_prefix;  // tool tip of a failure line: + the reason

    // The preview of a saved copy (quorvane-cli preview, the window's 预览)
    std::string preview_button, open_page_button;  // "预览", "打开网页"
    std::string preview_no_job_folder;             // + the folder: no log or file list in it
    std::string preview_page_not_saved;            // + the folder: the log names no saved page
    std::string preview_port_in_use;               // + the port + preview_port_in_use_suffix
    std::string preview_port_in_use_suffix;
    std::string preview_no_port;  // no port at all could be had on 127.0.0.1
    std::string preview_serving;  // + the address: the CLI's line on standard error

    // Settings window ("设置" tab)
    std::string settings_caption;
    std::string settings_tab, replace_tab;
    std::string remember_box, remember_note;
    std::string preprocess_box, preprocess_note, preprocess_note_2;
    std::string local_view_box, local_view_note;
    std::string fast_mode_box, fast_mode_note;  // the fast mode's check box
    std::string custom_folder_box, custom_folder_note;
    std::string exclude_box, exclude_note;
    std::string browse_button, restore_default_button;
    std::string choose_folder_title;              // "选择下载后的存放目录"
    std::string restore_default_question_prefix;  // + the default suffix list
    std::string question_caption;                 // "询问"

    // Replace tab
    std::string target_file_label, pattern_label, match_case_box, replacement_label, backup_box,
        replace_button;
    std::string all_files_filter;     // "所有文件|*.*"
    std::string replace_bad_pattern;  // + the error's text (+ its place)
    std::string replace_too_complex;  // + the error's text
    // One text per error kind of the regular-expression engine, in the
    // order of tools::PatternError (none, bad_pattern, collate, ...).
    std::vector<std::string> pattern_errors;
    std::string pattern_error_at, pattern_error_at_suffix;  // "(位于第 " + byte + " 个字节)"
    std::string replace_zero_byte;                          // + offset + replace_zero_byte_suffix
    std::string replace_zero_byte_suffix;
    std::string replace_backup_failed;
    std::string replace_write_failed;
};

// The catalog, converted to GBK on first use; safe from any thread.
const Texts& texts();

}  // namespace quorvane::text
