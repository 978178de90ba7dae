/*
 * Builds the product's one catalog of user-facing texts and fixed on-disk names, passing each
 * UTF-8 literal through from_utf8 into its field of Texts. build_catalog fills every field in one
 * pass, and texts() runs it on the first call, keeps the result in a function-local static and
 * hands out the same const reference from then on. A text is changed here alone.
 */
#include "text/texts.h"

#include "text/gbk_text.h"

namespace quorvane::text {
namespace {

// Reached only through texts(), so it runs once per process. The Texts it returns is moved into
// the static catalog.
Texts build_catalog() {
    // Each literal is written in UTF-8 and g hands it to from_utf8, so every field holds the
    // converted form rather than the source bytes.
    auto g = [](const char* utf8) { return from_utf8(utf8); };
    Texts t;
    t.product_name = g("Quorvane");
    t.caption = g("Quorvane v15.0");
    t.home_page = g("http://www.quorvane.example/");

    // preview_no_job_folder spells out both names inside its message. A rename here must also
    // change that text, or the notice would name files that no longer exist.
    t.log_file_name = g("软件日志.txt");
    t.file_list_name = g("下载文件列表.txt");

    // The two trailing spaces belong to the log line, since the save folder is appended directly
    // after them.
    t.created_save_folder = g("创建了本地保存目录  ");
    t.start_page_source = g("开始下载页面源代码 ");
    t.downloading = g("正在下载 ");
    t.save_file_name = g("保存文件名 ");
    t.created_folder = g("创建目录成功 ");
    // The leading space separates the appended text from the path before it. Likewise,
    // success_suffix and failure_suffix start with a space.
    t.already_exists = g(" 已存在");
    t.download_prefix = g("下载 ");
    t.success_suffix = g(" 成功");
    t.failure_suffix = g(" 失败");
    t.saved_as = g("保存为 ");
    t.summary_size = g("文件总大小:");
    t.summary_downloads = g(",下载数:");
    t.summary_errors = g(",错误数:");
    t.page_saved_at = g("您要求下载的网页已被保存在 ");
    t.all_done = g("所有任务完成!");
    t.bytes_unit = g(" 字节");
    t.kilobytes_unit = g(" KB");
    t.save_folder_failed_box = g("无法创建保存目录!");
    t.info_caption = g("信息：");
    t.save_folder_failed_log = g("无法创建保存目录!原因:目录编号超过了100、或磁盘操作权限不够!");
    t.confinement_failed = g("无法打开保存目录,下载没有开始:  ");
    t.contact_prefix = g("请联系技术客服解决或去");
    t.contact_suffix = g("下载最新版");
    t.job_stopped = g("任务已被用户停止,正在写入的文件已删除");
    t.preprocess_not_ready = g("目标网页打开预处理尚不可用,本次按普通方式分析网页源代码");

    t.reason_memory_limit = g("内容超过了内存上限 ");
    t.reason_file_limit = g("文件超过了大小上限 ");
    t.reason_non_final_status = g("服务器没有给出最终回答:");
    t.reason_error_status = g("服务器回答了错误状态:");
    t.page_status = g("网页按服务器的回答保存,状态 ");
    t.reason_conflicting_length = g("服务器给出了互相矛盾的 Content-Length:");
    t.reason_compression_cut = g("压缩的内容在数据流结束之前中断");
    t.reason_compression_bad = g("压缩的内容无法解码");
    t.reason_unknown_encoding = g("不支持的内容编码:");
    t.reason_write_failed = g("写入文件失败:");
    t.reason_name_taken = g("文件名已被另一个地址占用:");
    t.reason_connect = g("无法连接到服务器(连接被拒绝或服务器无法到达)");
    t.reason_resolve = g("无法解析服务器的域名");
    t.reason_timed_out = g("传输超时(超过了单次传输时限,或长时间没有收到数据)");
    t.reason_certificate = g("服务器的证书无法验证");
    t.reason_tls = g("无法与服务器建立加密连接(TLS 握手失败)");
    t.reason_redirects = g("重定向次数过多");
    t.reason_too_large = g("文件超过了大小上限");
    t.reason_empty_reply = g("服务器没有返回任何内容");
    t.reason_cut_off = g("传输在内容结束之前中断");
    t.reason_connection_broken = g("与服务器的连接中断");
    t.reason_bad_reply = g("服务器的回答无法识别");
    t.reason_bad_address = g("网址无法使用");
    t.reason_out_of_memory = g("内存不足");
    t.reason_aborted = g("传输被中止");
    t.reason_transfer_failed = g("传输失败");
    t.reason_disk_full = g("磁盘空间已满");
    t.reason_no_inodes = g("磁盘的文件索引节点已用完");
    t.reason_no_permission = g("没有写入权限");
    t.reason_no_folder = g("目录不存在");
    t.reason_name_too_long = g("文件名太长");
    t.reason_disk_error = g("磁盘读写错误");

    t.progress_done = g("已处理 ");
    t.progress_files = g(" 个文件,已保存 ");

    t.count_prefix = g("一共有 ");
    t.files_to_download = g(" 个文件需要被下载");
    t.unknown_error = g("遭遇未知错误 ");
    t.network_address = g("网络地址 ");
    t.create_folder_failed = g("创建目录失败 ");
    t.create_folder_unknown = g("创建目录未知的值 Code:");

    t.complete_box = g("完整保存浏览器加载的素材");
    // The two adjacent literals are joined at compile time, so g receives and converts one string.
    t.complete_note =
        g("另外保存浏览器会加载的全部素材(srcset、内联样式、模块脚本等),"
          "并把保存的网页和样式表改写为指向本地文件");
    t.complete_count_suffix = g(" 个浏览器会加载的素材需要被下载(完整保存)");
    t.complete_network_count_suffix = g(" 个浏览器加载过的素材需要被下载(完整保存)");
    t.complete_rewrite_start = g("正在改写已保存文件中的引用,使其指向本地文件");
    t.complete_rewritten = g("已改写引用 ");
    t.complete_places = g(" 处 ");
    t.preprocess_started = g("预处理模式启动,等待目标网页载入...");
    t.preprocess_loaded = g("目标网页载入完成,开始分析");
    t.preprocess_limit_prefix = g("目标网页在 ");
    t.preprocess_limit_suffix = g(" 秒内没有载入完成,按浏览器中已有的内容开始分析");
    t.browser_unusable = g("无法使用浏览器进行预处理,本次按普通方式分析网页源代码。原因:");
    t.browser_gone = g("浏览器已不可用,本次按普通方式分析网页源代码");
    t.page_left_prefix = g("目标网页在预处理时转到了另一个网页 ");
    t.page_left_suffix = g(" ,本次按普通方式分析网页源代码");
    t.page_left_count_suffix = g(" 个目标网页离开前加载过的素材需要被下载");
    t.dom_links_count = g(" 个超链接素材需要被下载");
    t.dom_images_count = g(" 个图片素材需要被下载");
    t.dom_scripts_count = g(" 个JS文件需要被下载");
    t.dom_styles_count = g(" 个CSS文件需要被下载");
    t.dom_movies_count = g(" 个SWF文件需要被下载");

    t.analysing = g("正在分析 ");
    t.analysis_prefix = g("分析 ");
    t.css_start = g("正在重分析CSS文件");
    t.css_count = g(" 个CSS文件需要被分析");
    t.css_follow_up_1 = g("发现了CSS中嵌套的CSS文件,重分析中");
    t.css_follow_up_2 = g("第二次发现了CSS中嵌套的CSS文件,重分析中");
    t.css_follow_up_3 = g("第三次发现了CSS中嵌套的CSS文件,重分析中");
    t.css_end = g("CSS文件分析完成");
    t.js_start = g("正在重分析JS文件");
    t.js_count = g(" 个JS文件需要被分析");
    t.js_follow_up_1 = g("发现了JS中嵌套的JS文件,重分析中");
    t.js_follow_up_2 = g("第二次发现了JS中嵌套的JS文件,重分析中");
    t.js_follow_up_3 = g("第三次发现了JS中嵌套的JS文件,重分析中");
    t.js_end = g("JS文件分析完成");

    // Fixed names and paths, not messages. They are kept in the catalog so that every module takes
    // the same converted bytes.
    t.data_folder_name = g("Brelloc");
    // The doubled backslashes are C++ escapes, so the stored value is a single-backslash path that
    // starts at the colon, ready to follow a drive letter.
    t.program_files_3d = g(":\\Program Files\\3d\\");
    t.program_files = g(":\\Program Files\\");
    t.config_file_name = g("Brellocsoft.p");
    t.fallback_config_name = g("Tarvensoft.txt");
    t.notice_file_name = g("用户注意.txt");
    t.notice_text =
        g("本目录为数据保存目录,用户请勿手动修改或删除本目录下任何文件,以免相应的软件运行出错");
    t.history_file_name = g("网址保存文件.txt");

    // Configuration keys. key_complete and key_remember use the same wording as complete_box and
    // remember_box, but each is its own field, so a label can change without renaming a stored
    // key.
    t.key_remember = g("记忆输入过的网址");
    t.key_preprocess = g("目标网页打开预处理");
    t.key_use_custom_folder = g("指定下载后的存放目录");
    t.key_custom_folder = g("用户设置的存放目录");
    t.key_exclude = g("要求不下载设置");
    t.key_excluded_list = g("不下载的后缀_A");
    t.key_local_view = g("下载后支持本地查看");
    t.key_complete = g("完整保存浏览器加载的素材");
    t.key_fast_mode = g("快速模式_并行下载素材");
    t.key_max_text_size = g("内存中单个内容上限_字节");
    t.key_max_file_size = g("单个文件大小上限_字节");
    t.key_transfer_timeout = g("单次传输时限_秒");
    t.key_match_case = g("区分大小写");
    t.key_backup = g("保存备份");
    t.key_last_address = g("上次下载的网址");
    t.key_last_address_2 = g("上次下载的网址2");
    // These are the stored words for a true and a false switch. Any value read back is compared
    // against them, not against English words.
    t.switch_true = g("真");
    t.switch_false = g("假");
    // The list starts and ends with '|', so every suffix sits between two separators, for example
    // "|zip|".
    t.default_suffix_list = g("|html|htm|shtml|php|jsp|asp|url|aspx|exe|rar|zip|mp3|wav|mid|");
    t.default_save_root = g("c:\\");
    t.hint_custom_folder = g("只需输入页面地址,即可在指定目录生成对应文件保存");
    t.hint_drive_c = g("只需输入页面地址,即可在C盘生成对应文件夹保存");

    t.replace_done_question = g("恭喜,替换已完成! 是否关闭窗口?");
    t.replace_note = g("提示：这是独立的替换工具，和本软件没有关系。");
    t.notice_caption = g("提示");

    t.address_caption = g("单个网页地址");
    t.example_address = g("http://www.example.com/index.html");
    t.download_button = g("下载");
    t.other_button = g("其他");
    t.open_folder_button = g("打开文件夹");
    // Unlike notice_text, this text carries its own CR LF, so it can be appended under the log as
    // a finished line.
    t.tip_text =
        g("提示:本软件可以下载您指定的单个页面以及网页内包含的素材,做为您设计网页时的参考\r\n");
    t.empty_address = g("请输入要下载的网页的网址");
    t.address_control_character = g("网址中含有控制字符,无法下载,请检查输入的网址");
    t.address_other_scheme = g("只能下载 http 和 https 网址,不能下载 ");
    t.address_other_scheme_suffix = g(": 开头的网址");
    t.one_address_only = g("一次只能下载一个网页,只有第一个网址放入了地址栏");
    t.failure_reason_prefix = g("失败原因:");

    t.preview_button = g("预览");
    t.open_page_button = g("打开网页");
    t.preview_no_job_folder = g("不是下载任务的保存目录(其中没有软件日志.txt和下载文件列表.txt):");
    t.preview_page_not_saved = g("该任务没有保存下网页,无法预览:");
    t.preview_port_in_use = g("端口 ");
    t.preview_port_in_use_suffix = g(" 已被占用或无法使用,请换一个端口,或不指定端口");
    t.preview_no_port = g("无法在 127.0.0.1 上取得可用端口,预览未能启动");
    t.preview_serving = g("正在本机预览保存的网页,按 Ctrl-C 结束:");

    t.settings_caption = g("设置及其他信息 (设置修改后即时生效)");
    t.settings_tab = g("设置");
    t.replace_tab = g("替换工具");
    t.remember_box = g("记忆输入过的网址");
    t.remember_note = g("每次输入新网址下载,都保存在软件里,方便以后直接选择使用");
    t.preprocess_box = g("目标网页打开预处理");
    t.preprocess_note = g("软件预先打开网页,利用IE的内核获取所有元素链接");
    t.preprocess_note_2 =
        g("勾选后能更准确的分析素材的链接,带变量的JS路径也能正确获取到,但速度没普通方式快");
    t.local_view_box = g("下载后支持本地查看");
    t.local_view_note = g("转化相对路径,让您在本地能正常双击查看下载的网页");
    t.fast_mode_box = g("快速模式(同时下载多个素材)");
    t.fast_mode_note = g("同时下载多个素材;日志和保存的文件与逐个下载完全相同");
    t.custom_folder_box = g("指定下载后的存放目录");
    t.custom_folder_note = g("如果不指定,下载后将默认存放在C盘根目录中");
    t.exclude_box = g("指定不下载的素材后缀");
    t.exclude_note = g("如果不指定,将下载目标网页内的所有元素");
    t.browse_button = g("浏览...");
    t.restore_default_button = g("恢复默认");
    t.choose_folder_title = g("选择下载后的存放目录");
    t.restore_default_question_prefix = g("是否恢复成默认设置? ");
    t.question_caption = g("询问");

    t.target_file_label = g("欲处理的目标文件");
    t.pattern_label = g("原内容（支持正则）");
    t.match_case_box = g("区分大小写");
    t.replacement_label = g("替换为（支持正则）");
    t.backup_box = g("保存备份");
    t.replace_button = g("替换");
    t.all_files_filter = g("所有文件|*.*");
    t.replace_bad_pattern = g("正则表达式有误,无法编译,文件未被修改。原因:");
    t.replace_too_complex = g("正则表达式对此文件过于复杂,超出了匹配限制,文件未被修改。原因:");
    // The vector is indexed by the numeric value of tools::PatternError. Its 22 entries match the
    // 22 enumerators from none to unknown, in order, and also equal kPatternErrorKinds. For
    // example, PatternError::paren has value 7, which picks "圆括号 ( ) 不成对". The first entry is
    // empty because none carries no message. Adding, removing or reordering an enumerator needs
    // the same change here, or every later kind would be shown with its neighbour's text.
    t.pattern_errors = {
        g(""),                                              // none
        g("表达式无效"),                                    // bad_pattern
        g("无效的排序元素名称"),                            // collate
        g("无效的字符类名称"),                              // ctype
        g("无效的转义符,或表达式以反斜杠结尾"),             // escape
        g("反向引用指向不存在的分组"),                      // backref
        g("方括号 [ ] 不成对"),                             // brack
        g("圆括号 ( ) 不成对"),                             // paren
        g("花括号 { } 不成对"),                             // brace
        g("花括号 { } 中的重复次数无效"),                   // badbrace
        g("字符范围无效,例如 [z-a]"),                       // range
        g("内存不足,无法编译表达式"),                       // space
        g("重复符号 * + ? 或 { } 前面没有可以重复的内容"),  // badrepeat
        g("表达式意外结束"),                                // end
        g("表达式过长"),                                    // size
        g("多余的右圆括号 )"),                              // right_paren
        g("表达式或其中的某个分支为空"),                    // empty
        g("匹配过于复杂,超出了正则引擎的限制"),             // complexity
        g("匹配所需的栈空间不足"),                          // stack
        g("无效的 Perl 扩展语法 (?...)"),                   // perl_extension
        g("内存不足"),                                      // memory
        g("未知错误"),                                      // unknown
    };
    // Wraps the byte position of a bad pattern: prefix, then the number, then the suffix.
    t.pattern_error_at = g("(位于表达式第 ");
    t.pattern_error_at_suffix = g(" 个字节)");
    // Same prefix, number and suffix layout, with the zero byte's offset in the file in place of a
    // position in the pattern.
    t.replace_zero_byte = g("该文件在第 ");
    t.replace_zero_byte_suffix = g(" 字节处含有零字节,不是文本文件,为免截断,文件未被修改。");
    t.replace_backup_failed = g("无法写入备份文件,文件未被修改。");
    t.replace_write_failed = g("无法写入目标文件,文件保持原样。");
    return t;
}

}  // namespace

// The function-local static is initialized exactly once, even when several threads make the first
// call together, because C++11 guarantees that. Later calls return the same object, which lives
// until the program exits.
const Texts& texts() {
    static const Texts catalog = build_catalog();
    return catalog;
}

}  // namespace quorvane::text
